#pragma once
// A busy machine's ports in a network namespace of the test's own: the
// ephemeral range narrowed, and every port of it held by a TIME_WAIT socket
// toward a peer nobody else talks to, as other programs' closed connections
// hold them. A connect that lets the system pick its port still gets one
// (toward any other peer a TIME_WAIT port may be reused); a bind to port 0
// gets none. Linux only.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/ftp_real_server.h"
#include "support/loopback.h"

class BusyEphemeralPorts {
public:
    // True in a namespace of the test's own (tests/support/in_own_network.cpp),
    // the only place where the range may be changed.
    static bool Possible();

    // The range becomes [first, first + count - 1] and fills; throws
    // std::runtime_error when it cannot. The range (and the reuse of
    // TIME_WAIT ports on loopback, off meanwhile) is restored afterwards.
    BusyEphemeralPorts(int first, int count);
    ~BusyEphemeralPorts();
    BusyEphemeralPorts(const BusyEphemeralPorts&) = delete;
    BusyEphemeralPorts& operator=(const BusyEphemeralPorts&) = delete;

    int Held() const { return held_; }   // TIME_WAIT sockets made
    // Whether a bind to port 0 still finds a free port (it should not).
    static bool BindToAnyPortSucceeds();

private:
    void Restore();

    std::string earlierRange_;
    std::string earlierReuse_;
    // Listening before the range narrows, and as long as its TIME_WAITs
    // count: its port may lie in the range.
    LoopbackListener peer_;
    int held_ = 0;
};

// A test of `Fixture` on busy ports: a pyftpdlib server listening before
// the range [40000, 40999] fills, its passive ports below it (as another
// machine's would be). Skips outside a namespace of the test's own.
template <typename Fixture>
class BusyPortsTest : public Fixture {
protected:
    void SetUp() override {
        if (!BusyEphemeralPorts::Possible()) GTEST_SKIP() << "no network namespace of our own";
        Fixture::SetUp();
        busy = std::make_unique<BusyEphemeralPorts>(40000, 1000);
        ASSERT_FALSE(BusyEphemeralPorts::BindToAnyPortSucceeds()) << busy->Held() << " ports held";
    }

    static FtpRealServerOptions BesideTheRange() {
        FtpRealServerOptions options;
        options.passivePort = 21000;
        options.passivePorts = 200;
        return options;
    }

    FtpRealServer server{BesideTheRange()};
    std::unique_ptr<BusyEphemeralPorts> busy;
};
