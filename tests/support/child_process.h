#pragma once
// Waiting for a server a test started, and stopping it; running a program to
// its end.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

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

// Null-terminated pointers into `strings`, as exec takes them.
std::vector<char*> ExecList(std::vector<std::string>& strings);

// The test's environment with `overrides` ("NAME=value" each) laid over it.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides);

// A child process started with `argv` (argv[0] a full path) and the test's
// environment with `environment` ("NAME=value" each) laid over it; none of
// the test's descriptors but the ones given (-1: /dev/null). Leads a process
// group of its own and gets SIGTERM when the test process dies.
pid_t StartChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                        int input = -1, int output = -1, int errors = -1);

struct ProgramRun {
    int status = -1;      // the exit status; -1 when killed (by a signal or the deadline)
    std::string output;   // standard output and error, interleaved
};

// Runs the program to its end with `input` on its standard input; killed
// when it outlives `deadline`.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                      const std::string& input = "", std::chrono::milliseconds deadline = std::chrono::seconds(30));
