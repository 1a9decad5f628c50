#pragma once
// Errors as values: a Result carries either a value or an IoError.

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace csv_core {

// What kind of failure an error reports, for callers that react to each differently.
enum class ErrorKind : uint8_t {
    // Reading or writing a file failed: the system refused (its error number is the code) or
    // the file's bytes could not be read as their format requires (code 0).
    Io,
    // An argument the operation cannot take: a missing or non-UTF-8 path, a save without a path.
    InvalidInput,
    // A well-formed file using something this engine does not handle.
    Unsupported,
    // The operation needs the whole file indexed; it can succeed once indexing has finished.
    IndexIncomplete,
    // Memory for the work could not be had.
    OutOfMemory,
    // The file changed on disk since it was read (or the path now names another file): writing
    // would lose what another program put there. Nothing was written.
    ChangedOnDisk,
};

// An error: its kind, the system's error number for the I/O errors the system reported (0
// otherwise) and a message for people, in French.
struct IoError {
    int code = 0;
    std::string message;
    ErrorKind kind = ErrorKind::Io;

    // The I/O error for errno value `code`: its French text (system_error_text), after
    // `context` and " : " when a context is given. Give the path of the file or folder concerned
    // as the context, so that the message names it.
    static IoError from_errno(int code, const std::string& context = {});
    // The refusal of something that is not a regular file, from its `st_mode`: a directory
    // (code EISDIR) or a FIFO, socket or device (code ENODEV), each said in words of its own;
    // `context` as for from_errno.
    static IoError not_regular(uint32_t mode, const std::string& context = {});
};

// The French text of system error number `code` for people: a short phrase for the errors that
// file and socket operations meet, "erreur système {code}" for the others; never the C library's
// English text.
std::string system_error_text(int code);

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
