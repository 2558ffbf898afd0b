#include "support/ftp_scripted_server.h"

#include <cstdio>

#include "support/plain_sockets.h"

namespace {

using Clock = std::chrono::steady_clock;

// Never below 0, because WaitFor takes a negative time-out as waiting without limit.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}   // namespace

// Run uses the other members from its first moment, so they must be constructed before thread_.
FtpScriptedServer::FtpScriptedServer() : thread_([this] { Run(); }) {}

FtpScriptedServer::~FtpScriptedServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Fired after stopping_ is set, so the woken thread finds the flag. The lock is released by
    // then; holding it through the join would deadlock, as the thread takes the same mutex.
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

void FtpScriptedServer::FeatureReply(std::string text) {
    std::lock_guard lock(mutex_);
    featureReply_ = std::move(text);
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
void FtpScriptedServer::ResetControl() { AddStep({StepKind::ResetControl, {}}); }
void FtpScriptedServer::SendData(std::string bytes) { AddStep({StepKind::SendData, std::move(bytes)}); }
void FtpScriptedServer::DropData() { AddStep({StepKind::DropData, {}}); }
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
    // The first failure is kept, because later ones may merely follow from it. Dropping the
    // remaining steps ends the script, and the notification releases a waiting test immediately.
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
bool FtpScriptedServer::WaitFor(PlainSocket fd, short events, int timeoutMs) {
    return AwaitEvents(fd, events, wakeUp_, timeoutMs);
}

void FtpScriptedServer::Run() {
    BlockSigpipeInThisThread();
    while (!Stopping()) {
        if (!WaitFor(listener_.Fd(), POLLIN, -1)) continue;
        const PlainSocket control = AcceptOn(listener_.Fd());
        if (control == kNoSocket) continue;
        {
            std::lock_guard lock(mutex_);
            ++controlConnections_;
            changed_.notify_all();
        }
        inbox_.clear();
        ServeConnection(control);
        controlTls_.reset();
        CloseSocket(control);
    }
}

bool FtpScriptedServer::ServeConnection(PlainSocket control) {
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

bool FtpScriptedServer::PlayStep(PlainSocket control, const Step& step) {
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
            const int port = OpenPassiveListener();
            ReplaceAll(text, "{addr}", "127,0,0,1");
            ReplaceAll(text, "{port}", std::to_string(port / 256) + "," + std::to_string(port % 256));
            ReplaceAll(text, "{number}", std::to_string(port));
            if (step.kind == StepKind::ReplyPassiveClosed) passiveListener_.reset();
        }
        if (step.kind == StepKind::ReplyInTheClear) return SendPlain(control, text + "\r\n");
        return SendText(control, text);
    }
    case StepKind::ResetData: {
        const PlainSocket data = OpenDataConnection("");
        if (data == kNoSocket) return false;
        ResetSocket(data);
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
        const PlainSocket data = OpenDataConnection(step.text);
        if (data == kNoSocket) return false;
        std::string bytes;
        bool complete = controlTls_ ? ReceiveTlsData(data, bytes, step.kind == StepKind::ReceiveDataThenReset)
                                    : ReadDataUntilClosed(data, bytes);
        CloseSocket(data);
        std::lock_guard lock(mutex_);
        data_.push_back(std::move(bytes));
        return complete;
    }
    case StepKind::HangUp: return false;
    case StepKind::ResetControl: {
        std::string line;
        if (!ReadCommand(control, line)) return false;
        // The close that follows this step then resets.
        const linger abortive{1, 0};
        setsockopt(control, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive), sizeof abortive);
        return false;
    }
    case StepKind::AcceptTls: return AcceptControlTls(control);
    case StepKind::Renegotiate: return RenegotiateTls();
    case StepKind::SendRaw:
        return SendSome(control, step.text.data(), step.text.size()) == static_cast<long>(step.text.size());
    case StepKind::SendData: {
        const PlainSocket data = OpenDataConnection("");
        if (data == kNoSocket) return false;
        const bool sent = SendPlain(data, step.text);
        CloseSocket(data);
        return sent;
    }
    case StepKind::DropData: {
        const PlainSocket data = OpenDataConnection("");
        if (data == kNoSocket) return false;
        CloseSocket(data);
        return true;
    }
    case StepKind::StallData: {
        const PlainSocket data = OpenDataConnection("");
        if (data == kNoSocket) return false;
        WaitFor(wakeUp_.Fd(), POLLIN, -1);
        CloseSocket(data);
        return false;
    }
    case StepKind::IntrudeData: {
        const PlainSocket data = OpenDataConnection(step.text);
        if (data == kNoSocket) return false;
        std::string bytes;
        bool refused = ReadDataUntilClosed(data, bytes) && bytes.empty();
        CloseSocket(data);
        std::lock_guard lock(mutex_);
        intruderRefused_ = refused;
        return true;
    }
    }
    return false;
}

