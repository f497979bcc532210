// Which of the two users files a file is: told apart by its size and by its
// first records, as the converter tells whether its files are users files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestovan {

enum class UsersFormat { PCBoard, Zerova };

[[nodiscard]] size_t record_size(UsersFormat format);
[[nodiscard]] std::string_view format_name(UsersFormat format);  // "PCBoard", "Zerova"

// How many bytes of a file's start are enough to tell its format.
inline constexpr size_t kDetectionHeadSize = 64000;

struct FormatDetection {
    std::optional<UsersFormat> format;
    std::string doubt;     // when there is no format: why not, to show after the file's name (code page 437)
    bool zeros = false;    // every byte of `head` is zero: users of neither kind, if the rest is too
    bool neither = false;  // it looks like neither kind, rather than like both
};

// The converter's judgement of each kind (judge_users_file): one kind that
// raises no doubt wins; when both raise none, the one whose record size
// divides the file size wins; otherwise, and for an empty file, it cannot be
// told. A head of zero bytes throughout is neither. When both kinds raise a
// doubt, `doubt` gives the converter's words for each ("does not look like a
// PCBoard users file (record 1: ...) or a Zerova users file (...)").
[[nodiscard]] FormatDetection detect_format(std::span<const uint8_t> head, uint64_t file_size);

}  // namespace kestovan
