/*
 * Plays a fixed list of steps against one client on a thread of its own and records the bytes it
 * receives. Run accepts the client, hands the steps to Play in order and, if the connection is
 * still open after the last, reads on until the client closes or a read fails. received_, failure_
 * and done_ pass between the threads under mutex_.
 */
#include "support/socks_scripted_peer.h"

#include "support/plain_sockets.h"

#include <chrono>

SocksScriptedPeer::SocksScriptedPeer(std::vector<SocksStep> script, int stepTimeoutMs)
    : script_(std::move(script)),
      stepTimeoutMs_(stepTimeoutMs),
      thread_([this] { Run(); }) {}

SocksScriptedPeer::~SocksScriptedPeer() {
    wakeUp_.Fire();
    thread_.join();
}

bool SocksScriptedPeer::WaitUntilDone(int timeoutMs) {
    std::unique_lock lock(mutex_);
    // The predicate also covers a peer that finished before this call; false means it was still
    // running at the timeout.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return done_; });
}

std::string SocksScriptedPeer::Received() {
    std::lock_guard lock(mutex_);
    return received_;
}

std::string SocksScriptedPeer::Failure() {
    std::lock_guard lock(mutex_);
    return failure_;
}

void SocksScriptedPeer::Fail(std::string why) {
    std::lock_guard lock(mutex_);
    // The first failure is kept, so its consequences do not hide the cause.
    if (failure_.empty()) failure_ = std::move(why);
}

void SocksScriptedPeer::Run() {
    PlainSocket client = kNoSocket;
    if (!AwaitReadable(listener_.Fd(), wakeUp_, stepTimeoutMs_) || (client = AcceptOn(listener_.Fd())) == kNoSocket) {
        Fail("no client connected");
    } else {
        const int on = 1;
        // Without this, the single bytes of SendBytewise could be merged into larger segments.
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        bool open = true;
        // A false result also clears `open`, which skips the recording loop below.
        for (const SocksStep& step : script_)
            if (!(open = Play(client, step))) break;
        // Record whatever else the client sends, until it closes.
        for (bool closed = false; open && !closed;) {
            std::string ignored;
            if (!ReadSome(client, ignored, closed)) break;
        }
        CloseSocket(client);
    }
    // Reached after a failure too, so a waiting test need not sit out its timeout.
    std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_all();
}

// False when the script cannot go on (closed, failed, or ended by the step).
bool SocksScriptedPeer::Play(PlainSocket client, const SocksStep& step) {
    switch (step.kind) {
    case SocksStep::ExpectBytes: return ReadExpected(client, step.count);
    case SocksStep::SendBytes:
        return SendSome(client, step.bytes.data(), step.bytes.size()) == static_cast<long>(step.bytes.size());
    case SocksStep::SendBytewise: return SendBytewise(client, step.bytes);
    case SocksStep::CloseNow: return false;
    }
    return false;
}

bool SocksScriptedPeer::ReadExpected(PlainSocket client, std::size_t count) {
    std::string got;
    bool closed = false;
    // One receive may bring more than was asked for: with 3 bytes expected and 5 arriving, the
    // step passes, and the 2 extra stay in received_ but do not count towards the next step.
    while (got.size() < count) {
        if (!ReadSome(client, got, closed)) return false;
        if (closed) {
            Fail("client closed after " + std::to_string(got.size()) + " of " + std::to_string(count) +
                 " expected bytes");
            return false;
        }
    }
    return true;
}

bool SocksScriptedPeer::SendBytewise(PlainSocket client, const std::string& bytes) {
    for (char byte : bytes) {
        if (SendSome(client, &byte, 1) != 1) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// One receive within the step's deadline, appended to `into` and to the record.
bool SocksScriptedPeer::ReadSome(PlainSocket client, std::string& into, bool& closed) {
    if (!AwaitReadable(client, wakeUp_, stepTimeoutMs_)) {
        Fail("timed out waiting for the client");
        return false;
    }
    char buffer[4096];
    const long got = ReceiveSome(client, buffer, sizeof buffer);
    if (got < 0) {
        Fail("receive failed");
        return false;
    }
    // Zero bytes means the client closed in an orderly way; the appends then add nothing.
    closed = got == 0;
    into.append(buffer, static_cast<std::size_t>(got));
    std::lock_guard lock(mutex_);
    received_.append(buffer, static_cast<std::size_t>(got));
    return true;
}
