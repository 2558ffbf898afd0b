#pragma once
// A TIdTCPClient connected to a LoopbackPeer, with its reports recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoopbackPeer.h"
#include "connection/IdTCPClient.h"

struct StatusRecord {
    TIdComponent* sender;
    TIdStatus status;
    std::string text;
};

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
