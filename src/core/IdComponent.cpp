/*
 * Counts the live network components and runs the registered hooks that create and destroy the
 * socket stack when the count leaves zero and when it returns there. StackLock guards the count
 * and both hooks. Status and work reports use the component's own state and do not take that lock.
 */
#include "core/IdComponent.h"

#include <mutex>

namespace {

// Constant-initialised, so the socket layer may register during its own
// static initialisation, whatever the order.
std::mutex StackLock;
std::int32_t ComponentCount = 0;
// Null until registered; the constructor and destructor test for that before calling.
void (*CreateSocketStack)() = nullptr;
void (*DestroySocketStack)() = nullptr;

}   // namespace

std::int32_t NetworkComponentCount() {
    std::lock_guard lock(StackLock);
    return ComponentCount;
}

void RegisterSocketStackLifetime(void (*create)(), void (*destroy)()) {
    std::lock_guard lock(StackLock);
    CreateSocketStack = create;
    DestroySocketStack = destroy;
}

TIdComponent::TIdComponent(TComponent* owner) : TIdBaseComponent(owner) {
    std::lock_guard lock(StackLock);
    // The hook runs with StackLock held, so a component being built on another thread waits until
    // the stack exists. The mutex is not recursive, so a hook must not create a component or ask
    // for the count.
    if (++ComponentCount == 1 && CreateSocketStack) {
        try {
            CreateSocketStack();
        } catch (...) {
            // A constructor that throws gets no destructor call, so the count is taken back here.
            // Left at 1, it would make the next component number 2, and no stack would be created.
            --ComponentCount;
            throw;
        }
    }
}

TIdComponent::~TIdComponent() {
    // Owned network components must leave the count before their owner.
    DestroyOwnedComponents();
    // Locked only now, because the owned components' destructors take the same mutex.
    std::lock_guard lock(StackLock);
    if (--ComponentCount == 0 && DestroySocketStack) DestroySocketStack();
}

void TIdComponent::ReportStatus(TIdStatus status) {
    if (!OnStatus) return;
    OnStatus(*this, status, Format(StatusTexts[status], {std::string_view()}));
}

void TIdComponent::ReportStatus(TIdStatus status, std::initializer_list<FormatArg> arguments) {
    if (!OnStatus) return;
    OnStatus(*this, status, Format(StatusTexts[status], arguments));
}

void TIdComponent::BeginWorkPhase(TWorkMode mode, std::int64_t size) {
    TWorkState& state = WorkState[mode];
    if (++state.NestingLevel != 1) return;
    state.PhaseSize = size;
    state.CountSoFar = 0;
    if (OnWorkBegin) OnWorkBegin(*this, mode, size);
}

void TIdComponent::ReportWork(TWorkMode mode, std::int64_t count) {
    TWorkState& state = WorkState[mode];
    if (state.NestingLevel <= 0) return;
    // Reports of 100 and then 50 give OnWork 100 and then 150.
    state.CountSoFar += count;
    if (OnWork) OnWork(*this, mode, state.CountSoFar);
}

void TIdComponent::EndWorkPhase(TWorkMode mode) {
    TWorkState& state = WorkState[mode];
    // The event fires before the level drops, so work reported from inside OnWorkEnd still counts.
    if (state.NestingLevel == 1 && OnWorkEnd) OnWorkEnd(*this, mode);
    --state.NestingLevel;
}