bool FtpScriptedServer::ReadCommand(PlainSocket control, std::string& line) {
    auto deadline = Clock::now() + std::chrono::milliseconds(stepTimeoutMs_);
    while (!TakeCommand(control, line)) {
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
bool FtpScriptedServer::ReadUnscripted(PlainSocket control) {
    for (;;) {
        // A command that arrives once steps exist is theirs.
        {
            std::lock_guard lock(mutex_);
            if (!steps_.empty()) return true;
        }
        std::string line;
        if (TakeCommand(control, line)) {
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
bool FtpScriptedServer::WaitForCommand(PlainSocket control, int timeoutMs) {
    if (TlsPending()) return true;
    return WaitFor(control, POLLIN, timeoutMs);
}

// The next complete line of the inbox, taken and recorded; false while there is none.
// FEAT is answered apart from the script, whenever it comes.
bool FtpScriptedServer::TakeCommand(PlainSocket control, std::string& line) {
    for (;;) {
        const auto end = inbox_.find("\r\n");
        if (end == std::string::npos) return false;
        line = inbox_.substr(0, end);
        inbox_.erase(0, end + 2);
        RecordCommand(line);
        if (line != "FEAT") return true;
        std::string reply;
        {
            std::lock_guard lock(mutex_);
            reply = featureReply_;
        }
        SendText(control, reply);
    }
}

// One receive on the control connection into the inbox; false once the client has gone.
bool FtpScriptedServer::ReceiveMore(PlainSocket control) {
    char buffer[4096];
    const long n = controlTls_ ? TlsRead(buffer, sizeof buffer) : ReceiveSome(control, buffer, sizeof buffer);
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

bool FtpScriptedServer::SendText(PlainSocket control, const std::string& text) {
    const std::string bytes = text + "\r\n";
    if (controlTls_) return TlsWrite(bytes);
    return SendPlain(control, bytes);
}

// Below TLS, whether or not the control connection runs it.
bool FtpScriptedServer::SendPlain(PlainSocket control, const std::string& bytes) {
    auto deadline = Clock::now() + std::chrono::milliseconds(stepTimeoutMs_);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (!WaitFor(control, POLLOUT, RemainingMs(deadline))) return false;
        const long n = SendSome(control, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool FtpScriptedServer::TrickleText(PlainSocket control, const std::string& text, int intervalMs) {
    for (char byte : text + "\r\n") {
        if (SendSome(control, &byte, 1) != 1) return false;
        WaitFor(wakeUp_.Fd(), POLLIN, intervalMs);   // a pause the fixture's end cuts short
        if (Stopping()) return false;
    }
    return true;
}

// Opens a fresh passive listener; its port as PASV writes it, "p1,p2".
int FtpScriptedServer::OpenPassiveListener() {
    passiveListener_.reset();
    return passiveListener_.emplace("scripted server", 8).Port();
}

// Accepts on the passive listener, or connects to the PORT target (from
// `fromIP` when given). Returns the socket, or -1 after a failure.
PlainSocket FtpScriptedServer::OpenDataConnection(const std::string& fromIP) {
    auto deadline = Clock::now() + std::chrono::milliseconds(stepTimeoutMs_);
    if (passiveListener_ && fromIP.empty()) {
        if (!WaitFor(passiveListener_->Fd(), POLLIN, RemainingMs(deadline))) {
            if (!Stopping()) Fail("the client opened no passive data connection");
            return kNoSocket;
        }
        const PlainSocket data = AcceptOn(passiveListener_->Fd());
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
        return kNoSocket;
    }
    const PlainSocket data = NewTcpSocket();
    if (!fromIP.empty()) {
        sockaddr_in local = AddressOf(fromIP, 0);
        bind(data, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (!StartConnect(data, ip, port) || !WaitFor(data, POLLOUT, RemainingMs(deadline)) ||
        getsockopt(data, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 || error != 0) {
        CloseSocket(data);
        if (!Stopping()) Fail("cannot connect to the PORT target " + ip + ":" + std::to_string(port));
        return kNoSocket;
    }
    SetBlocking(data, true);
    return data;
}

// Reads until the peer closes (true) or a read waits longer than the step time-out.
bool FtpScriptedServer::ReadDataUntilClosed(PlainSocket data, std::string& bytes) {
    char buffer[65536];
    for (;;) {
        if (!WaitFor(data, POLLIN, stepTimeoutMs_)) {
            if (!Stopping()) Fail("the data connection stayed open");
            return false;
        }
        const long n = ReceiveSome(data, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && LastReceiveWasReset())) return true;
        if (n < 0) return false;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}
