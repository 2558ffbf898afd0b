#include "app/win32window/Dpi.h"

namespace {

using TGetDpiForWindow = UINT(WINAPI*)(HWND);
using TAdjustWindowRectExForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using TGetSystemMetricsForDpi = int(WINAPI*)(int, UINT);

template <typename TFunction>
TFunction User32Function(const char* name) {
    return reinterpret_cast<TFunction>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

UINT SystemDpi() {
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return static_cast<UINT>(dpi);
}

}   // namespace

UINT WindowDpi(HWND window) {
    static const auto getDpiForWindow = User32Function<TGetDpiForWindow>("GetDpiForWindow");
    return getDpiForWindow != nullptr ? getDpiForWindow(window) : SystemDpi();
}

TFrame FrameAt(DWORD style, DWORD extendedStyle, UINT dpi) {
    static const auto adjust = User32Function<TAdjustWindowRectExForDpi>("AdjustWindowRectExForDpi");
    RECT box{0, 0, 0, 0};
    if (adjust != nullptr)
        adjust(&box, style, FALSE, extendedStyle, dpi);
    else
        AdjustWindowRectEx(&box, style, FALSE, extendedStyle);
    return {box.right - box.left, box.bottom - box.top};
}

int SystemMetricAt(int index, UINT dpi) {
    static const auto metric = User32Function<TGetSystemMetricsForDpi>("GetSystemMetricsForDpi");
    return metric != nullptr ? metric(index, dpi) : GetSystemMetrics(index);
}
