#pragma once
// Stopping a server a test started.
#include <sys/types.h>

// Sends SIGTERM, gives the child up to 5 s to end, then SIGKILL; reaps it
// either way. With `wholeGroup` the child leads a process group of its own:
// the signals go to the group, and whatever is left in it is killed once the
// child has ended.
void StopChildProcess(pid_t pid, bool wholeGroup);
