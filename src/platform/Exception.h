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

// A file could not be opened; the message names the file and the system's reason.
class EFOpenError : public Exception { using Exception::Exception; };
// A file could not be created or replaced; names the file and the reason.
class EFCreateError : public Exception { using Exception::Exception; };
// Reading or writing a stream failed.
class EStreamError : public Exception { using Exception::Exception; };
// Text that is no valid integer or date, or an invalid date/time value.
class EConvertError : public Exception { using Exception::Exception; };
// A list index outside the list.
class EListError : public Exception { using Exception::Exception; };
// An object is not of the class an operation needs.
class EInvalidCast : public Exception { using Exception::Exception; };
// Settings of one class cannot be copied from an object of another.
class EAssignError : public Exception { using Exception::Exception; };
// A character the ANSI code page cannot hold, or bytes that are not valid in it.
class EEncodingError : public Exception { using Exception::Exception; };
// A value outside the limits an operation accepts.
class EArgumentError : public Exception { using Exception::Exception; };
