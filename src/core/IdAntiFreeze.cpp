#include "core/IdAntiFreeze.h"

#include <algorithm>
#include <atomic>

#include "core/TextHelpers.h"

namespace {

// Set and cleared on the main thread; read by waits on any thread.
std::atomic<TIdAntiFreezeBase*> Registered{nullptr};
std::atomic<TMessagePump*> Pump{nullptr};

}   // namespace

void InstallMessagePump(TMessagePump* pump) { Pump.store(pump); }

TIdAntiFreezeBase::TIdAntiFreezeBase(TComponent* owner) : TIdBaseComponent(owner) { Registered.store(this); }

TIdAntiFreezeBase::~TIdAntiFreezeBase() { Registered.store(nullptr); }

void TIdAntiFreeze::PumpMessages() {
    TMessagePump* pump = Pump.load();
    if (!pump) return;
    if (ApplicationHasPriority)
        pump->ProcessAllPending();
    else if (pump->MessagePending())
        pump->ProcessOneMessage();
}

TIdAntiFreezeBase* CurrentAntiFreeze() { return Registered.load(); }

bool ShouldPumpMessages() {
    // The thread test comes first so that no other thread reads Active.
    if (!IsMainThread()) return false;
    TIdAntiFreezeBase* antiFreeze = CurrentAntiFreeze();
    return antiFreeze && antiFreeze->Active;
}

void KeepInterfaceAlive(bool idle, bool override_) {
    if (!ShouldPumpMessages()) return;
    TIdAntiFreezeBase* antiFreeze = CurrentAntiFreeze();
    if (idle || !antiFreeze->OnlyWhenIdle || override_) antiFreeze->PumpMessages();
}

std::int32_t IdleSlice() { return std::max<std::int32_t>(CurrentAntiFreeze()->IdleTimeOut, 1); }
