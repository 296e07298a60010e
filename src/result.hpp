#pragma once
// Errors travel as values: a Result holds either a value or the error's text.
#include <string>
#include <utility>
#include <variant>

namespace tabulon {

struct Error {
    std::string text;
};

inline Error makeError(std::string text) { return Error{std::move(text)}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(state_).text; }
    Error takeError() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Error> state_;
};

// A Result without a value: success, or an error text.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : error_(std::move(error.text)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }
    Error takeError() && { return Error{std::move(error_)}; }

private:
    std::string error_;
    bool failed_ = false;
};

}  // namespace tabulon

// Returns the error of a failed Result or Status from the enclosing function, whose own Result
// (of any value type) or Status takes it.
#define RETURN_IF_ERROR(expression)                                        \
    do {                                                                   \
        auto&& resultChecked_ = (expression);                              \
        if (!resultChecked_) return std::move(resultChecked_).takeError(); \
    } while (false)
