/*
 * Gives the base transport its defaults: the hooks do nothing, and sending a file directly is
 * refused.
 */
#include "socket/IdIOHandler.h"

#include "core/IdException.h"
#include "core/IdResourceStrings.h"

TIdIOHandler::TIdIOHandler(TComponent* owner) : TIdComponent(owner) {}

TIdIOHandler::~TIdIOHandler() = default;

void TIdIOHandler::AcceptedHook() {}

void TIdIOHandler::CloseChannel() {}

void TIdIOHandler::ConnectToHost(const std::string&, std::int32_t, const TIdLocalBinding&, std::int32_t) {}

void TIdIOHandler::OpenChannel() {}

void TIdIOHandler::SetSendTimeout(std::int32_t) {}

bool TIdIOHandler::CanSendFileDirectly() { return false; }

std::int32_t TIdIOHandler::SendFileFrom(const TFileStream&, std::int64_t, std::int32_t) {
    // Reached when a caller skips CanSendFileDirectly, or a derived class answers true there
    // without overriding this.
    throw EIdException(RSNoDirectFileSend);
}
