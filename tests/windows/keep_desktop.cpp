// Holds wine's desktop open for the Windows stage (scripts/windows starts it
// before the tests, its output nowhere): a desktop whose last program ends
// is closed, and the test program that opens it again hands its output to
// the desktop's new process, which keeps the test's pipe open until the
// test's time limit. An invisible window of its own, then waits for ever.
#include <windows.h>

int main() {
    CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}
