#pragma once
// Windows only: a window's dots per inch and what depends on them. The
// per-monitor calls exist from Windows 10 (1607) on; before it every window
// has the system's DPI, which these then give.
#include <windows.h>

#include "app/win32window/FormLayout.h"

UINT WindowDpi(HWND window);
// What a frame of `style` and `extendedStyle` adds around a client area at `dpi`.
TFrame FrameAt(DWORD style, DWORD extendedStyle, UINT dpi);
int SystemMetricAt(int index, UINT dpi);
