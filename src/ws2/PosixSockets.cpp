// Must come first: the POSIX headers below define macros over the Winsock
// constant names (AF_INET, FD_SETSIZE, ...). Past the includes only the
// WSA codes and the ws2 types are referred to.
#include "ws2/PosixSockets.h"
#include "ws2/FaultInjection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace ws2posix {
namespace {

using Clock = std::chrono::steady_clock;

thread_local int lastError = 0;
std::atomic<int> startupCount{0};

constexpr ws2::WORD HighestVersion = 0x0202;
constexpr int AddressRecordSize = static_cast<int>(sizeof(ws2::sockaddr_in));

// Each errno value and the Winsock code it is reported as.
struct TErrnoCode {
    int error;
    int code;
};

constexpr TErrnoCode ErrnoCodes[] = {
    {EINTR, ws2::WSAEINTR},
    {EBADF, ws2::WSAENOTSOCK},
    {ENOTSOCK, ws2::WSAENOTSOCK},
    {EACCES, ws2::WSAEACCES},
    {EPERM, ws2::WSAEACCES},
    {EFAULT, ws2::WSAEFAULT},
    {EINVAL, ws2::WSAEINVAL},
    {EMFILE, ws2::WSAEMFILE},
    {ENFILE, ws2::WSAEMFILE},
    {EAGAIN, ws2::WSAEWOULDBLOCK},   // EWOULDBLOCK is the same value
    {EINPROGRESS, ws2::WSAEINPROGRESS},
    {EALREADY, ws2::WSAEALREADY},
    {EDESTADDRREQ, ws2::WSAEDESTADDRREQ},
    {EMSGSIZE, ws2::WSAEMSGSIZE},
    {EPROTOTYPE, ws2::WSAEPROTOTYPE},
    {ENOPROTOOPT, ws2::WSAENOPROTOOPT},
    {EPROTONOSUPPORT, ws2::WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, ws2::WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, ws2::WSAEOPNOTSUPP},
    {EPFNOSUPPORT, ws2::WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, ws2::WSAEAFNOSUPPORT},
    {EADDRINUSE, ws2::WSAEADDRINUSE},
    {EADDRNOTAVAIL, ws2::WSAEADDRNOTAVAIL},
    {ENETDOWN, ws2::WSAENETDOWN},
    {ENETUNREACH, ws2::WSAENETUNREACH},
    {ENETRESET, ws2::WSAENETRESET},
    {ECONNABORTED, ws2::WSAECONNABORTED},
    {ECONNRESET, ws2::WSAECONNRESET},
    {ENOBUFS, ws2::WSAENOBUFS},
    {ENOMEM, ws2::WSAENOBUFS},
    {EISCONN, ws2::WSAEISCONN},
    {ENOTCONN, ws2::WSAENOTCONN},
    {EPIPE, ws2::WSAESHUTDOWN},
    {ESHUTDOWN, ws2::WSAESHUTDOWN},
    {ETOOMANYREFS, ws2::WSAETOOMANYREFS},
    {ETIMEDOUT, ws2::WSAETIMEDOUT},
    {ECONNREFUSED, ws2::WSAECONNREFUSED},
    {ELOOP, ws2::WSAELOOP},
    {ENAMETOOLONG, ws2::WSAENAMETOOLONG},
    {EHOSTDOWN, ws2::WSAEHOSTDOWN},
    {EHOSTUNREACH, ws2::WSAEHOSTUNREACH},
    {ENOTEMPTY, ws2::WSAENOTEMPTY},
};

// Anything not in the table is reported as an invalid argument.
int WinsockCode(int error) {
    for (const TErrnoCode& entry : ErrnoCodes)
        if (entry.error == error) return entry.code;
    return ws2::WSAEINVAL;
}

int LookupCode(int result) {
    switch (result) {
    case EAI_NONAME: return ws2::WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return ws2::WSATRY_AGAIN;
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return ws2::WSANO_DATA;
    case EAI_FAMILY: return ws2::WSAEAFNOSUPPORT;
    case EAI_BADFLAGS: return ws2::WSAEINVAL;
    case EAI_MEMORY: return ws2::WSAENOBUFS;
    case EAI_SYSTEM: return WinsockCode(errno);
    default: return ws2::WSANO_RECOVERY;
    }
}

int Fail(int code) {
    lastError = code;
    return ws2::SOCKET_ERROR;
}

int FailFromErrno() { return Fail(WinsockCode(errno)); }

bool Refused(int code) {
    lastError = code;
    return false;
}

template <typename T>
T* FailNull(int code) {
    lastError = code;
    return nullptr;
}

bool NotStarted() {
    if (startupCount.load() > 0) return false;
    lastError = ws2::WSANOTINITIALISED;
    return true;
}

// Winsock sockets are 32-bit numbers; one that is no file descriptor fails
// in the OS call as a non-socket.
int Fd(ws2::SOCKET s) { return s <= static_cast<ws2::SOCKET>(INT_MAX) ? static_cast<int>(s) : -1; }

// A signal arriving just as a blocking system call starts, and a send or
// receive that moves a single byte: both happen only when the fault tests
// ask for them, and both must stay the library's business.
bool SignalArrives() { return ws2faults::Take(ws2faults::TSystemFault::Interruption); }

size_t SystemLength(size_t length) {
    return length > 1 && ws2faults::Take(ws2faults::TSystemFault::ShortCount) ? 1 : length;
}

template <typename Call>
auto Interruptible(Call call) -> decltype(call()) {
    if (!SignalArrives()) return call();
    errno = EINTR;
    return -1;
}

// Winsock's blocking calls are not cut short by signals.
template <typename Call>
auto Restarting(Call call) {
    for (;;) {
        auto result = Interruptible(call);
        if (result != -1 || errno != EINTR) return result;
    }
}

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// poll() until `deadline` (none: no limit). A signal neither ends the wait
// nor starts it afresh: it goes on with the time left, so that signals
// arriving more often than the limit cannot stretch it without end.
int PollUntil(::pollfd* entries, int count, std::optional<Clock::time_point> deadline) {
    for (;;) {
        const int ready = Interruptible(
            [&] { return ::poll(entries, static_cast<nfds_t>(count), deadline ? MillisecondsLeft(*deadline) : -1); });
        if (ready != -1 || errno != EINTR) return ready;
    }
}

// `milliseconds` from now; -1: no limit.
std::optional<Clock::time_point> DeadlineAfter(int milliseconds) {
    if (milliseconds < 0) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(milliseconds);
}

bool AddressLengthFits(const int* length) { return length != nullptr && *length >= AddressRecordSize; }

// Winsock numbers the IPv6 family 23, Linux 10; IPv4 is 2 on both. -1: neither.
int PosixFamily(int family) {
    switch (family) {
    case WinsockUnspecified: return AF_UNSPEC;
    case WinsockIPv4: return AF_INET;
    case WinsockIPv6: return AF_INET6;
    default: return -1;
    }
}

int WinsockFamily(int family) { return family == AF_INET6 ? WinsockIPv6 : family; }

// The length of a record of the family (OS numbering); 0 for neither kind.
::socklen_t RecordLength(int family) {
    switch (family) {
    case AF_INET: return sizeof(::sockaddr_in);
    case AF_INET6: return sizeof(::sockaddr_in6);
    default: return 0;
    }
}

// The records of both lay out their fields alike: only the family's number
// differs. Both directions copy the record and put the other number in.
struct TPosixAddress {
    ::sockaddr_storage record{};
    ::socklen_t length = 0;

