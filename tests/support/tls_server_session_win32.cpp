// The server's TLS for a Windows test: OpenSSL on the Linux side
// (tls_engine.py, one process for the test program, one connection to it
// per session) turns records into bytes and back; the records cross the
// test's own socket, read and written here.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>

#include "support/linux_side_process.h"
#include "support/plain_sockets.h"
#include "support/tls_server_session.h"

const bool kClientNamesAddressInSni = true;
const char* const kNewestClientTls = "TLS 1.2";

namespace {

constexpr int kEngineStartMs = 20000;

// Started at the first session, ended with the test program.
int EnginePort() {
    static LinuxSideProcess engine({LinuxPath(std::string(TOVRENZA_TEST_SUPPORT_DIR) + "/tls_engine.py")}, "",
                                   kEngineStartMs);
    // A static of its own, so that the announcement is read only once, after the engine has
    // started. "PORT 4711" gives 4711, as substr(5) drops the word and the space.
    static const int port = [] {
        const std::string announced = engine.ReadLine(kEngineStartMs);
        if (announced.rfind("PORT ", 0) != 0) throw std::runtime_error("tls_engine.py said: " + announced);
        return std::stoi(announced.substr(5));
    }();
    return port;
}

// The first byte of an engine's answer is compared with these. kGone is what a fresh Answer holds,
// so an exchange that broke off counts as neither done nor closed.
enum Status : unsigned char { kDone = 0, kWantsRecords = 1, kClosed = 2, kGone = 0xFF };

struct Answer {
    unsigned char status = kGone;
    std::string data;
};

// A deadline fixed at construction, so that several waits in a row share one time-out and do not
// each start a new one.
class Clock {
public:
    explicit Clock(int timeoutMs) : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}
    int Left() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now()).count();
        return left > 0 ? static_cast<int>(left) : 0;
    }

private:
    std::chrono::steady_clock::time_point end_;
};

