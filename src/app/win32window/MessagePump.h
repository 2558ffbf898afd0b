#pragma once
// Windows only: the thread's message queue, for the message loop and for the
// anti-freeze inside network waits. Every message goes through the dialog
// manager of the window it belongs to first, so that Tab, Return and Esc
// work inside a wait as outside one.
#include <windows.h>

#include "core/IdAntiFreeze.h"

class TWin32MessagePump final : public TMessagePump {
public:
    // `dialog`: the window whose keys the dialog manager handles (not owned).
    explicit TWin32MessagePump(HWND dialog) : dialog_(dialog) {}

    // Everything pending, over PeekMessage, returning at once when nothing
    // is left. A WM_QUIT met on the way is posted again for the loop.
    void ProcessAllPending() override;
    bool MessagePending() override;
    void ProcessOneMessage() override;

    // The message loop: until WM_QUIT; its exit code.
    int Run();

private:
    bool ProcessOne();   // false when nothing was pending
    void Dispatch(MSG& message);

    HWND dialog_;
};
