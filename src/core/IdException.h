#pragma once
// The error family of the network library. Every class is created from its
// message text, stored unchanged; templated texts of IdResourceStrings are
// formatted by the raiser with Format() before the error is built. Platform
// errors pass through the network layers as they are, outside this family.
#include <cstdint>
#include <string>

#include "platform/Exception.h"

class EIdException : public Exception {
public:
    explicit EIdException(std::string message) : Exception(std::move(message)) {}
};

// Branches that are never raised themselves: EIdSilentException, EIdSocksError,
// EIdStackError, EIdSocketHandleError, EIdTCPConnectionError.
#define TOVRENZA_ID_ERROR(Name, Parent) \
    class Name : public Parent {        \
    public:                             \
        using Parent::Parent;           \
    }

TOVRENZA_ID_ERROR(EIdSilentException, EIdException);
TOVRENZA_ID_ERROR(EIdConnClosedGracefully, EIdSilentException);
TOVRENZA_ID_ERROR(EIdAlreadyConnected, EIdException);
TOVRENZA_ID_ERROR(EIdClosedSocket, EIdException);
TOVRENZA_ID_ERROR(EIdReadTimeout, EIdException);
// A send found no room within the connection's limit.
TOVRENZA_ID_ERROR(EIdWriteTimeout, EIdException);
// A reply ran past the most lines or bytes a reply may have.
TOVRENZA_ID_ERROR(EIdReplyTooLong, EIdException);
TOVRENZA_ID_ERROR(EIdReadLnMaxLineLengthExceeded, EIdException);
TOVRENZA_ID_ERROR(EIdInvalidServiceName, EIdException);
TOVRENZA_ID_ERROR(EIdConnectTimeout, EIdException);

TOVRENZA_ID_ERROR(EIdSocksError, EIdException);
TOVRENZA_ID_ERROR(EIdSocksRequestFailed, EIdSocksError);
TOVRENZA_ID_ERROR(EIdSocksRequestServerFailed, EIdSocksError);
TOVRENZA_ID_ERROR(EIdSocksRequestIdentFailed, EIdSocksError);
TOVRENZA_ID_ERROR(EIdSocksUnknownError, EIdSocksError);
TOVRENZA_ID_ERROR(EIdSocksServerRespondError, EIdSocksError);
TOVRENZA_ID_ERROR(EIdSocksAuthMethodError, EIdSocksError);
TOVRENZA_ID_ERROR(EIdSocksAuthError, EIdSocksError);
TOVRENZA_ID_ERROR(EIdSocksServerGeneralError, EIdSocksError);
TOVRENZA_ID_ERROR(EIdSocksServerPermissionError, EIdSocksError);
TOVRENZA_ID_ERROR(EIdSocksServerNetUnreachableError, EIdSocksError);
TOVRENZA_ID_ERROR(EIdSocksServerHostUnreachableError, EIdSocksError);
TOVRENZA_ID_ERROR(EIdSocksServerConnectionRefusedError, EIdSocksError);
TOVRENZA_ID_ERROR(EIdSocksServerTTLExpiredError, EIdSocksError);
TOVRENZA_ID_ERROR(EIdSocksServerCommandError, EIdSocksError);
TOVRENZA_ID_ERROR(EIdSocksServerAddressError, EIdSocksError);
// SOCKS 4 cannot carry the destination: it has no IPv4 address.
TOVRENZA_ID_ERROR(EIdSocksAddressFamilyError, EIdSocksError);

TOVRENZA_ID_ERROR(EIdInvalidSocket, EIdException);

TOVRENZA_ID_ERROR(EIdStackError, EIdException);
TOVRENZA_ID_ERROR(EIdStackInitializationFailed, EIdStackError);
TOVRENZA_ID_ERROR(EIdStackSetSizeExceeded, EIdStackError);

TOVRENZA_ID_ERROR(EIdSocketHandleError, EIdException);
TOVRENZA_ID_ERROR(EIdCouldNotBindSocket, EIdSocketHandleError);
TOVRENZA_ID_ERROR(EIdCanNotBindPortInRange, EIdSocketHandleError);
TOVRENZA_ID_ERROR(EIdInvalidPortRange, EIdSocketHandleError);

TOVRENZA_ID_ERROR(EIdTCPConnectionError, EIdException);
TOVRENZA_ID_ERROR(EIdNotEnoughDataInBuffer, EIdTCPConnectionError);
TOVRENZA_ID_ERROR(EIdNoDataToRead, EIdTCPConnectionError);
TOVRENZA_ID_ERROR(EIdNotConnected, EIdTCPConnectionError);
TOVRENZA_ID_ERROR(EIdFileNotFound, EIdTCPConnectionError);
TOVRENZA_ID_ERROR(EIdSizeNotAnnounceable, EIdTCPConnectionError);

TOVRENZA_ID_ERROR(EIdInvalidFTPListingFormat, EIdException);

#undef TOVRENZA_ID_ERROR

// A reply whose code the caller did not allow. The message is the reply's
// text lines, each followed by CR LF.
class EIdProtocolReplyError : public EIdException {
public:
    EIdProtocolReplyError(std::int32_t code, std::string message)
        : EIdException(std::move(message)),
          replyCode_(code) {}
    std::int32_t ReplyCode() const noexcept { return replyCode_; }

private:
    std::int32_t replyCode_;
};

// A time-limited connect that failed. The message is the failure's own text;
// SocketErrorCode is its socket error code (10061 refused, 10065 host
// unreachable, ...), or 0 when the failure was no socket error.
class EIdConnectException : public EIdException {
public:
    explicit EIdConnectException(std::string message, std::int32_t code = 0)
        : EIdException(std::move(message)),
          socketErrorCode_(code) {}
    std::int32_t SocketErrorCode() const noexcept { return socketErrorCode_; }

private:
    std::int32_t socketErrorCode_;
};

// A failed OS socket call; the socket stack builds the message from the code.
class EIdSocketError : public EIdException {
public:
    EIdSocketError(std::int32_t code, std::string message) : EIdException(std::move(message)), socketErrorCode_(code) {}
    std::int32_t SocketErrorCode() const noexcept { return socketErrorCode_; }

private:
    std::int32_t socketErrorCode_;
};

// The OS socket library could not be loaded or an entry is used while it is
// not. Code 0: the message is the title and SystemErrorText is empty.
// Otherwise the message is the title, ": " and SystemErrorText, the system's
// text for the code (an errno value; 10093, library not started, has its own).
class EIdWS2StubError : public EIdException {
public:
    EIdWS2StubError(std::string title, std::int32_t code);
    std::int32_t SystemErrorCode() const noexcept { return systemErrorCode_; }
    const std::string& SystemErrorText() const noexcept { return systemErrorText_; }
    const std::string& ErrorTitle() const noexcept { return errorTitle_; }

private:
    EIdWS2StubError(std::string title, std::int32_t code, std::string systemText);

    std::string errorTitle_;
    std::int32_t systemErrorCode_;
    std::string systemErrorText_;
};
