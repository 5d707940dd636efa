// The project's one error type. Engines throw HavlornError (or a subclass that
// carries its own small enumeration) and outcomes that are values stay values.
// Thread-safe: plain value.
#pragma once

#include <stdexcept>
#include <string>

namespace havlorn {

enum class ErrorCode {
    // A lock or data file of a shared store could not be opened. The number is
    // the one the stores have always reported, so callers and logs agree.
    FileWriteNoPermission = 513,
    // A write to a shared store failed or fell short (the stores' number too).
    FileWriteOutOfSpace = 640,
    FileSystem = 1,      // any other file-system failure; errnoValue says which
    Decoding = 2,        // bytes that do not decode as the record they should be
    Encoding = 3,        // a value that cannot be encoded
    InvalidArgument = 4, // a caller passed something unusable
    System = 5,          // a system call other than a file operation failed
};

class HavlornError : public std::runtime_error {
public:
    HavlornError(ErrorCode code, const std::string& message, int errnoValue = 0)
        : std::runtime_error(message), code_(code), errno_(errnoValue) {}

    ErrorCode code() const noexcept { return code_; }
    // The operating system's error number where one caused this error, else 0.
    int errnoValue() const noexcept { return errno_; }

    static HavlornError noPermission(const std::string& path) {
        return HavlornError(ErrorCode::FileWriteNoPermission,
                            "You don't have permission to save the file \"" + path + "\".");
    }
    // A failed system call on a path: message "<what> <path>: <strerror>".
    static HavlornError fromErrno(const std::string& what, const std::string& path, int err);

private:
    ErrorCode code_;
    int errno_;
};

// A record that does not decode: wrong type, missing required key, out of range.
class DecodeError : public HavlornError {
public:
    explicit DecodeError(const std::string& message) : HavlornError(ErrorCode::Decoding, message) {}
};

} // namespace havlorn
