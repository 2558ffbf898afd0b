#include "app/win32window/TaskBox.h"

#include <algorithm>
#include <commctrl.h>

#include "platform/WideText.h"

namespace {

const std::wstring Title = WideFromUtf8(MessageTitle);

const wchar_t* IconOf(TBoxIcon icon) {
    switch (icon) {
    case TBoxIcon::Information: return TD_INFORMATION_ICON;
    case TBoxIcon::Warning: return TD_WARNING_ICON;
    case TBoxIcon::Critical: return TD_ERROR_ICON;
    }
    return TD_INFORMATION_ICON;
}

// Centred on the form, within its screen's work area (wine places a task
// dialog at its owner's corner).
HRESULT CALLBACK CentreOnOwner(HWND box, UINT notification, WPARAM, LPARAM, LONG_PTR owner) {
    if (notification != TDN_CREATED || owner == 0) return S_OK;
    RECT around{}, own{};
    GetWindowRect(reinterpret_cast<HWND>(owner), &around);
    GetWindowRect(box, &own);
    MONITORINFO screen{};
    screen.cbSize = sizeof screen;
    GetMonitorInfoW(MonitorFromWindow(reinterpret_cast<HWND>(owner), MONITOR_DEFAULTTONEAREST), &screen);
    const LONG width = own.right - own.left, height = own.bottom - own.top;
    const LONG left = std::clamp((around.left + around.right - width) / 2, screen.rcWork.left,
                                 std::max(screen.rcWork.left, screen.rcWork.right - width));
    const LONG top = std::clamp((around.top + around.bottom - height) / 2, screen.rcWork.top,
                                std::max(screen.rcWork.top, screen.rcWork.bottom - height));
    SetWindowPos(box, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

TASKDIALOGCONFIG BoxConfig(HWND owner, const std::wstring& text) {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pfCallback = CentreOnOwner;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(owner);
    config.pszWindowTitle = Title.c_str();
    config.pszContent = text.c_str();
    return config;
}

// A task dialog that cannot be made (out of resources) falls back to a
// message box, whose buttons are the system's: the message is never lost.
int Run(const TASKDIALOGCONFIG& config, UINT fallbackStyle) {
    int pressed = IDCANCEL;
    if (SUCCEEDED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) return pressed;
    return MessageBoxW(config.hwndParent, config.pszContent, config.pszWindowTitle, fallbackStyle);
}

UINT MessageBoxIcon(TBoxIcon icon) {
    switch (icon) {
    case TBoxIcon::Information: return MB_ICONINFORMATION;
    case TBoxIcon::Warning: return MB_ICONWARNING;
    case TBoxIcon::Critical: return MB_ICONERROR;
    }
    return MB_ICONINFORMATION;
}

}   // namespace

void ShowTaskBox(HWND owner, TBoxIcon icon, const std::wstring& message) {
    const TASKDIALOG_BUTTON buttons[] = {{IDOK, L"确定"}};
    TASKDIALOGCONFIG config = BoxConfig(owner, message);
    config.pszMainIcon = IconOf(icon);
    config.pButtons = buttons;
    config.cButtons = 1;
    config.nDefaultButton = IDOK;
    Run(config, MB_OK | MessageBoxIcon(icon));
}

bool AskTaskBox(HWND owner, const std::wstring& question) {
    const TASKDIALOG_BUTTON buttons[] = {{IDYES, L"是"}, {IDNO, L"否"}};
    TASKDIALOGCONFIG config = BoxConfig(owner, question);
    config.dwFlags |= TDF_USE_HICON_MAIN;
    config.hMainIcon = LoadIconW(nullptr, IDI_QUESTION);
    config.pButtons = buttons;
    config.cButtons = 2;
    config.nDefaultButton = IDNO;
    return Run(config, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}
