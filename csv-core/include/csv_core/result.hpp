#pragma once
// Errors as values: a Result carries either a value or an IoError.

#include <cerrno>
#include <string>
#include <utility>
#include <variant>

namespace csv_core {

// An operating-system or engine error: the errno value (0 when none applies) and a message.
struct IoError {
    int code = 0;
    std::string message;

    // The error for errno value `code`, with the system's text, prefixed by `context` if given.
    static IoError from_errno(int code, const std::string& context = {});
};

// Either a T or an IoError. Check ok() before value().
template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::move(value)) {}
    Result(IoError error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const IoError& error() const { return std::get<1>(v_); }

  private:
    std::variant<T, IoError> v_;
};

// Success or an IoError.
struct Ok {};
using Status = Result<Ok>;

}  // namespace csv_core
