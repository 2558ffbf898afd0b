#include "socket/IdIOHandler.h"

TIdIOHandler::TIdIOHandler(TComponent* owner) : TIdComponent(owner) {}

TIdIOHandler::~TIdIOHandler() = default;

void TIdIOHandler::AcceptedHook() {}

void TIdIOHandler::CloseChannel() {}

void TIdIOHandler::ConnectToHost(const std::string&, std::int32_t, const std::string&, std::int32_t,
                                 std::int32_t, std::int32_t, std::int32_t) {}

void TIdIOHandler::OpenChannel() {}

void TIdIOHandler::SetSendTimeout(std::int32_t) {}
