// Which of the two users files a file is: told apart by its size and by the
// shape of its first records.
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
    std::string doubt;   // when there is no format: why not, to show after the file's name
    bool zeros = false;  // every byte of `head` is zero: users of neither kind, if the rest is too
};

// Zerova is plausible when most records have its shape. PCBoard is plausible
// when the file raises no doubt as one, or, short of that, when it is a whole
// number of PCBoard records that are neither text nor Zerova-shaped: a damaged
// PCBoard file is still one, and is what --check is for. One plausible format
// wins; when both are, the one whose record size divides the file size wins;
// otherwise, and for an empty file, it cannot be told. A head of zero bytes
// throughout is neither; records of zero bytes among others count for neither.
[[nodiscard]] FormatDetection detect_format(std::span<const uint8_t> head, uint64_t file_size);

}  // namespace kestovan
