#pragma once
// Values shared by every network layer.
#include <cstdint>

// Time-out arguments in milliseconds.
inline constexpr std::int32_t InfiniteWait = -2;   // no limit
inline constexpr std::int32_t DefaultWait = -1;    // the caller's default