    const ::sockaddr* Name() const { return reinterpret_cast<const ::sockaddr*>(&record); }
};

// A caller's record for the OS; false, with the code set, for one that is
// missing or shorter than its family's record (WSAEFAULT) or of neither
// family (WSAEAFNOSUPPORT).
bool FromCaller(const ws2::sockaddr* name, int length, TPosixAddress& posix) {
    if (name == nullptr || length < AddressRecordSize) return Refused(ws2::WSAEFAULT);
    const int family = PosixFamily(name->sa_family);
    posix.length = family > 0 ? RecordLength(family) : 0;
    if (posix.length == 0) return Refused(ws2::WSAEAFNOSUPPORT);
    if (length < static_cast<int>(posix.length)) return Refused(ws2::WSAEFAULT);
    std::memcpy(&posix.record, name, posix.length);
    posix.record.ss_family = static_cast<sa_family_t>(family);
    return true;
}

// The OS's record into the caller's, whose length becomes the record's; false
// (WSAEFAULT) when the caller's length is too short for it.
bool ToCaller(const ::sockaddr_storage& record, ::socklen_t size, ws2::sockaddr* name, int* length) {
    const ::socklen_t used = std::min<::socklen_t>(size, sizeof record);
    if (*length < static_cast<int>(used)) return Refused(ws2::WSAEFAULT);
    std::memcpy(name, &record, used);
    name->sa_family = static_cast<ws2::u_short>(WinsockFamily(record.ss_family));
    *length = static_cast<int>(used);
    return true;
}

::sockaddr* Posix(::sockaddr_storage& record) { return reinterpret_cast<::sockaddr*>(&record); }

// Calls that fill an optional address record. One that does not fit the
// caller's fails with WSAEFAULT after the call, which `release` then undoes
// (an accepted connection is closed).
template <typename Call, typename Release>
int WithAddressOut(ws2::sockaddr* address, int* length, Call call, Release release) {
    if (address != nullptr && !AddressLengthFits(length)) return Fail(ws2::WSAEFAULT);
    ::sockaddr_storage record{};
    ::socklen_t size = sizeof record;
    int result = Restarting(
        [&] { return call(address != nullptr ? Posix(record) : nullptr, address != nullptr ? &size : nullptr); });
    if (result == -1) return FailFromErrno();
    if (address != nullptr && !ToCaller(record, size, address, length)) {
        release(result);
        return ws2::SOCKET_ERROR;
    }
    return result;
}

template <typename Call>
int WithAddressOut(ws2::sockaddr* address, int* length, Call call) {
    return WithAddressOut(address, length, call, [](int) {});
}

// getpeername() and getsockname(): the record is required.
using TNameCall = int (*)(int, ::sockaddr*, ::socklen_t*);
int EndpointName(TNameCall nameOf, ws2::SOCKET s, ws2::sockaddr* name, int* length) {
    if (NotStarted()) return ws2::SOCKET_ERROR;
    if (name == nullptr) return Fail(ws2::WSAEFAULT);
    return WithAddressOut(name, length,
                          [&](::sockaddr* record, ::socklen_t* size) { return nameOf(Fd(s), record, size); });
}

struct TOptionName {
    int level;
    int name;
};

TOptionName PosixOption(TSocketOption option) {
    switch (option) {
    case TSocketOption::ReuseAddress: return {SOL_SOCKET, SO_REUSEADDR};
    case TSocketOption::KeepAlive: return {SOL_SOCKET, SO_KEEPALIVE};
    case TSocketOption::Broadcast: return {SOL_SOCKET, SO_BROADCAST};
    case TSocketOption::SendBuffer: return {SOL_SOCKET, SO_SNDBUF};
    case TSocketOption::ReceiveBuffer: return {SOL_SOCKET, SO_RCVBUF};
    case TSocketOption::SendTimeout: return {SOL_SOCKET, SO_SNDTIMEO};
    case TSocketOption::Error: return {SOL_SOCKET, SO_ERROR};
    case TSocketOption::Type: return {SOL_SOCKET, SO_TYPE};
    case TSocketOption::NoDelay: return {IPPROTO_TCP, TCP_NODELAY};
    case TSocketOption::UnsentLimit: return {IPPROTO_TCP, TCP_NOTSENT_LOWAT};
    case TSocketOption::Unknown: break;
    }
    return {-1, -1};
}

// --- Socket sets over poll() ---

struct TPollSet {
    std::array<::pollfd, 3 * ws2::SocketSetCapacity> entries;
    int count = 0;

