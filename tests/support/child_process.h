#pragma once
// Waiting for a server a test started, and stopping it.
#include <sys/types.h>

#include <chrono>
#include <functional>

enum class ChildStart { Ready, Ended, Late };

// Checks `ready` until it holds, every 20 ms and at once when the child ends,
// for at most `deadline`. Ended: the child ended first, and is reaped. Late:
// the deadline passed, the child still runs.
ChildStart AwaitChildReady(pid_t pid, std::chrono::milliseconds deadline, const std::function<bool()>& ready);

// Sends SIGTERM, gives the child up to 5 s to end, then SIGKILL; reaps it
// either way. With `wholeGroup` the child leads a process group of its own:
// the signals go to the group, and whatever is left in it is killed once the
// child has ended.
void StopChildProcess(pid_t pid, bool wholeGroup);
