#pragma once
// General error base and the platform's own errors. Messages are byte strings
// in the ANSI code page, like every text of the system.
#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// An error the operating system reported: SystemCode() is its errno value, 0
// when the refusal is not the system's.
class EOSError : public Exception {
public:
    explicit EOSError(std::string message, int systemCode = 0)
        : Exception(std::move(message)),
          systemCode_(systemCode) {}
    int SystemCode() const noexcept { return systemCode_; }

private:
    int systemCode_;
};

// A file could not be opened; the message names the file and the system's reason.
class EFOpenError : public EOSError {
    using EOSError::EOSError;
};
// The path names no regular file but a folder, a link or a special file,
// which is never opened as one.
class EFNotRegularError : public EFOpenError {
    using EFOpenError::EFOpenError;
};
// A file could not be created or replaced; names the file and the reason.
class EFCreateError : public EOSError {
    using EOSError::EOSError;
};
// Reading or writing a stream failed.
class EStreamError : public EOSError {
    using EOSError::EOSError;
};
// Text that is no valid integer or date, or an invalid date/time value.
class EConvertError : public Exception {
    using Exception::Exception;
};
// A list index outside the list.
class EListError : public Exception {
    using Exception::Exception;
};
// An object is not of the class an operation needs.
class EInvalidCast : public Exception {
    using Exception::Exception;
};
// Settings of one class cannot be copied from an object of another.
class EAssignError : public Exception {
    using Exception::Exception;
};
// A character the ANSI code page cannot hold, or bytes that are not valid in it.
class EEncodingError : public Exception {
    using Exception::Exception;
};
// A value outside the limits an operation accepts.
class EArgumentError : public Exception {
    using Exception::Exception;
};
