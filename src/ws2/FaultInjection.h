#pragma once
// The library's side of the fault control (ws2_32.h, TovrenzaTestFaults).
// While no plan is armed each call pays one atomic load and nothing else.
//
// Error faults are made at the export (the call fails before the OS sees it);
// short counts and interruptions at the system layer, where the library
// itself must absorb them: the export marks its call, and the first system
// call site of that call that asks takes the mark.
//
// No standard header here: the exporting unit must not see the C library's
// socket declarations, which <atomic> brings in; the flag is read with the
// compiler's own atomic load instead.
#include "ws2/ws2_32.h"

namespace ws2faults {

extern bool armed;
inline bool Armed(int order) { return __atomic_load_n(&armed, order); }

enum class TSystemFault { None, ShortCount, Interruption };

// Counts one call of export `name` for as long as the call runs.
class TFaultPoint {
public:
    explicit TFaultPoint(const char* name) {
        if (Armed(__ATOMIC_ACQUIRE)) Decide(name);
    }
    ~TFaultPoint() {
        if (marked_) ClearMark();
    }
    TFaultPoint(const TFaultPoint&) = delete;
    TFaultPoint& operator=(const TFaultPoint&) = delete;

    // True when the call is to fail; the thread's last error holds the code.
    bool Fails() const { return fails_; }

private:
    void Decide(const char* name);
    static void ClearMark();

    bool fails_ = false;
    bool marked_ = false;
};

bool TakeMarked(TSystemFault fault);

// True once for the call that was marked for `fault`.
inline bool Take(TSystemFault fault) { return Armed(__ATOMIC_RELAXED) && TakeMarked(fault); }

void Control(const ws2::TFaultPlan* plan, ws2::TFaultReport* report);

}   // namespace ws2faults
