#pragma once
// The moment by which a wait made of several steps (slices, one receive after
// another, a connect and then its proxy handshake) must be over: each step
// waits only what is left, so that together the steps keep the one limit.
#include <chrono>
#include <cstdint>
#include <optional>

class TIdDeadline {
public:
    // No limit.
    TIdDeadline() = default;
    // `limit` ms from now (0: now); a negative limit (DefaultWait,
    // InfiniteWait) is no limit.
    static TIdDeadline After(std::int32_t limit);

    // Never true without a limit.
    bool Passed() const;
    // What is left, in ms rounded up: 0 exactly once Passed; InfiniteWait
    // without a limit.
    std::int32_t Remaining() const;
    // `slice`, or what is left when that is less.
    std::int32_t Bounded(std::int32_t slice) const;

private:
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> end_;
};
