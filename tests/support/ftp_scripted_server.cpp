#include "support/ftp_scripted_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>

#include <openssl/ssl.h>

#include "support/tls_certificates.h"

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

sockaddr_in LoopbackAddress(const std::string& ip, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    return address;
}

// Blocking TLS calls end within the step time-out too.
void LimitBlockingCalls(int fd, int timeoutMs) {
    const timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}   // namespace

void FtpScriptedServer::TlsFree::operator()(ssl_st* tls) const { SSL_free(tls); }
void FtpScriptedServer::TlsFree::operator()(ssl_ctx_st* context) const { SSL_CTX_free(context); }

FtpScriptedServer::FtpScriptedServer() : thread_([this] { Run(); }) {}

FtpScriptedServer::~FtpScriptedServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wakeUp_.Fire();
    thread_.join();
}

void FtpScriptedServer::Greeting(std::string text) {
    std::lock_guard lock(mutex_);
    greeting_ = std::move(text);
}

void FtpScriptedServer::UnscriptedReply(std::string text) {
    std::lock_guard lock(mutex_);
    unscripted_ = std::move(text);
}

void FtpScriptedServer::StepTimeoutMs(int ms) {
    std::lock_guard lock(mutex_);
    stepTimeoutMs_ = ms;
}

void FtpScriptedServer::TlsCertificate(std::string certFile, std::string keyFile, bool onlyTls12) {
    std::lock_guard lock(mutex_);
    tlsCertFile_ = std::move(certFile);
    tlsKeyFile_ = std::move(keyFile);
    onlyTls12_ = onlyTls12;
}

void FtpScriptedServer::Reply(std::string text) { AddStep({StepKind::Reply, std::move(text)}); }
void FtpScriptedServer::ReplyPassive(std::string text) { AddStep({StepKind::ReplyPassive, std::move(text)}); }
void FtpScriptedServer::Send(std::string text) { AddStep({StepKind::Send, std::move(text)}); }
void FtpScriptedServer::Trickle(std::string text, int intervalMs) {
    AddStep({StepKind::Trickle, std::move(text), intervalMs});
}
void FtpScriptedServer::Flood(std::string line) { AddStep({StepKind::Flood, std::move(line)}); }
void FtpScriptedServer::Hold(int ms) { AddStep({StepKind::Hold, {}, ms}); }
void FtpScriptedServer::ReceiveData(std::string fromIP) { AddStep({StepKind::ReceiveData, std::move(fromIP)}); }
void FtpScriptedServer::StallData() { AddStep({StepKind::StallData, {}}); }
void FtpScriptedServer::IntrudeData(std::string fromIP) { AddStep({StepKind::IntrudeData, std::move(fromIP)}); }
void FtpScriptedServer::HangUp() { AddStep({StepKind::HangUp, {}}); }
void FtpScriptedServer::ResetData() { AddStep({StepKind::ResetData, {}}); }
void FtpScriptedServer::ReplyPassiveClosed(std::string text) {
    AddStep({StepKind::ReplyPassiveClosed, std::move(text)});
}
void FtpScriptedServer::ReplyInTheClear(std::string text) { AddStep({StepKind::ReplyInTheClear, std::move(text)}); }
void FtpScriptedServer::AcceptTls() { AddStep({StepKind::AcceptTls, {}}); }
void FtpScriptedServer::Renegotiate() { AddStep({StepKind::Renegotiate, {}}); }
void FtpScriptedServer::SendRaw(std::string bytes) { AddStep({StepKind::SendRaw, std::move(bytes)}); }
void FtpScriptedServer::ReceiveDataThenReset() { AddStep({StepKind::ReceiveDataThenReset, {}}); }

void FtpScriptedServer::AddStep(Step step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
}

std::vector<std::string> FtpScriptedServer::Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
}

bool FtpScriptedServer::WaitUntilDone(int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return !failure_.empty() || (steps_.empty() && !scriptRunning_); });
}

std::vector<std::string> FtpScriptedServer::DataReceived() {
    std::lock_guard lock(mutex_);
    return data_;
}

bool FtpScriptedServer::IntruderRefused() {
    std::lock_guard lock(mutex_);
    return intruderRefused_;
}

int FtpScriptedServer::ControlConnections() {
    std::lock_guard lock(mutex_);
    return controlConnections_;
}

std::string FtpScriptedServer::Failure() {
    std::lock_guard lock(mutex_);
    return failure_;
}

