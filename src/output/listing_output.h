// Where a listing goes: a sink takes bytes and says why it could not, and the
// buffer in front of it gathers them into large writes.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kestovan {

// What every line the lister writes on standard error starts with.
inline constexpr std::string_view kProgram = "kestovan-list: ";

// Reports show their problems up to a screenful of lines, then only count them.
inline constexpr size_t kProblemLinesShown = 20;

class ListingSink {
public:
    virtual ~ListingSink() = default;
    // All of `bytes`, or the errno that stopped the writing.
    [[nodiscard]] virtual Status<int> write(std::string_view bytes) = 0;
};

// A descriptor: standard output, mostly. One that is non-blocking is waited on
// until it drains.
class DescriptorSink final : public ListingSink {
public:
    explicit DescriptorSink(int fd) : fd_(fd) {}
    [[nodiscard]] Status<int> write(std::string_view bytes) override;
    // Whether a write found the reader gone (EPIPE), which only a caller that
    // ignores SIGPIPE lets us see.
    [[nodiscard]] bool reader_gone() const { return reader_gone_; }

private:
    int fd_;
    bool reader_gone_ = false;
};

// Lines gathered in memory with OutputBuffer's room() and commit(): a batch of
// them made on a thread of their own, written out later in the file's order.
class TextBuffer {
public:
    [[nodiscard]] char* room(size_t bytes) {
        if (text_.size() - used_ < bytes) text_.resize(std::max(2 * text_.size(), used_ + bytes));
        return text_.data() + used_;
    }
    // Takes what was written up to `end`, which must lie within the room.
    void commit(char* end) {
        assert(end >= text_.data() + used_ && end <= text_.data() + text_.size() && "written past the room");
        used_ = static_cast<size_t>(end - text_.data());
    }
    void append(std::string_view text) { commit(std::copy(text.begin(), text.end(), room(text.size()))); }
    void clear() { used_ = 0; }
    [[nodiscard]] std::string_view text() const { return {text_.data(), used_}; }

private:
    std::string text_;  // its size is the room; `used_` bytes of it are lines
    size_t used_ = 0;
};

// Text is gathered and handed on in large writes. After the first failed write
// nothing more is written, and failed() says why.
class OutputBuffer {
public:
    explicit OutputBuffer(ListingSink& sink);
    OutputBuffer(const OutputBuffer&) = delete;

    void append(std::string_view text);
    // Text too large to be worth gathering: what is gathered, then it, written at once.
    void write_through(std::string_view text);
    // Room for `bytes` at the returned place, what is gathered written out
    // first when there is not; commit() then takes what was written there.
    [[nodiscard]] char* room(size_t bytes);
    void commit(char* end) {
        assert(end >= buffer_.get() + used_ && end <= buffer_.get() + capacity_ && "written past the room");
        used_ = static_cast<size_t>(end - buffer_.get());
    }

    // Writes what is gathered once there is enough of it.
    void write_when_full() {
        if (used_ >= kWriteSize) flush();
    }
    void flush();
    // After a batch's text: written once there is enough, and whether to go on.
    [[nodiscard]] bool carry_on() {
        write_when_full();
        return !failed();
    }
    [[nodiscard]] bool failed() const { return error_ != 0; }
    [[nodiscard]] int error() const { return error_; }

private:
    static constexpr size_t kWriteSize = size_t{1} << 18;

    ListingSink& sink_;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_;
    size_t used_ = 0;
    int error_ = 0;
};

}  // namespace kestovan
