// The one result type of the tree: what an operation produced, or the error that
// stopped it. It must be looked at (`[[nodiscard]]`), and its value can be read
// only when there is one: a build without NDEBUG stops the program at once when
// a caller reads the value of a failure, or the error of a success.
//
//   Result<int> opened = files.open_for_reading(path);   // errno as the error
//   if (!opened.ok()) return failure(opened.error());
//   use(opened.value());
//
// A failure is made with failure(e). Where the error type cannot be mistaken
// for the value type (an Ending beside a Destination), the error converts on
// its own as well.
#pragma once

#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestovan {

// What an operation with nothing to give back gives back.
struct Done {};

template <class E>
struct Failure {
    E error;
};

template <class E>
Failure<std::decay_t<E>> failure(E&& error) {
    return {std::forward<E>(error)};
}

namespace detail {
[[noreturn]] inline void misused_result(const char* what) {
    std::fprintf(stderr, "Result misused: %s\n", what);
    std::abort();
}

template <class T, class E>
concept Distinguishable = !std::is_convertible_v<E, T> && !std::is_convertible_v<T, E>;
}  // namespace detail

template <class T, class E = int>
class [[nodiscard]] Result {
public:
    Result() requires std::same_as<T, Done> : state_(std::in_place_index<0>) {}
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure<E> failed) : state_(std::in_place_index<1>, std::move(failed.error)) {}
    Result(E error) requires detail::Distinguishable<T, E> : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    // Whether it failed with exactly this error (an errno, say).
    bool failed_with(const E& error) const { return !ok() && std::get<1>(state_) == error; }

    const T& value() const& {
        expect(ok(), "Cannot get value when an error exists!");
        return *std::get_if<0>(&state_);
    }
    T& value() & {
        expect(ok(), "Cannot get value when an error exists!");
        return *std::get_if<0>(&state_);
    }
    T&& value() && {
        expect(ok(), "Cannot get value when an error exists!");
        return std::move(*std::get_if<0>(&state_));
    }
    const E& error() const& {
        expect(!ok(), "Cannot get error when a value exists!");
        return *std::get_if<1>(&state_);
    }
    E&& error() && {
        expect(!ok(), "Cannot get error when a value exists!");
        return std::move(*std::get_if<1>(&state_));
    }

private:
    static void expect([[maybe_unused]] bool holds, [[maybe_unused]] const char* what) {
#ifndef NDEBUG
        if (!holds) detail::misused_result(what);
#endif
    }

    std::variant<T, E> state_;
};

// An outcome with no value: Done, or the error.
template <class E = int>
using Status = Result<Done, E>;

}  // namespace kestovan
