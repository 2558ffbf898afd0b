#pragma once
// A TIdTCPClient connected to a LoopbackPeer, with its reports recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "LoopbackPeer.h"
#include "connection/IdTCPClient.h"
#include "core/IdAntiFreeze.h"

struct StatusRecord {
    TIdComponent* sender;
    TIdStatus status;
    std::string text;
};

// An active anti-freeze on this (the main) thread that counts its pumps and
// runs OnPump, as interface code would, at each.
struct CountingAntiFreeze : TIdAntiFreezeBase {
    CountingAntiFreeze() : TIdAntiFreezeBase(nullptr) {}
    void PumpMessages() override {
        ++pumps;
        if (OnPump) OnPump();
    }
    int pumps = 0;
    std::function<void()> OnPump;
};

inline long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

class ConnectedClient : public ::testing::Test {
protected:
    void SetUp() override {
        client.SetHost("127.0.0.1");
        client.SetPort(peer.Port());
        client.ReadTimeout = LoopbackPeer::DeadlineMs;   // a silent peer fails the test
        client.OnStatus = [this](TIdComponent& sender, TIdStatus status, const std::string& text) {
            statuses.push_back({&sender, status, text});
        };
        client.OnDisconnected = [this](TComponent&) { ++disconnects; };
        client.OpenConnection();
        ASSERT_TRUE(peer.Accept());
        statuses.clear();
    }

    int Count(TIdStatus status) const {
        int count = 0;
        for (const StatusRecord& record : statuses) count += record.status == status;
        return count;
    }

    LoopbackPeer peer;
    TIdTCPClient client{nullptr};
    std::vector<StatusRecord> statuses;
    int disconnects = 0;
};
