#pragma once
// Keeps the user interface serviced while network calls block the main
// thread. Waiting code calls KeepInterfaceAlive; it does nothing unless an
// anti-freeze is registered and active and the caller is the main thread.
#include <cstdint>

#include "core/IdComponent.h"

// The user-interface toolkit's message loop, installed by the application
// (core never sees the toolkit).
struct TMessagePump {
    virtual ~TMessagePump() = default;
    virtual void ProcessAllPending() = 0;   // until the queue is empty
    virtual bool MessagePending() = 0;      // without removing it
    virtual void ProcessOneMessage() = 0;
};

// Installs the pump (not owned; nullptr removes it).
void InstallMessagePump(TMessagePump* pump);

class TIdAntiFreezeBase : public TIdBaseComponent {
public:
    // Becomes the registered anti-freeze, replacing any earlier one.
    explicit TIdAntiFreezeBase(TComponent* owner);
    // Clears the registration, whichever anti-freeze it held.
    ~TIdAntiFreezeBase() override;

    bool Active = true;
    bool ApplicationHasPriority = true;   // false: at most one message per pump
    std::int32_t IdleTimeOut = 250;       // ms; the slice of the network waits
    bool OnlyWhenIdle = true;             // pump only when the wait was idle

    virtual void PumpMessages() = 0;
};

class TIdAntiFreeze : public TIdAntiFreezeBase {
public:
    using TIdAntiFreezeBase::TIdAntiFreezeBase;
    // Through the installed pump: everything pending, or with
    // ApplicationHasPriority false at most one message, never waiting.
    void PumpMessages() override;
};

TIdAntiFreezeBase* CurrentAntiFreeze();
// A registered, active anti-freeze and the main thread.
bool ShouldPumpMessages();
// idle: the wait ended with nothing happening; override_ pumps regardless of
// OnlyWhenIdle.
void KeepInterfaceAlive(bool idle, bool override_);
// The slice of every wait that keeps the interface serviced (socket
// readability, the connect's polling, the listener's accept, sends, the SOCKS
// handshake): the registered anti-freeze's IdleTimeOut, raised to 1 ms when
// it is below 1, since a slice of 0 would never use up a finite wait and a
// negative one would mean no limit. Asked only while ShouldPumpMessages().
std::int32_t IdleSlice();
