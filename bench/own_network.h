#pragma once
// A benchmark's phases, each in a network namespace of its own: no other
// program's TIME_WAIT sockets in it, and none of the phase before. The
// program runs itself once per phase through in_own_network (beside it, from
// tests/support), which passes "--phase NAME"; each phase prints its own
// lines. Where the system allows no namespace the phases run on the
// machine's network, and a line says so.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "process_run.h"
#include "platform/FileSystem.h"

struct TPhase {
    std::string Name;
    std::function<void()> Run;
};

inline bool InOwnNetwork() { return std::getenv("TOVRENZA_PRIVATE_NETWORK") != nullptr; }

// main(): the named phase when asked for one, otherwise every phase in turn,
// each in a fresh namespace. 1 when a phase failed.
inline int RunPhases(int argc, char** argv, const std::vector<TPhase>& phases) {
    if (argc == 3 && std::string(argv[1]) == "--phase") {
        for (const TPhase& phase : phases) {
            if (phase.Name != argv[2]) continue;
            if (!InOwnNetwork()) std::printf("(%s: on the machine's own network, no namespace of its own)\n", argv[2]);
            phase.Run();
            return 0;
        }
        std::fprintf(stderr, "no phase %s\n", argv[2]);
        return 2;
    }
    int status = 0;
    for (const TPhase& phase : phases) {
        try {
            const TProcessRun run = RunProcess(ExecutableDirectory() + "/in_own_network",
                                               {"in_own_network", ExecutablePath(), "--phase", phase.Name});
            std::fputs(run.Output.c_str(), stdout);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", phase.Name.c_str(), error.what());
            status = 1;
        }
        std::fflush(stdout);
    }
    return status;
}
