/*
 * Builds the message of the socket library error from a title and the system's text for a code.
 * The public constructor looks the text up and delegates to the private one.
 */
#include "core/IdException.h"

#include "core/IdResourceStrings.h"
#include "platform/FileSystem.h"

namespace {

constexpr std::int32_t WSANotInitialised = 10093;

// The entry-call error carries a Winsock code that errno has no text for.
std::string SystemText(std::int32_t code) {
    if (code == 0) return {};
    if (code == WSANotInitialised) return RSWS2NotInitialised;
    return SysErrorMessage(code);
}

}   // namespace

EIdWS2StubError::EIdWS2StubError(std::string title, std::int32_t code)
    : EIdWS2StubError(std::move(title), code, SystemText(code)) {}

// The base is initialised first, so the message is composed before title and systemText are moved
// into the members.
EIdWS2StubError::EIdWS2StubError(std::string title, std::int32_t code, std::string systemText)
    : EIdException(code == 0 ? title : title + ": " + systemText),
      errorTitle_(std::move(title)),
      systemErrorCode_(code),
      systemErrorText_(std::move(systemText)) {}
