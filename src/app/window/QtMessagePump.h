#pragma once
// The anti-freeze's access to Qt's event processing; installed by main().
#include "core/IdAntiFreeze.h"

class TQtMessagePump final : public TMessagePump {
public:
    // Everything pending, returning at once when nothing is left. A queue that
    // never empties (a zero-interval timer) is cut off after a short while so
    // the network wait goes on.
    void ProcessAllPending() override;
    // Qt cannot look at its queue without dispatching it, so this reports true
    // and ProcessOneMessage does one dispatch round that never waits.
    bool MessagePending() override;
    void ProcessOneMessage() override;
};