    void Add(const ws2::fd_set* set, short events) {
        if (set == nullptr) return;
        for (ws2::u_int i = 0; i < set->fd_count; ++i) entries[count++] = ::pollfd{Fd(set->fd_array[i]), events, 0};
    }
    bool AnyInvalid() const {
        return std::any_of(entries.begin(), entries.begin() + count,
                           [](const ::pollfd& p) { return (p.revents & POLLNVAL) != 0; });
    }
};

bool SetSizeValid(const ws2::fd_set* set) {
    return set == nullptr || set->fd_count <= static_cast<ws2::u_int>(ws2::SocketSetCapacity);
}

int SocketCount(const ws2::fd_set* set) { return set == nullptr ? 0 : static_cast<int>(set->fd_count); }

// poll() skips negative descriptors, so a value that is no descriptor at all
// (INVALID_SOCKET, anything above INT_MAX) would sleep out the whole wait.
bool HoldsOnlyDescriptors(const ws2::fd_set* set) {
    return set == nullptr ||
           std::all_of(set->fd_array, set->fd_array + set->fd_count, [](ws2::SOCKET s) { return Fd(s) >= 0; });
}

// Keeps the set's ready sockets in set order; `next` walks the poll entries
// that were made from this set.
int KeepReady(ws2::fd_set* set, const TPollSet& polls, int& next, short readyEvents) {
    if (set == nullptr) return 0;
    ws2::u_int kept = 0;
    for (ws2::u_int i = 0; i < set->fd_count; ++i) {
        if ((polls.entries[next++].revents & readyEvents) != 0) set->fd_array[kept++] = set->fd_array[i];
    }
    set->fd_count = kept;
    return static_cast<int>(kept);
}

// No limit is -1; Winsock rounds partial milliseconds up rather than spin.
bool PollTimeout(const ws2::timeval* timeout, int& milliseconds) {
    if (timeout == nullptr) {
        milliseconds = -1;
        return true;
    }
    if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return false;
    long long total = static_cast<long long>(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000;
    milliseconds = static_cast<int>(std::min<long long>(total, INT_MAX));
    return true;
}

// SO_SNDTIMEO: Winsock gives milliseconds as a DWORD, the OS a timeval.
::timeval TimevalOf(ws2::DWORD milliseconds) {
    return ::timeval{static_cast<time_t>(milliseconds / 1000), static_cast<suseconds_t>(milliseconds % 1000 * 1000)};
}

ws2::DWORD MillisecondsOf(const ::timeval& limit) {
    const long long total = static_cast<long long>(limit.tv_sec) * 1000 + (limit.tv_usec + 999) / 1000;
    return static_cast<ws2::DWORD>(std::clamp<long long>(total, 0, 0xFFFFFFFFLL));
}

// The socket's SO_SNDTIMEO in ms; 0 (no limit) also when it cannot be read,
// and the send itself then reports what is wrong with the socket.
int SendTimeLimit(int fd) {
    ::timeval limit{};
    ::socklen_t size = sizeof limit;
    if (::getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, &size) != 0) return 0;
    return static_cast<int>(std::min<ws2::DWORD>(MillisecondsOf(limit), INT_MAX));
}

void SetSendTimeLimit(int fd, int milliseconds) {
    const ::timeval limit = TimevalOf(static_cast<ws2::DWORD>(milliseconds));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// A blocking send as Winsock has it: the OS waits for room within the
// socket's send time limit and returns the bytes taken so far once it has
// passed, or fails with WSAETIMEDOUT when it took none. A signal that cuts
// the wait short before any byte went must not start the limit afresh (the
// OS would), so after one the limit is shortened by the time already waited
// and put back when the send is over. Without signals this is one call.
class TLimitedSend {
public:
    explicit TLimitedSend(int fd) : fd_(fd), started_(Clock::now()) {}
    ~TLimitedSend() {
        if (shortened_) SetSendTimeLimit(fd_, limit_);
    }
    TLimitedSend(const TLimitedSend&) = delete;
    TLimitedSend& operator=(const TLimitedSend&) = delete;

    // `sendCall` is one OS send: its count, or -1 with errno.
    template <class SendCall>
    int Run(SendCall sendCall) {
        for (;;) {
            const ssize_t n = Interruptible(sendCall);
            if (n >= 0) return static_cast<int>(n);
            if (errno == EAGAIN) return Fail(ws2::WSAETIMEDOUT);
            if (errno != EINTR) return FailFromErrno();
            if (!ShortenAfterSignal()) return Fail(ws2::WSAETIMEDOUT);
        }
    }

private:
    // False when the limit has passed meanwhile.
    bool ShortenAfterSignal() {
        if (!shortened_) limit_ = SendTimeLimit(fd_);
        if (limit_ == 0) return true;   // no limit: the send simply goes on
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
        const long long left = limit_ - waited;
        if (left <= 0) return false;
        SetSendTimeLimit(fd_, static_cast<int>(left));
        shortened_ = true;
        return true;
    }

    int fd_;
    Clock::time_point started_;
    int limit_ = 0;
    bool shortened_ = false;
};

// A connect that a signal interrupted goes on in the background (Linux);
// Winsock's blocking connect would not have been cut short, so its outcome
// is awaited and reported as the connect's own.
int AwaitConnected(int fd) {
    ::pollfd entry{fd, POLLOUT, 0};
    if (PollUntil(&entry, 1, std::nullopt) == -1) return FailFromErrno();
    int error = 0;
    ::socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == -1) return FailFromErrno();
    return error == 0 ? 0 : Fail(WinsockCode(error));
}

// Where a signal leaves a blocking connect on Linux: still under way in the
// background, the call failed with EINTR. A socket that does not block
// never waits in its connect, so no signal can cut it short.
int ConnectCutShort(int fd, const TPosixAddress& peer) {
    const int flags = ::fcntl(fd, F_GETFL);
    if ((flags & O_NONBLOCK) != 0) return ::connect(fd, peer.Name(), peer.length);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const int result = ::connect(fd, peer.Name(), peer.length);
    const int error = errno;
    ::fcntl(fd, F_SETFL, flags);
    errno = result == -1 && error == EINPROGRESS ? EINTR : error;
    return result;
}

// --- Per-thread lookup results, valid until the thread's next lookup ---

using TAddressBytes = std::array<char, 4>;

struct THostStorage {
    std::string name;
    std::vector<TAddressBytes> addresses;
    std::vector<char*> addressList;
    std::vector<char*> aliasList{nullptr};
    ws2::hostent entry{};

