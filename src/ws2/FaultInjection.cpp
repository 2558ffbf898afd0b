/*
 * Picks one library call out of those made while a plan is armed and makes it go wrong. Control
 * installs the plan and arms it; from then on each export's TFaultPoint comes through Decide,
 * which counts and traces matching calls. The nth one either fails there with the plan's error or
 * leaves a per-thread mark for TakeMarked to collect further down.
 */
#include "ws2/FaultInjection.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "ws2/PosixSockets.h"

namespace ws2faults {

bool armed = false;

namespace {

// Set only while disarmed, read only while armed.
struct TPlanInForce {
    ws2::TFaultKind kind = ws2::TFaultKind::None;
    ws2::u_int nth = 0;
    char call[32] = {};   // empty: every export
    int error = 0;
};

TPlanInForce plan;
std::atomic<ws2::u_int> counted{0};
std::atomic<ws2::u_int> delivered{0};
std::atomic<const char*> trace[ws2::FaultTraceCapacity];

thread_local TSystemFault mark = TSystemFault::None;

bool Counts(const char* name) { return plan.call[0] == '\0' || std::strcmp(plan.call, name) == 0; }

TSystemFault SystemFaultOf(ws2::TFaultKind kind) {
    switch (kind) {
    case ws2::TFaultKind::ShortCount: return TSystemFault::ShortCount;
    case ws2::TFaultKind::Interruption: return TSystemFault::Interruption;
    default: return TSystemFault::None;
    }
}

void Report(ws2::TFaultReport& report) {
    report.calls = counted.load();
    report.delivered = delivered.load();
    // Install leaves old trace entries in place; cutting at the call count hides them.
    const ws2::u_int traced = std::min<ws2::u_int>(report.calls, ws2::FaultTraceCapacity);
    for (ws2::u_int i = 0; i < ws2::FaultTraceCapacity; ++i) report.names[i] = i < traced ? trace[i].load() : nullptr;
}

void Install(const ws2::TFaultPlan& next) {
    plan = TPlanInForce{next.kind, next.nth, {}, next.error};
    if (next.call != nullptr) std::strncpy(plan.call, next.call, sizeof plan.call - 1);
    counted = 0;
    delivered = 0;
}

}   // namespace

void TFaultPoint::Decide(const char* name) {
    if (!Counts(name)) return;
    // Numbers start at 1, so a plan with nth 0 only counts and traces.
    const ws2::u_int number = counted.fetch_add(1) + 1;
    if (number <= static_cast<ws2::u_int>(ws2::FaultTraceCapacity)) trace[number - 1] = name;
    if (number != plan.nth) return;
    if (plan.kind == ws2::TFaultKind::Error) {
        ws2posix::SetLastError(plan.error);
        fails_ = true;
        ++delivered;
        return;
    }
    // Not yet delivered: that is counted only once a system call site takes the mark.
    mark = SystemFaultOf(plan.kind);
    marked_ = mark != TSystemFault::None;
}

void TFaultPoint::ClearMark() { mark = TSystemFault::None; }

bool TakeMarked(TSystemFault fault) {
    // A mark of the other kind stays for the site that asks for it.
    if (mark != fault) return false;
    mark = TSystemFault::None;
    ++delivered;
    return true;
}

void Control(const ws2::TFaultPlan* next, ws2::TFaultReport* report) {
    if (report != nullptr) Report(*report);
    // A report alone leaves the plan running; with both null the call disarms.
    if (next == nullptr && report != nullptr) return;
    __atomic_store_n(&armed, false, __ATOMIC_SEQ_CST);
    if (next == nullptr) return;
    Install(*next);
    // Pairs with the acquire load in TFaultPoint, so a thread that sees the flag sees the whole
    // plan.
    __atomic_store_n(&armed, true, __ATOMIC_RELEASE);
}

}   // namespace ws2faults
