#pragma once
// The transport a connection reads, writes, waits and connects through.
#include <cstdint>
#include <string>

#include "core/IdComponent.h"

class TFileStream;

// The local end a client socket is bound to before it connects, when it
// asks for one; otherwise the system picks it at the connect.
struct TIdLocalBinding {
    std::string BoundIP;          // empty: any address
    std::int32_t BoundPort = 0;   // 0: any port, or one of the range
    // Both set: the first free port from BoundPortMax down to BoundPortMin.
    std::int32_t BoundPortMin = 0;
    std::int32_t BoundPortMax = 0;

    // An address, a port or a whole range (a range with one end 0 is none).
    bool AsksForEndpoint() const {
        return !BoundIP.empty() || BoundPort != 0 || (BoundPortMin != 0 && BoundPortMax != 0);
    }
};

class TIdIOHandler : public TIdComponent {
public:
    explicit TIdIOHandler(TComponent* owner);
    // A derived handler closes its own channel in its destructor; a virtual
    // call from here would only reach the base's.
    ~TIdIOHandler() override;

    // Work after a server-side accept; nothing here.
    virtual void AcceptedHook();
    // Closes the current channel, if any; nothing here.
    virtual void CloseChannel();
    // Opens the channel to host:port from the bound local end; timeout as
    // the table in core/IdGlobal.h says. Raises on every failure. Nothing here.
    virtual void ConnectToHost(const std::string& host, std::int32_t port, const TIdLocalBinding& bound,
                               std::int32_t timeout);
    virtual bool HasOpenSocket() = 0;
    // Prepares a fresh, unconnected channel; nothing here.
    virtual void OpenChannel();
    // True when readable within `timeout` ms (InfiniteWait: no limit).
    virtual bool WaitReadable(std::int32_t timeout) = 0;
    // The OS result unchanged: bytes received (1..count), 0 when the peer
    // closed, -1 on failure (the caller judges it).
    virtual std::int32_t ReceiveInto(void* buffer, std::int32_t count) = 0;
    // The OS result unchanged: bytes accepted in this one call (maybe fewer
    // than count), -1 on failure. The caller sends the rest.
    virtual std::int32_t SendFrom(const void* buffer, std::int32_t count) = 0;
    // Whether SendFileFrom can hand a file's bytes to the transport without
    // them passing through this process; false here. A transport that must
    // see the bytes (to encrypt them, say) says no.
    virtual bool CanSendFileDirectly();
    // Only where CanSendFileDirectly: like SendFrom, the bytes taken from the
    // file at `offset` (its position stays); 0 at the file's end. Raises
    // EIdException here.
    virtual std::int32_t SendFileFrom(const TFileStream& file, std::int64_t offset, std::int32_t count);
    // How long each later SendFrom may wait for room: `timeout` ms (at least
    // 1), InfiniteWait for no limit. A SendFrom that runs out of it returns
    // the bytes taken so far, or fails with 10060 when there were none.
    // Nothing here: a transport without the limit never returns early.
    virtual void SetSendTimeout(std::int32_t timeout);
};