    ws2::hostent* Fill(std::string officialName, std::vector<TAddressBytes> found) {
        name = std::move(officialName);
        addresses = std::move(found);
        addressList.clear();
        for (auto& address : addresses) addressList.push_back(address.data());
        addressList.push_back(nullptr);
        entry = ws2::hostent{name.data(), aliasList.data(), 2, 4, addressList.data()};
        return &entry;
    }
};

struct TServiceStorage {
    std::string name;
    std::string protocol;
    std::vector<std::string> aliases;
    std::vector<char*> aliasList;
    ws2::servent entry{};

    ws2::servent* Fill(const ::servent& found) {
        name = found.s_name;
        protocol = found.s_proto != nullptr ? found.s_proto : "";
        aliases.clear();
        for (char** alias = found.s_aliases; alias != nullptr && *alias != nullptr; ++alias)
            aliases.emplace_back(*alias);
        aliasList.clear();
        for (auto& alias : aliases) aliasList.push_back(alias.data());
        aliasList.push_back(nullptr);
        entry = ws2::servent{name.data(), aliasList.data(), protocol.data(), static_cast<std::int16_t>(found.s_port)};
        return &entry;
    }
};

thread_local THostStorage hostStorage;
thread_local TServiceStorage serviceStorage;
thread_local char addressText[16];

// A reentrant service lookup, its result kept in the thread's storage.
template <typename Lookup>
ws2::servent* FindService(Lookup lookup) {
    ::servent entry{};
    ::servent* found = nullptr;
    std::array<char, 4096> buffer;
    if (lookup(&entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return FailNull<ws2::servent>(ws2::WSANO_DATA);
    return serviceStorage.Fill(*found);
}

// One address of a getaddrinfo list as Winsock lays it out, in one
// allocation; freeaddrinfo gets the address of its first member.
struct TAddressNode {
    ws2::addrinfo info;
    ws2::sockaddr_storage record;
    char* canonicalName;   // new[]; the first node's only
};

void FreeNodes(ws2::addrinfo* info) {
    while (info != nullptr) {
        auto* node = reinterpret_cast<TAddressNode*>(info);
        info = info->ai_next;
        delete[] node->canonicalName;
        delete node;
    }
}

char* CopiedName(const char* name) {
    if (name == nullptr) return nullptr;
    char* copy = new char[std::strlen(name) + 1];
    std::strcpy(copy, name);
    return copy;
}

// The OS's list in Winsock's layout and numbering; entries of other families
// are left out.
ws2::addrinfo* WinsockList(const ::addrinfo* found) {
    ws2::addrinfo* first = nullptr;
    ws2::addrinfo** next = &first;
    for (const ::addrinfo* item = found; item != nullptr; item = item->ai_next) {
        const ::socklen_t length = RecordLength(item->ai_family);
        if (length == 0 || item->ai_addrlen < length) continue;
        auto* node = new TAddressNode{};
        node->info = ws2::addrinfo{item->ai_flags,
                                   WinsockFamily(item->ai_family),
                                   item->ai_socktype,
                                   item->ai_protocol,
                                   length,
                                   nullptr,
                                   reinterpret_cast<ws2::sockaddr*>(&node->record),
                                   nullptr};
        std::memcpy(&node->record, item->ai_addr, length);
        node->record.ss_family = static_cast<std::int16_t>(WinsockFamily(item->ai_family));
        if (first == nullptr) node->info.ai_canonname = node->canonicalName = CopiedName(item->ai_canonname);
        *next = &node->info;
        next = &node->info.ai_next;
    }
    return first;
}

// getaddrinfo reports its failure as its result too.
int LookupFailure(int code) {
    lastError = code;
    return code;
}

// The hint flags the library understands have the same bits on Linux.
static_assert(WinsockHintFlags == (AI_PASSIVE | AI_CANONNAME | AI_NUMERICHOST));

TAddressBytes BytesOf(const ::in_addr& address) {
    TAddressBytes bytes;
    std::memcpy(bytes.data(), &address.s_addr, 4);
    return bytes;
}

std::string OwnHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// --- Whole-file sending ---

// sendfile() raises SIGPIPE on a closed peer; Winsock reports WSAESHUTDOWN
// instead, so the signal is held back and a SIGPIPE of our own is consumed.
// Only a thread that blocks SIGPIPE itself can have one pending already (an
// unblocked one would have been delivered), so only then is that looked at.
class TPipeSignalHold {
public:
    TPipeSignalHold() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
        wasBlocked_ = sigismember(&previous_, SIGPIPE) == 1;
        if (wasBlocked_) {
            sigset_t pending;
            sigpending(&pending);
            wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        }
    }
    ~TPipeSignalHold() {
        if (raised_ && !wasPending_) {
            const timespec noWait{};
            sigtimedwait(&pipe_, nullptr, &noWait);
        }
        if (!wasBlocked_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    TPipeSignalHold(const TPipeSignalHold&) = delete;
    TPipeSignalHold& operator=(const TPipeSignalHold&) = delete;
    void NoteRaised() { raised_ = true; }

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool wasBlocked_ = false;
    bool wasPending_ = false;
    bool raised_ = false;
};

bool BytesToSend(int file, ws2::DWORD bytesToWrite, off_t& offset, long long& remaining) {
    struct stat status {};
    if (::fstat(file, &status) != 0) return false;
    offset = ::lseek(file, 0, SEEK_CUR);
    if (offset < 0) return false;
    remaining = bytesToWrite != 0 ? bytesToWrite : std::max<long long>(status.st_size - offset, 0);
    return true;
}

}   // namespace

int LastError() { return lastError; }

void SetLastError(int error) { lastError = error; }

int Startup(ws2::WORD version, ws2::WSADATA* data) {
    if (data == nullptr) return ws2::WSAEFAULT;
    const int major = version & 0xFF;
    const int minor = version >> 8;
    *data = ws2::WSADATA{};
    data->wHighVersion = HighestVersion;
    if (major == 0) return ws2::WSAVERNOTSUPPORTED;
    data->wVersion = (major > 2 || (major == 2 && minor >= 2)) ? HighestVersion : version;
    std::snprintf(data->szDescription, sizeof data->szDescription,
                  "Windows Sockets 2 compatible library over POSIX sockets");
    std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
    ++startupCount;
    return 0;
}

int Cleanup() {
    int count = startupCount.load();
    while (count > 0 && !startupCount.compare_exchange_weak(count, count - 1)) {
    }
    return count > 0 ? 0 : Fail(ws2::WSANOTINITIALISED);
}

// An IPv6 socket takes IPv6 peers only, as on Windows (Linux would also
// take IPv4 ones, as mapped addresses, by default).
ws2::SOCKET OpenSocket(int family, int type, int protocol) {
    if (NotStarted()) return ws2::INVALID_SOCKET;
    const int posixFamily = PosixFamily(family);
    int fd = ::socket(posixFamily > 0 ? posixFamily : family, type | SOCK_CLOEXEC, protocol);
    if (fd == -1) return RefuseSocket(WinsockCode(errno));
    const int only = 1;
    if (posixFamily == AF_INET6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) == -1) {
        const int error = errno;
        ::close(fd);
        return RefuseSocket(WinsockCode(error));
    }
    return static_cast<ws2::SOCKET>(fd);
}

ws2::SOCKET RefuseSocket(int error) {
    lastError = error;
    return ws2::INVALID_SOCKET;
}

int CloseSocket(ws2::SOCKET s) {
    if (NotStarted()) return ws2::SOCKET_ERROR;
    // After EINTR Linux has closed the descriptor anyway.
    if (::close(Fd(s)) == -1 && errno != EINTR) return FailFromErrno();
    return 0;
}

int Bind(ws2::SOCKET s, const ws2::sockaddr* name, int length) {
    if (NotStarted()) return ws2::SOCKET_ERROR;
    TPosixAddress local;
    if (!FromCaller(name, length, local)) return ws2::SOCKET_ERROR;
    if (::bind(Fd(s), local.Name(), local.length) == -1) return FailFromErrno();
    return 0;
}

// Linux says EINPROGRESS where Winsock says WSAEWOULDBLOCK: only a socket
// that does not block gets it from a connect still under way.
int Connect(ws2::SOCKET s, const ws2::sockaddr* name, int length) {
    if (NotStarted()) return ws2::SOCKET_ERROR;
    TPosixAddress peer;
    if (!FromCaller(name, length, peer)) return ws2::SOCKET_ERROR;
    const int result = SignalArrives() ? ConnectCutShort(Fd(s), peer) : ::connect(Fd(s), peer.Name(), peer.length);
    if (result == 0) return 0;
    if (errno == EINPROGRESS) return Fail(ws2::WSAEWOULDBLOCK);
    return errno == EINTR ? AwaitConnected(Fd(s)) : FailFromErrno();
}

int Listen(ws2::SOCKET s, int backlog) {
    if (NotStarted()) return ws2::SOCKET_ERROR;
    if (::listen(Fd(s), backlog) == -1) return FailFromErrno();
    return 0;
}

ws2::SOCKET Accept(ws2::SOCKET s, ws2::sockaddr* address, int* length) {
    if (NotStarted()) return ws2::INVALID_SOCKET;
    int fd = WithAddressOut(
        address, length,
        [&](::sockaddr* record, ::socklen_t* size) { return ::accept4(Fd(s), record, size, SOCK_CLOEXEC); },
        [](int accepted) { ::close(accepted); });
    return fd == -1 ? ws2::INVALID_SOCKET : static_cast<ws2::SOCKET>(fd);
}

int Receive(ws2::SOCKET s, char* buffer, int length, int flags) {
    if (NotStarted()) return ws2::SOCKET_ERROR;
    if (length < 0) return Fail(ws2::WSAEFAULT);
    auto received = Restarting([&] { return ::recv(Fd(s), buffer, SystemLength(static_cast<size_t>(length)), flags); });
    return received == -1 ? FailFromErrno() : static_cast<int>(received);
}

int ReceiveFrom(ws2::SOCKET s, char* buffer, int length, int flags, ws2::sockaddr* from, int* fromLength) {
    if (NotStarted()) return ws2::SOCKET_ERROR;
    if (length < 0) return Fail(ws2::WSAEFAULT);
    return WithAddressOut(from, fromLength, [&](::sockaddr* record, ::socklen_t* size) {
        return static_cast<int>(
            ::recvfrom(Fd(s), buffer, SystemLength(static_cast<size_t>(length)), flags, record, size));
    });
}

// MSG_NOSIGNAL: a closed peer is an error code, never a signal.
int Send(ws2::SOCKET s, const char* buffer, int length, int flags) {
    if (NotStarted()) return ws2::SOCKET_ERROR;
    if (length < 0) return Fail(ws2::WSAEFAULT);
    return TLimitedSend(Fd(s)).Run(
        [&] { return ::send(Fd(s), buffer, SystemLength(static_cast<size_t>(length)), flags | MSG_NOSIGNAL); });
}

int SendTo(ws2::SOCKET s, const char* buffer, int length, int flags, const ws2::sockaddr* to, int toLength) {
    if (NotStarted()) return ws2::SOCKET_ERROR;
    if (length < 0) return Fail(ws2::WSAEFAULT);
    TPosixAddress peer;
    if (to != nullptr && !FromCaller(to, toLength, peer)) return ws2::SOCKET_ERROR;
    auto sent = Restarting([&] {
        return ::sendto(Fd(s), buffer, SystemLength(static_cast<size_t>(length)), flags | MSG_NOSIGNAL,
                        to != nullptr ? peer.Name() : nullptr, peer.length);
    });
    return sent == -1 ? FailFromErrno() : static_cast<int>(sent);
}

int Shutdown(ws2::SOCKET s, int how) {
    if (NotStarted()) return ws2::SOCKET_ERROR;
    if (how < 0 || how > 2) return Fail(ws2::WSAEINVAL);   // SD_RECEIVE, SD_SEND, SD_BOTH = SHUT_*
    if (::shutdown(Fd(s), how) == -1) return FailFromErrno();
    return 0;
}

int PeerName(ws2::SOCKET s, ws2::sockaddr* name, int* length) { return EndpointName(::getpeername, s, name, length); }

// Winsock has no name for a socket not yet bound; Linux would give 0.0.0.0:0.
// A bind, even to port 0, gives the socket a port at once.
int SocketName(ws2::SOCKET s, ws2::sockaddr* name, int* length) {
    const int result = EndpointName(::getsockname, s, name, length);
    if (result == 0 && reinterpret_cast<const ::sockaddr_in*>(name)->sin_port == 0) return Fail(ws2::WSAEINVAL);
    return result;
}

int SetOption(ws2::SOCKET s, TSocketOption option, const char* value, int length) {
    if (NotStarted()) return ws2::SOCKET_ERROR;
    if (option == TSocketOption::Unknown) return Fail(ws2::WSAENOPROTOOPT);
    if (value == nullptr || length < static_cast<int>(sizeof(int))) return Fail(ws2::WSAEFAULT);
    const TOptionName posix = PosixOption(option);
    int setting;
    std::memcpy(&setting, value, sizeof setting);
    int result;
    if (option == TSocketOption::SendTimeout) {
        const ::timeval limit = TimevalOf(static_cast<ws2::DWORD>(setting));
        result = ::setsockopt(Fd(s), posix.level, posix.name, &limit, sizeof limit);
    } else {
        result = ::setsockopt(Fd(s), posix.level, posix.name, &setting, sizeof setting);
    }
    if (result == -1) return FailFromErrno();
    return 0;
}

int SetNonBlocking(ws2::SOCKET s, bool nonBlocking) {
    if (NotStarted()) return ws2::SOCKET_ERROR;
    int setting = nonBlocking ? 1 : 0;
    if (::ioctl(Fd(s), FIONBIO, &setting) == -1) return FailFromErrno();
    return 0;
}

int GetOption(ws2::SOCKET s, TSocketOption option, char* value, int* length) {
    if (NotStarted()) return ws2::SOCKET_ERROR;
    if (option == TSocketOption::Unknown) return Fail(ws2::WSAENOPROTOOPT);
    if (value == nullptr || length == nullptr || *length < static_cast<int>(sizeof(int))) return Fail(ws2::WSAEFAULT);
    const TOptionName posix = PosixOption(option);
    int setting = 0;
    if (option == TSocketOption::SendTimeout) {
        ::timeval limit{};
        ::socklen_t size = sizeof limit;
        if (::getsockopt(Fd(s), posix.level, posix.name, &limit, &size) == -1) return FailFromErrno();
        setting = static_cast<int>(MillisecondsOf(limit));
    } else {
        ::socklen_t size = sizeof setting;
        if (::getsockopt(Fd(s), posix.level, posix.name, &setting, &size) == -1) return FailFromErrno();
    }
    // A pending error is reported in the caller's terms.
    if (option == TSocketOption::Error && setting != 0) setting = WinsockCode(setting);
    std::memcpy(value, &setting, sizeof setting);
    *length = sizeof setting;
    return 0;
}

int Select(ws2::fd_set* read, ws2::fd_set* write, ws2::fd_set* error, const ws2::timeval* timeout) {
    if (NotStarted()) return ws2::SOCKET_ERROR;
    int milliseconds = 0;
    if (!SetSizeValid(read) || !SetSizeValid(write) || !SetSizeValid(error) || !PollTimeout(timeout, milliseconds))
        return Fail(ws2::WSAEINVAL);
    // Like Winsock, three empty sets are an error, not a sleep.
    if (SocketCount(read) + SocketCount(write) + SocketCount(error) == 0) return Fail(ws2::WSAEINVAL);
    if (!HoldsOnlyDescriptors(read) || !HoldsOnlyDescriptors(write) || !HoldsOnlyDescriptors(error))
        return Fail(ws2::WSAENOTSOCK);

    TPollSet polls;
    polls.Add(read, POLLIN);
    polls.Add(write, POLLOUT);
    polls.Add(error, POLLPRI);
    const int ready = PollUntil(polls.entries.data(), polls.count, DeadlineAfter(milliseconds));
    if (ready == -1) return FailFromErrno();
    if (polls.AnyInvalid()) return Fail(ws2::WSAENOTSOCK);

    // Readable includes a closed or failed connection: the next recv will not block.
    int next = 0;
    int total = KeepReady(read, polls, next, POLLIN | POLLHUP | POLLERR);
    total += KeepReady(write, polls, next, POLLOUT | POLLHUP | POLLERR);
    total += KeepReady(error, polls, next, POLLPRI | POLLERR);
    return total;
}

int HostName(char* name, int length) {
    if (NotStarted()) return ws2::SOCKET_ERROR;
    if (name == nullptr || length <= 0) return Fail(ws2::WSAEFAULT);
    std::string own = OwnHostName();
    if (own.empty()) return FailFromErrno();
    if (static_cast<int>(own.size()) >= length) return Fail(ws2::WSAEFAULT);
    std::memcpy(name, own.c_str(), own.size() + 1);
    return 0;
}

ws2::hostent* HostByName(const char* name) {
    if (NotStarted()) return nullptr;
    // An empty name is this host, as with Winsock.
    std::string host = (name == nullptr || *name == '\0') ? OwnHostName() : std::string(name);
    ::addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    ::addrinfo* found = nullptr;
    int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (result != 0) return FailNull<ws2::hostent>(LookupCode(result));

    std::string official = found->ai_canonname != nullptr ? found->ai_canonname : host;
    std::vector<TAddressBytes> addresses;
    for (const ::addrinfo* item = found; item != nullptr; item = item->ai_next) {
        TAddressBytes bytes = BytesOf(reinterpret_cast<const ::sockaddr_in*>(item->ai_addr)->sin_addr);
        if (std::find(addresses.begin(), addresses.end(), bytes) == addresses.end()) addresses.push_back(bytes);
    }
    ::freeaddrinfo(found);
    return hostStorage.Fill(std::move(official), std::move(addresses));
}

int AddressInfo(const char* node, const char* service, const ws2::addrinfo* hints, ws2::addrinfo** result) {
    if (NotStarted()) return ws2::WSANOTINITIALISED;
    if (result == nullptr) return LookupFailure(ws2::WSAEINVAL);
    *result = nullptr;
    if (node == nullptr && service == nullptr) return LookupFailure(ws2::WSAHOST_NOT_FOUND);
    ::addrinfo posixHints{};
    if (hints != nullptr) {
        if ((hints->ai_flags & ~WinsockHintFlags) != 0) return LookupFailure(ws2::WSAEINVAL);
        posixHints.ai_family = PosixFamily(hints->ai_family);
        if (posixHints.ai_family < 0) return LookupFailure(ws2::WSAEAFNOSUPPORT);
        posixHints.ai_flags = hints->ai_flags;
        posixHints.ai_socktype = hints->ai_socktype;
        posixHints.ai_protocol = hints->ai_protocol;
    }
    ::addrinfo* found = nullptr;
    const int status = ::getaddrinfo(node, service, hints != nullptr ? &posixHints : nullptr, &found);
    if (status != 0) return LookupFailure(LookupCode(status));
    *result = WinsockList(found);
    ::freeaddrinfo(found);
    return *result != nullptr ? 0 : LookupFailure(ws2::WSANO_DATA);
}

void FreeAddressInfo(ws2::addrinfo* info) { FreeNodes(info); }

int TextToNetworkAddress(int family, const char* text, void* address) {
    if (text == nullptr || address == nullptr) return Fail(ws2::WSAEFAULT);
    if (family != WinsockIPv4 && family != WinsockIPv6) return Fail(ws2::WSAEAFNOSUPPORT);
    return ::inet_pton(PosixFamily(family), text, address);
}

const char* NetworkAddressText(int family, const void* address, char* text, std::size_t size) {
    if (address == nullptr || text == nullptr || size == 0) return FailNull<const char>(ws2::WSA_INVALID_PARAMETER);
    if (family != WinsockIPv4 && family != WinsockIPv6) return FailNull<const char>(ws2::WSAEAFNOSUPPORT);
    const char* written = ::inet_ntop(PosixFamily(family), address, text, static_cast<::socklen_t>(size));
    return written != nullptr ? written : FailNull<const char>(ws2::WSA_INVALID_PARAMETER);
}

ws2::hostent* HostByAddress(const char* address, int length, int type) {
    if (NotStarted()) return nullptr;
    if (address == nullptr || length != 4) return FailNull<ws2::hostent>(ws2::WSAEFAULT);
    if (type != AF_INET) return FailNull<ws2::hostent>(ws2::WSAEAFNOSUPPORT);
    ::sockaddr_in record{};
    record.sin_family = AF_INET;
    std::memcpy(&record.sin_addr.s_addr, address, 4);
    char name[NI_MAXHOST];
    int result = ::getnameinfo(reinterpret_cast<const ::sockaddr*>(&record), sizeof record, name, sizeof name, nullptr,
                               0, NI_NAMEREQD);
    if (result != 0) return FailNull<ws2::hostent>(LookupCode(result));
    return hostStorage.Fill(name, {BytesOf(record.sin_addr)});
}

ws2::servent* ServiceByName(const char* name, const char* protocol) {
    if (NotStarted()) return nullptr;
    if (name == nullptr) return FailNull<ws2::servent>(ws2::WSAEFAULT);
    return FindService([&](::servent* entry, char* buffer, size_t size, ::servent** found) {
        return ::getservbyname_r(name, protocol, entry, buffer, size, found);
    });
}

// Both sides take the port in network order.
ws2::servent* ServiceByPort(int port, const char* protocol) {
    if (NotStarted()) return nullptr;
    return FindService([&](::servent* entry, char* buffer, size_t size, ::servent** found) {
        return ::getservbyport_r(port, protocol, entry, buffer, size, found);
    });
}

ws2::u_long ParseAddress(const char* text) {
    ::in_addr address{};
    if (text == nullptr || ::inet_aton(text, &address) == 0) return 0xFFFFFFFFu;   // INADDR_NONE
    return address.s_addr;
}

char* AddressText(ws2::in_addr address) {
    unsigned char bytes[4];
    std::memcpy(bytes, &address.s_addr, 4);
    std::snprintf(addressText, sizeof addressText, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return addressText;
}

ws2::BOOL TransmitWholeFile(ws2::SOCKET s, ws2::HANDLE file, ws2::DWORD bytesToWrite) {
    if (NotStarted()) return 0;
    const int fileFd = file >= 0 && file <= INT_MAX ? static_cast<int>(file) : -1;
    off_t offset = 0;
    long long remaining = 0;
    if (!BytesToSend(fileFd, bytesToWrite, offset, remaining)) {
        FailFromErrno();
        return 0;
    }
    TPipeSignalHold hold;
    // sendfile() may stop short; carry on until the file is out.
    while (remaining > 0) {
        const size_t chunk = SystemLength(static_cast<size_t>(std::min<long long>(remaining, 0x7FFFF000)));
        ssize_t sent = Interruptible([&] { return ::sendfile(Fd(s), fileFd, &offset, chunk); });
        if (sent == -1 && errno == EINTR) continue;
        // A send time limit on the socket cuts each sendfile() short; the
        // whole-file send is one call and goes on until the file is out.
        if (sent == -1 && errno == EAGAIN) {
            ::pollfd entry{Fd(s), POLLOUT, 0};
            if (PollUntil(&entry, 1, std::nullopt) != -1) continue;
        }
        if (sent == -1) {
            if (errno == EPIPE) hold.NoteRaised();
            FailFromErrno();
            return 0;
        }
        if (sent == 0) break;   // the file got shorter meanwhile
        remaining -= sent;
    }
    return 1;
}

// One blocking send whose bytes come from the file at `record`'s offset
// (TLimitedSend): it may take fewer than asked, none at the file's end.
ws2::BOOL TransmitFileAt(ws2::SOCKET s, ws2::HANDLE file, ws2::DWORD bytesToWrite, ws2::OVERLAPPED& record) {
    if (NotStarted()) return 0;
    const int fileFd = file >= 0 && file <= INT_MAX ? static_cast<int>(file) : -1;
    off_t offset = static_cast<off_t>(static_cast<std::uint64_t>(record.OffsetHigh) << 32 | record.Offset);
    const size_t count = std::min<ws2::DWORD>(bytesToWrite, 0x7FFFF000);
    TPipeSignalHold hold;
    const int sent = TLimitedSend(Fd(s)).Run([&] {
        const ssize_t n = ::sendfile(Fd(s), fileFd, &offset, SystemLength(count));
        if (n == -1 && errno == EPIPE) hold.NoteRaised();
        return n;
    });
    if (sent == ws2::SOCKET_ERROR) return 0;
    record.InternalHigh = static_cast<std::uintptr_t>(sent);
    return 1;
}

}   // namespace ws2posix