void FtpScriptedServer::Fail(std::string why) {
    std::lock_guard lock(mutex_);
    if (failure_.empty()) failure_ = std::move(why);
    steps_.clear();
    changed_.notify_all();
}

bool FtpScriptedServer::Stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

// Waits for `events` on fd; false on time-out or stop. A negative timeout
// waits until one of them.
bool FtpScriptedServer::WaitFor(int fd, short events, int timeoutMs) {
    return AwaitEvents(fd, events, wakeUp_, timeoutMs);
}

void FtpScriptedServer::Run() {
    BlockSigpipeInThisThread();
    while (!Stopping()) {
        if (!WaitFor(listener_.Fd(), POLLIN, -1)) continue;
        int control = accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (control < 0) continue;
        {
            std::lock_guard lock(mutex_);
            ++controlConnections_;
            changed_.notify_all();
        }
        inbox_.clear();
        ServeConnection(control);
        controlTls_.reset();
        close(control);
    }
}

bool FtpScriptedServer::ServeConnection(int control) {
    std::string greeting;
    {
        std::lock_guard lock(mutex_);
        greeting = greeting_;
    }
    if (!greeting.empty() && !SendText(control, greeting)) return false;
    for (;;) {
        Step step;
        bool haveStep = false;
        {
            std::lock_guard lock(mutex_);
            if (!steps_.empty()) {
                step = steps_.front();
                steps_.pop_front();
                scriptRunning_ = haveStep = true;
            }
        }
        if (!haveStep) {
            if (!ReadUnscripted(control)) return false;
            continue;
        }
        bool goOn = PlayStep(control, step);
        std::lock_guard lock(mutex_);
        scriptRunning_ = false;
        changed_.notify_all();
        if (!goOn) return false;
    }
}