// On a blocking socket.
bool SendAll(PlainSocket fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        // One send may take only part of the bytes; the loop goes on from where it stopped.
        const long n = SendSome(fd, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// False when the time runs out or the connection ends first; the buffer may then be partly filled.
bool ReceiveExactly(PlainSocket fd, char* into, std::size_t size, const Clock& clock) {
    for (std::size_t got = 0; got < size;) {
        if (!AwaitReadable(fd, clock.Left())) return false;
        const long n = ReceiveSome(fd, into + got, size - got);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Four bytes, the highest first, as ReceivePart reads them: 300 is 0x0000012C and becomes 00 00 01
// 2C.
std::string Length(std::size_t size) {
    const auto n = static_cast<std::uint32_t>(size);
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// A length and its bytes.
bool ReceivePart(PlainSocket fd, std::string& part, const Clock& clock) {
    unsigned char length[4];
    if (!ReceiveExactly(fd, reinterpret_cast<char*>(length), sizeof length, clock)) return false;
    // The bytes are unsigned and widened before the shift, so one of 0x80 or more is not
    // sign-extended. A length of 0 gives an empty part, and ReceiveExactly then succeeds without
    // waiting.
    part.assign((std::uint32_t(length[0]) << 24) | (std::uint32_t(length[1]) << 16) | (std::uint32_t(length[2]) << 8) |
                    length[3],
                '\0');
    return ReceiveExactly(fd, part.data(), part.size(), clock);
}

}   // namespace

struct TlsServerSession::State {
    PlainSocket client = kNoSocket;   // the caller's
    PlainSocket engine = kNoSocket;   // ours
    int timeoutMs = 0;

    ~State() {
        // Runs on failed sessions too, when Accept throws or returns null. The client's socket is
        // left open for the caller.
        if (engine != kNoSocket) CloseSocket(engine);
    }

    // One operation; the records it made go to the client at once.
    Answer Ask(char operation, const std::string& argument, const Clock& clock) {
        Answer answer;
        char status = 0;
        std::string records;
        // The request is the operation's letter, a length and the argument; the reply is a status
        // byte, then data and records, each with its length. The reply is read to its end whatever
        // the status, or the next Ask would start in the middle of it. The records are sent on
        // whatever the status too: a handshake that wants the client's records may first have made
        // some that the client is waiting for.
        if (!SendAll(engine, operation + Length(argument.size()) + argument) ||
            !ReceiveExactly(engine, &status, 1, clock) || !ReceivePart(engine, answer.data, clock) ||
            !ReceivePart(engine, records, clock) || !SendAll(client, records))
            return {};
        // Set only after every step has worked; the return above gives an Answer with kGone and no
        // data.
        answer.status = static_cast<unsigned char>(status);
        return answer;
    }

    // The client's next records handed to the engine; false when none came.
    bool Feed(const Clock& clock) {
        char buffer[65536];
        // Bytes are handed over just as they arrive, with no regard to where a record starts or
        // ends.
        if (!AwaitReadable(client, clock.Left())) return false;
        const long n = ReceiveSome(client, buffer, sizeof buffer);
        return n > 0 && Ask('I', std::string(buffer, static_cast<std::size_t>(n)), clock).status == kDone;
    }

    // An operation repeated as long as it wants the client's records.
    Answer AskUntilDone(char operation, const std::string& argument) {
        // One clock for all rounds, so a client that sends little by little cannot stretch the
        // operation beyond the time-out.
        const Clock clock(timeoutMs);
        for (;;) {
            Answer answer = Ask(operation, argument, clock);
            // When Feed fails the answer still says kWantsRecords, which is not kDone, so Accept
            // gives no session and Read returns -1.
            if (answer.status != kWantsRecords || !Feed(clock)) return answer;
        }
    }
};

TlsServerSession::TlsServerSession(std::unique_ptr<State> state) : state_(std::move(state)) {}

TlsServerSession::~TlsServerSession() = default;

std::unique_ptr<TlsServerSession> TlsServerSession::Accept(PlainSocket fd, const TlsServerIdentity& identity,
                                                           int timeoutMs) {
    auto state = std::make_unique<State>();
    state->client = fd;
    state->timeoutMs = timeoutMs;
    state->engine = NewTcpSocket();
    const sockaddr_in engine = LoopbackAddress(EnginePort());
    // Trouble with the engine throws, while a failed handshake returns null below, so a test that
    // expects a refusal does not mistake a broken helper for one.
    if (state->engine == kNoSocket ||
        connect(state->engine, reinterpret_cast<const sockaddr*>(&engine), sizeof engine) != 0)
        throw std::runtime_error("tls_engine.py cannot be reached");
    const Clock clock(timeoutMs);
    // Three fields parted by null characters, which a path cannot contain. '\0' has to be a char
    // here: as a string literal it would append nothing.
    const std::string names =
        LinuxPath(identity.certFile) + '\0' + LinuxPath(identity.keyFile) + '\0' + (identity.onlyTls12 ? "1" : "0");
    if (state->Ask('N', names, clock).status != kDone) throw std::runtime_error("tls_engine.py took no session");
    // The handshake takes several rounds: the engine asks for the client's records until it is
    // done or fails.
    if (state->AskUntilDone('H', {}).status != kDone) return nullptr;
    return std::unique_ptr<TlsServerSession>(new TlsServerSession(std::move(state)));
}

long TlsServerSession::Read(char* into, int size) {
    // The argument is the room in the buffer, sent as four bytes. Waits for records only if the
    // engine wants them.
    const Answer answer = state_->AskUntilDone('R', Length(static_cast<std::size_t>(size)));
    // An orderly close gives 0; a time-out or a failure gives -1.
    if (answer.status != kDone) return answer.status == kClosed ? 0 : -1;
    std::copy(answer.data.begin(), answer.data.end(), into);
    return static_cast<long>(answer.data.size());
}

bool TlsServerSession::Write(const std::string& bytes) {
    // Asked once: only the handshake and Read feed the client's records to the engine, so this
    // does not wait for the client to send.
    return state_->Ask('W', bytes, Clock(state_->timeoutMs)).status == kDone;
}

// Here kDone means yes; another status, a failed exchange included, means no.
bool TlsServerSession::Pending() { return state_->Ask('P', {}, Clock(state_->timeoutMs)).status == kDone; }

// Returns without the client's answer, whose records reach the engine during a later Read.
bool TlsServerSession::Renegotiate() { return state_->Ask('G', {}, Clock(state_->timeoutMs)).status == kDone; }

void TlsServerSession::Shutdown() { state_->Ask('S', {}, Clock(state_->timeoutMs)); }

// A failed exchange leaves the data empty and so looks the same as a client that sent no name.
std::string TlsServerSession::ServerName() { return state_->Ask('X', {}, Clock(state_->timeoutMs)).data; }
