#include "app/win32window/MessagePump.h"

void TWin32MessagePump::ProcessAllPending() {
    while (ProcessOne()) {
    }
}

bool TWin32MessagePump::MessagePending() {
    MSG message;
    return PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) != 0;
}

void TWin32MessagePump::ProcessOneMessage() { ProcessOne(); }

bool TWin32MessagePump::ProcessOne() {
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return false;
    if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));   // the loop's, not a wait's
        return false;
    }
    Dispatch(message);
    return true;
}

int TWin32MessagePump::Run() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(message);
    return static_cast<int>(message.wParam);
}

void TWin32MessagePump::Dispatch(MSG& message) {
    if (IsWindow(dialog_) && IsDialogMessageW(dialog_, &message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}