bool FtpScriptedServer::PlayStep(int control, const Step& step) {
    switch (step.kind) {
    case StepKind::Reply:
    case StepKind::ReplyPassive:
    case StepKind::ReplyPassiveClosed:
    case StepKind::ReplyInTheClear: {
        std::string line;
        if (!ReadCommand(control, line)) {
            // The client left before this step: keep it for its next connection.
            std::lock_guard lock(mutex_);
            steps_.push_front(step);
            return false;
        }
        std::string text = step.text;
        if (step.kind == StepKind::ReplyPassive || step.kind == StepKind::ReplyPassiveClosed) {
            ReplaceAll(text, "{addr}", "127,0,0,1");
            ReplaceAll(text, "{port}", OpenPassiveListener());
            if (step.kind == StepKind::ReplyPassiveClosed) passiveListener_.reset();
        }
        if (step.kind == StepKind::ReplyInTheClear) return SendPlain(control, text + "\r\n");
        return SendText(control, text);
    }
    case StepKind::ResetData: {
        const int data = OpenDataConnection("");
        if (data < 0) return false;
        const linger abrupt{1, 0};
        setsockopt(data, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
        close(data);
        return true;
    }
    case StepKind::Send: return SendText(control, step.text);
    case StepKind::Trickle: return TrickleText(control, step.text, step.ms);
    case StepKind::Flood:
        while (SendText(control, step.text)) {
        }
        return false;
    case StepKind::Hold:
        WaitFor(wakeUp_.Fd(), POLLIN, step.ms);   // a pause the fixture's end cuts short
        return !Stopping();
    case StepKind::ReceiveData:
    case StepKind::ReceiveDataThenReset: {
        int data = OpenDataConnection(step.text);
        if (data < 0) return false;
        std::string bytes;
        bool complete = controlTls_ ? ReceiveTlsData(data, bytes, step.kind == StepKind::ReceiveDataThenReset)
                                    : ReadDataUntilClosed(data, bytes);
        close(data);
        std::lock_guard lock(mutex_);
        data_.push_back(std::move(bytes));
        return complete;
    }
    case StepKind::HangUp: return false;
    case StepKind::AcceptTls: return AcceptControlTls(control);
    case StepKind::Renegotiate:
        return controlTls_ && SSL_renegotiate(controlTls_.get()) == 1 && SSL_do_handshake(controlTls_.get()) == 1;
    case StepKind::SendRaw:
        return send(control, step.text.data(), step.text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(step.text.size());
    case StepKind::StallData: {
        int data = OpenDataConnection("");
        if (data < 0) return false;
        WaitFor(wakeUp_.Fd(), POLLIN, -1);
        close(data);
        return false;
    }
    case StepKind::IntrudeData: {
        int data = OpenDataConnection(step.text);
        if (data < 0) return false;
        std::string bytes;
        bool refused = ReadDataUntilClosed(data, bytes) && bytes.empty();
        close(data);
        std::lock_guard lock(mutex_);
        intruderRefused_ = refused;
        return true;
    }
    }
    return false;
}

bool FtpScriptedServer::ReadCommand(int control, std::string& line) {
    auto deadline = Clock::now() + std::chrono::milliseconds(stepTimeoutMs_);
    while (!TakeCommand(line)) {
        if (!WaitForCommand(control, RemainingMs(deadline))) {
            if (!Stopping()) Fail("no command arrived in time");
            return false;
        }
        if (!ReceiveMore(control)) return false;
    }
    return true;
}

// Between scripts: record commands and answer with the unscripted reply
// until the client leaves or steps arrive.
bool FtpScriptedServer::ReadUnscripted(int control) {
    for (;;) {
        // A command that arrives once steps exist is theirs.
        {
            std::lock_guard lock(mutex_);
            if (!steps_.empty()) return true;
        }
        std::string line;
        if (TakeCommand(line)) {
            std::string reply;
            {
                std::lock_guard lock(mutex_);
                reply = unscripted_;
            }
            return reply.empty() || SendText(control, reply);
        }
        // Short slices so that steps added meanwhile are picked up.
        if (!WaitForCommand(control, 100)) {
            if (Stopping()) return false;
            continue;
        }
        if (!ReceiveMore(control)) return false;
    }
}

// Decrypted bytes already inside the session count as arrived.
bool FtpScriptedServer::WaitForCommand(int control, int timeoutMs) {
    if (controlTls_ && SSL_pending(controlTls_.get()) > 0) return true;
    return WaitFor(control, POLLIN, timeoutMs);
}

// The next complete line of the inbox, taken and recorded; false while there is none.
bool FtpScriptedServer::TakeCommand(std::string& line) {
    const auto end = inbox_.find("\r\n");
    if (end == std::string::npos) return false;
    line = inbox_.substr(0, end);
    inbox_.erase(0, end + 2);
    RecordCommand(line);
    return true;
}

// One receive on the control connection into the inbox; false once the client has gone.
bool FtpScriptedServer::ReceiveMore(int control) {
    char buffer[4096];
    const ssize_t n =
        controlTls_ ? SSL_read(controlTls_.get(), buffer, sizeof buffer) : recv(control, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    inbox_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

void FtpScriptedServer::RecordCommand(const std::string& line) {
    std::lock_guard lock(mutex_);
    commands_.push_back(line);
    unsigned h[4], p[2];
    if (line.rfind("PORT ", 0) == 0 &&
        std::sscanf(line.c_str() + 5, "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]) == 6) {
        portTargetIP_ =
            std::to_string(h[0]) + "." + std::to_string(h[1]) + "." + std::to_string(h[2]) + "." + std::to_string(h[3]);
        portTargetPort_ = static_cast<int>(p[0] * 256 + p[1]);
    }
    changed_.notify_all();
}

bool FtpScriptedServer::SendText(int control, const std::string& text) {
    const std::string bytes = text + "\r\n";
    if (controlTls_) return SSL_write(controlTls_.get(), bytes.data(), static_cast<int>(bytes.size())) > 0;
    return SendPlain(control, bytes);
}

// Below TLS, whether or not the control connection runs it.
bool FtpScriptedServer::SendPlain(int control, const std::string& bytes) {
    auto deadline = Clock::now() + std::chrono::milliseconds(stepTimeoutMs_);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (!WaitFor(control, POLLOUT, RemainingMs(deadline))) return false;
        ssize_t n = send(control, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool FtpScriptedServer::TrickleText(int control, const std::string& text, int intervalMs) {
    for (char byte : text + "\r\n") {
        if (send(control, &byte, 1, MSG_NOSIGNAL) != 1) return false;
        WaitFor(wakeUp_.Fd(), POLLIN, intervalMs);   // a pause the fixture's end cuts short
        if (Stopping()) return false;
    }
    return true;
}

// Opens a fresh passive listener; its port as PASV writes it, "p1,p2".
std::string FtpScriptedServer::OpenPassiveListener() {
    passiveListener_.reset();
    const int port = passiveListener_.emplace("scripted server", 8).Port();
    return std::to_string(port / 256) + "," + std::to_string(port % 256);
}

// Accepts on the passive listener, or connects to the PORT target (from
// `fromIP` when given). Returns the socket, or -1 after a failure.
int FtpScriptedServer::OpenDataConnection(const std::string& fromIP) {
    auto deadline = Clock::now() + std::chrono::milliseconds(stepTimeoutMs_);
    if (passiveListener_ && fromIP.empty()) {
        if (!WaitFor(passiveListener_->Fd(), POLLIN, RemainingMs(deadline))) {
            if (!Stopping()) Fail("the client opened no passive data connection");
            return -1;
        }
        int data = accept4(passiveListener_->Fd(), nullptr, nullptr, SOCK_CLOEXEC);
        passiveListener_.reset();
        return data;
    }
    std::string ip;
    int port;
    {
        std::lock_guard lock(mutex_);
        ip = portTargetIP_;
        port = portTargetPort_;
    }
    if (ip.empty()) {
        Fail("no PORT target to connect to");
        return -1;
    }
    int data = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (!fromIP.empty()) {
        sockaddr_in local = LoopbackAddress(fromIP, 0);
        bind(data, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in target = LoopbackAddress(ip, port);
    int result = connect(data, reinterpret_cast<sockaddr*>(&target), sizeof target);
    int error = 0;
    socklen_t length = sizeof error;
    if (result != 0 && (errno != EINPROGRESS || !WaitFor(data, POLLOUT, RemainingMs(deadline)) ||
                        getsockopt(data, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)) {
        close(data);
        if (!Stopping()) Fail("cannot connect to the PORT target " + ip + ":" + std::to_string(port));
        return -1;
    }
    fcntl(data, F_SETFL, fcntl(data, F_GETFL) & ~O_NONBLOCK);
    return data;
}

// Reads until the peer closes (true) or a read waits longer than the step time-out.
bool FtpScriptedServer::ReadDataUntilClosed(int data, std::string& bytes) {
    char buffer[65536];
    for (;;) {
        if (!WaitFor(data, POLLIN, stepTimeoutMs_)) {
            if (!Stopping()) Fail("the data connection stayed open");
            return false;
        }
        ssize_t n = recv(data, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
        if (n < 0) return false;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// ---- TLS

bool FtpScriptedServer::AcceptControlTls(int control) {
    controlTls_ = AcceptTlsOn(control);
    return controlTls_ != nullptr;
}

// The server's handshake on a blocking socket, bounded by the step time-out;
// none when it failed (the client refused the certificate, say).
std::unique_ptr<ssl_st, FtpScriptedServer::TlsFree> FtpScriptedServer::AcceptTlsOn(int fd) {
    if (!tlsContext_) {
        std::lock_guard lock(mutex_);
        if (tlsCertFile_.empty()) {
            tlsCertFile_ = RunCertificates().good.certFile;
            tlsKeyFile_ = RunCertificates().good.keyFile;
        }
        tlsContext_.reset(SSL_CTX_new(TLS_server_method()));
        SSL_CTX_use_certificate_chain_file(tlsContext_.get(), tlsCertFile_.c_str());
        SSL_CTX_use_PrivateKey_file(tlsContext_.get(), tlsKeyFile_.c_str(), SSL_FILETYPE_PEM);
        if (onlyTls12_) SSL_CTX_set_max_proto_version(tlsContext_.get(), TLS1_2_VERSION);
    }
    LimitBlockingCalls(fd, stepTimeoutMs_);
    std::unique_ptr<ssl_st, TlsFree> tls(SSL_new(tlsContext_.get()));
    SSL_set_fd(tls.get(), fd);
    if (SSL_accept(tls.get()) != 1) return nullptr;
    return tls;
}

// Reads up to the client's close_notify (or its close) and answers it.
bool FtpScriptedServer::ReceiveTlsData(int data, std::string& bytes, bool reset) {
    const std::unique_ptr<ssl_st, TlsFree> tls = AcceptTlsOn(data);
    if (!tls) {
        Fail("the data connection's TLS handshake failed");
        return false;
    }
    char buffer[65536];
    for (int n; (n = SSL_read(tls.get(), buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    if (reset) {
        const linger abortive{1, 0};
        setsockopt(data, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        return true;
    }
    SSL_shutdown(tls.get());
    return true;
}
