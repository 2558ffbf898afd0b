#pragma once
// A scripted SOCKS proxy on 127.0.0.1 (port 0) that only records and replies;
// it never connects anywhere. It accepts one client and plays its script:
//
//   SocksScriptedPeer proxy({SocksStep::Expect(3), SocksStep::Send("\x05\x00", 2),
//                            SocksStep::Expect(16), SocksStep::Send(reply)});
//
// After the script it reads until the client closes, so Received() holds every
// byte the client sent. Every wait has a deadline; a step that runs out of
// time ends the script and is reported by Failure().
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"

struct SocksStep {
    enum Kind { ExpectBytes, SendBytes, SendBytewise, CloseNow };
    Kind kind;
    std::string bytes;
    std::size_t count = 0;

    static SocksStep Expect(std::size_t count) { return {ExpectBytes, {}, count}; }
    static SocksStep Send(std::string bytes) { return {SendBytes, std::move(bytes), 0}; }
    static SocksStep Send(const char* bytes, std::size_t size) { return Send(std::string(bytes, size)); }
    // One byte per segment with a short pause, so the client sees short receives.
    static SocksStep SendInPieces(std::string bytes) { return {SendBytewise, std::move(bytes), 0}; }
    static SocksStep Close() { return {CloseNow, {}, 0}; }
};

class SocksScriptedPeer {
public:
    explicit SocksScriptedPeer(std::vector<SocksStep> script, int stepTimeoutMs = 10000);
    ~SocksScriptedPeer();
    SocksScriptedPeer(const SocksScriptedPeer&) = delete;
    SocksScriptedPeer& operator=(const SocksScriptedPeer&) = delete;

    int Port() const { return listener_.Port(); }
    // Waits until the client is gone (or the script failed); false at the deadline.
    bool WaitUntilDone(int timeoutMs = 10000);
    std::string Received();
    std::string Failure();

private:
    void Run();
    bool Play(PlainSocket client, const SocksStep& step);
    bool ReadExpected(PlainSocket client, std::size_t count);
    bool SendBytewise(PlainSocket client, const std::string& bytes);
    bool ReadSome(PlainSocket client, std::string& into, bool& closed);
    void Fail(std::string why);

    std::vector<SocksStep> script_;
    int stepTimeoutMs_;
    LoopbackListener listener_{"scripted SOCKS peer", 1};
    WakeUp wakeUp_;   // the destructor ends every wait
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string received_;
    std::string failure_;
    bool done_ = false;
    std::thread thread_;
};
