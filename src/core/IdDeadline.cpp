#include "core/IdDeadline.h"

#include <algorithm>
#include <limits>

#include "core/IdGlobal.h"

TIdDeadline TIdDeadline::After(std::int32_t limit) {
    TIdDeadline deadline;
    if (limit >= 0) deadline.end_ = Clock::now() + std::chrono::milliseconds(limit);
    return deadline;
}

bool TIdDeadline::Passed() const { return end_ && Clock::now() >= *end_; }

// Rounded up, so that a wait of what is left never ends before the deadline.
std::int32_t TIdDeadline::Remaining() const {
    if (!end_) return InfiniteWait;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*end_ - Clock::now()).count();
    return static_cast<std::int32_t>(std::clamp<long long>(left, 0, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t TIdDeadline::Bounded(std::int32_t slice) const { return end_ ? std::min(slice, Remaining()) : slice; }
