#pragma once
// A host name looked up on a thread of its own, so that a resolver that
// takes its time (a DNS server that does not answer: seconds per try) leaves
// the caller free to service the interface and to give up. A lookup given up
// on is left to finish alone; its result is dropped. While it runs it keeps
// the socket stack alive, as a component does.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class TIdHostLookup {
public:
    // Starts the lookup of `host` (a name ResolveToAddress would look up).
    explicit TIdHostLookup(std::string host);
    ~TIdHostLookup();
    TIdHostLookup(const TIdHostLookup&) = delete;
    TIdHostLookup& operator=(const TIdHostLookup&) = delete;

    // Waits up to `milliseconds` (0: a look); true once the lookup has ended.
    bool WaitFor(std::int32_t milliseconds);
    // After WaitFor said true: every address (HostNameToAddresses), or the
    // lookup's EIdSocketError (11001 for a name not found) raised here.
    std::vector<std::string> Addresses() const;

private:
    struct TState;
    static void LookUp(const std::string& host, TState& state);

    std::shared_ptr<TState> state_;
    std::thread thread_;
};
