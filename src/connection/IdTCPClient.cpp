#include "connection/IdTCPClient.h"

#include "connection/IdIntercept.h"
#include "core/IdException.h"
#include "core/IdResourceStrings.h"
#include "socket/IdIOHandlerSocket.h"

TIdTCPClient::TIdTCPClient(TComponent* owner) : TIdTCPConnection(owner) {}

void TIdTCPClient::NotifyConnected() {
    if (OnConnected) {
        OnConnected(*this);
    }
}

void TIdTCPClient::OpenConnection(std::int32_t timeout) {
    if (IOHandler() != nullptr) {
        if (IOHandler()->HasOpenSocket()) {
            throw EIdAlreadyConnected(RSAlreadyConnected);
        }
    } else {
        // Owned twice over: as a component it cannot outlive the client, and
        // OwnsIOHandler lets CloseConnection destroy it.
        auto* handler = CreateOwned<TIdIOHandlerSocket>(*this);
        SetIOHandler(handler);
        handler->OnStatus = OnStatus;
        OwnsIOHandler = true;
    }
    try {
        IOHandler()->OpenChannel();
        ResetConnectionState();
        IOHandler()->ConnectToHost(host_, port_, {BoundIP, BoundPort, BoundPortMin, BoundPortMax}, timeout);
        if (Intercept() != nullptr) {
            Intercept()->HandleConnect(*this);
        }
        ReportStatus(hsConnected, {host_});
        NotifyConnected();
    } catch (...) {
        CloseTransport();
        throw;
    }
}

std::string TIdTCPClient::ConnectAndReadAll() {
    // Outside the try, so EIdAlreadyConnected leaves the existing connection open.
    OpenConnection(DefaultWait);
    std::string result;
    try {
        result = ReadAllUntilClosed();
    } catch (...) {
        CloseConnection();
        throw;
    }
    CloseConnection();
    return result;
}
