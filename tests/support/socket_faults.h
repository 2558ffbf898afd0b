#pragma once
// The socket library's fault control, as tests reach it: the library beside
// the executable (the one the program loads), its TovrenzaTestFaults entry.
// Holding it keeps the library loaded, so a plan outlives the program's own
// unloading and reloading of it. The destructor switches faults off.
// Include it before any system socket header (ws2_32.h says why).
#include <string>
#include <vector>

#include "ws2/ws2_32.h"

class SocketFaults {
public:
    SocketFaults();
    ~SocketFaults();
    SocketFaults(const SocketFaults&) = delete;
    SocketFaults& operator=(const SocketFaults&) = delete;

    // Counting starts afresh; the plan's fault waits for its call.
    void Arm(const ws2::TFaultPlan& plan);
    // What the plan in force has counted and made so far.
    ws2::TFaultReport Report() const;
    // The same, and faults and counting end.
    ws2::TFaultReport Disarm();

    static ws2::TFaultPlan CountOnly() { return {}; }
    static ws2::TFaultPlan Failing(unsigned nth, int error, const char* call = nullptr) {
        return {ws2::TFaultKind::Error, nth, call, error};
    }
    static ws2::TFaultPlan Of(ws2::TFaultKind kind, unsigned nth, const char* call = nullptr) {
        return {kind, nth, call, 0};
    }
    // The counted calls' names in order, as far as the report traced them.
    static std::vector<std::string> Names(const ws2::TFaultReport& report);

private:
    void* handle_;
    ws2::TTovrenzaTestFaultsProc control_;
};
