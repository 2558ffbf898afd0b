#pragma once
// Socket sets. Nothing in the system creates one (SelectSockets works on
// plain lists); SocketListClass names the set class the stack would use.
#include <memory>

#include "socket/IdStack.h"
#include "ws2/ws2_32.h"

class TIdSocketList {
public:
    virtual ~TIdSocketList() = default;
    virtual TSocket SocketAt(int index) const = 0;
    virtual void AddSocket(TSocket socket) = 0;
    virtual void RemoveSocket(TSocket socket) = 0;
    virtual int SocketCount() const = 0;
};

// One socket-library set of 64 sockets.
class TIdSocketListWindows : public TIdSocketList {
public:
    // Raises EIdStackSetSizeExceeded ("Set Size Exceeded.") outside 0..count-1.
    TSocket SocketAt(int index) const override;
    // Appends; raises EIdStackSetSizeExceeded when the set is full.
    void AddSocket(TSocket socket) override;
    // The first equal entry is replaced by the last one; absent: nothing.
    void RemoveSocket(TSocket socket) override;
    int SocketCount() const override;

private:
    ws2::fd_set set_{};
};

using TIdSocketListClass = std::unique_ptr<TIdSocketList> (*)();
extern TIdSocketListClass SocketListClass;
