#pragma once
// One OS socket with its local and remote endpoints: create, bind (one port or
// the first free port of a client range), connect, listen, accept into itself,
// wait for readability and shut down. Every OS call goes through SocketStack.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/IdGlobal.h"
#include "platform/Component.h"
#include "socket/IdStack.h"

// Bytes a file send leaves queued unsent before it waits. Little, so that
// the sending stays on this processor (measured on loopback: 16 KiB keeps a
// receiver as fast as with copied sends).
inline constexpr std::int32_t FileSendUnsentLimit = 16384;

class TIdSocketHandle : public TPersistent {
public:
    TIdSocketHandle();             // ClearState(true), no port range
    ~TIdSocketHandle() override;   // ShutdownAndClose
    TIdSocketHandle(const TIdSocketHandle&) = delete;
    TIdSocketHandle& operator=(const TIdSocketHandle&) = delete;

    // Used only when Port is 0 and both ends are non-zero.
    std::int32_t ClientPortMin = 0;
    std::int32_t ClientPortMax = 0;
    // Local endpoint: set before binding (empty = any address, 0 = the OS
    // chooses); refreshed from the OS after bind, connect and accept.
    std::string IP;
    std::int32_t Port = 0;

    TSocket SocketId() const { return socketId_; }
    bool IsOpen() const { return isOpen_; }
    // The socket's family: Id_PF_INET or Id_PF_INET6.
    int Family() const { return family_; }
    const std::string& RemoteIP() const { return remoteIP_; }
    std::int32_t RemotePort() const { return remotePort_; }

    // Closes any previous socket, then creates a new one of the family;
    // raises EIdInvalidSocket "Cannot allocate socket." (EIdSocketError when
    // the system has no such family). Endpoints stay as they are.
    void OpenSocket(int type = Id_SOCK_STREAM, int protocol = 0, int family = Id_PF_INET);
    // When open: marks closed, then shutdown (no further sends) and close, both
    // unchecked. SocketId keeps its stale value. Safe from another thread while
    // a call blocks on this handle (a receive): the blocked call then fails.
    virtual void ShutdownAndClose();
    // Raw OS result, unchecked (the caller judges it); on success the local and
    // remote endpoints are refreshed. RemoteIP must be address text of the
    // socket's family.
    virtual std::int32_t ConnectToPeer();
    // A connect that waits in the caller's steps rather than in the system:
    // the socket stops blocking and the connect starts. True when connected
    // at once; false while under way (WaitConnectOutcome, then
    // FinishConnect). A failure raises EIdSocketError.
    bool StartConnect();
    // True once the connect under way has an outcome, within `timeout` ms
    // (0: one poll). A failed wait raises EIdSocketError.
    bool WaitConnectOutcome(std::int32_t timeout);
    // Once connected or failed: a failure raises EIdSocketError with its code;
    // otherwise the socket blocks again and both endpoints are refreshed.
    void FinishConnect();
    std::int32_t ReceiveRaw(void* buffer, std::int32_t length, int flags);
    std::int32_t SendRaw(const void* buffer, std::int32_t length, int flags);
    // Like SendRaw, the bytes taken from the file at `offset` (the stack's
    // SendFromFile); the first one sets the socket's FileSendUnsentLimit.
    std::int32_t SendRawFromFile(const TFileStream& file, std::int64_t offset, std::int32_t length);
    // How long each later send on this socket may wait for room (the send
    // time-out option): `timeout` ms (at least 1), InfiniteWait for no limit.
    // Set on the socket only when it changes; raises EIdSocketError.
    void SetSendTimeout(std::int32_t timeout);
    // Raises EIdSocketError on failure.
    void SetOption(int level, int option, const void* value, std::int32_t length);

    // Port != 0 or no full range: one bind, EIdCouldNotBindSocket when the
    // address is in use. Otherwise the range, descending: EIdInvalidPortRange
    // when inverted (nothing tried), EIdCanNotBindPortInRange when every port
    // is taken (Port is left at ClientPortMin). Other failures: EIdSocketError.
    void BindLocal();
    // One bind to IP:Port (IP of the socket's family; empty: any address of
    // it); false when in use (10048), raises on other failures.
    bool TryBindOnce();
    // ClientPortMax down to ClientPortMin, each once; false when none was free.
    bool BindInPortRange();

    void SetRemote(const std::string& ip, std::int32_t port);
    void StartListening(int backlog);   // raises EIdSocketError
    // Forgets this handle's socket and addresses (closing nothing), then accepts
    // from `listening` into this handle. False when the accept was interrupted
    // (10004) or `listening` is no socket any more (10038); other failures raise.
    bool AcceptFrom(TSocket listening);

    // True when readable (data or the peer's close) within `timeout` ms
    // (InfiniteWait: no limit; 0: one poll). Raises EIdConnClosedGracefully
    // when the handle is not open, also before every slice. Under an active
    // anti-freeze the wait runs in IdleTimeOut slices (the first one takes the
    // remainder), each followed by KeepInterfaceAlive(idle = not readable);
    // the slice is IdleSlice() (IdleTimeOut, at least 1 ms). A failed select
    // raises EIdSocketError with its code.
    bool WaitReadable(std::int32_t timeout);

    void RefreshLocal();    // IP, Port := the OS's local endpoint; raises
    void RefreshRemote();   // RemoteIP, RemotePort := the peer; raises
    // Not open, no socket, no peer; the local endpoint too when resetLocal.
    void ClearState(bool resetLocal);

    // From another TIdSocketHandle: the four endpoint values only (not the
    // socket, not the range). Anything else: EAssignError.
    void Assign(const TPersistent& source) override;
    std::string ClassName() const override { return "TIdSocketHandle"; }

private:
    bool SelectReadable(std::int32_t timeout);
    void TakeSocket(TSocket socket);   // open, with the per-socket state reset
    void SetBlocking(bool blocking);   // raises EIdSocketError
    // Before the socket's first file send: FileSendUnsentLimit, where the system has such a limit.
    void LimitUnsentBytes();

    TSocket socketId_ = Id_INVALID_SOCKET;
    int family_ = Id_PF_INET;
    // Cleared by whoever closes while another thread may be blocked on the socket.
    std::atomic<bool> isOpen_{false};
    std::string remoteIP_;
    std::int32_t remotePort_ = 0;
    std::int32_t sendTimeout_ = InfiniteWait;   // what the current socket was given
    bool unsentLimited_ = false;                // the current socket has FileSendUnsentLimit

    std::vector<TSocket> readList_;    // reused by every wait: no allocation per wait
    std::vector<TSocket> writeList_;   // a connect's outcome: connected ...
    std::vector<TSocket> errorList_;   // ... or failed (Winsock's select tells them so)
};
