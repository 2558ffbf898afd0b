#pragma once
// The threads of this process, counted by the system.
#include <cstddef>

std::size_t ThreadCount();
