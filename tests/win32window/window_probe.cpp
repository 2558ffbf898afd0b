// Reads the running entry window of another process for the tests of
// tests/windows/entry_window.py, as an operator would see it. Output UTF-8.
//   window_probe layout DPI    every control where the layout puts it at DPI
//                              fitted to the screen; exit 1 naming each miss
//                              (the DPI of another process's window is not
//                              to be had under wine: the test says which it set)
//   window_probe text ID       a control's text (FormLayout.h's ids)
//   window_probe focus         the id of the control with the keyboard focus
//   window_probe shown ID      whether the control is on screen: visible, and
//                              within the scrolling part's view when in it
//   window_probe box           the open box titled 系统提示: "text: ..." lines,
//                              then "button: ..." (", default" on the default one);
//                              exit 1 when there is none
//   window_probe press TEXT    presses the open box's button TEXT
//   window_probe close         what the window's close button does (WM_CLOSE)
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
#include <windows.h>
#include <shellapi.h>

#include "app/form/FormView.h"
#include "app/win32window/Dpi.h"
#include "app/win32window/FormLayout.h"
#include "platform/WideText.h"

namespace {

// The longest wait, in milliseconds, for one window to hand over its text.
constexpr UINT ReplyMs = 2000;

void Print(const std::string& line) {
    // Written as raw bytes in one call, past the C runtime's text mode, so the UTF-8 stays as it
    // is and the line ends in a bare line feed.
    const std::string bytes = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The reason goes to standard output like any other answer; the returned 1 is meant as the
// process's exit code.
int Fail(const std::string& why) {
    Print(why);
    return 1;
}

// Asked of the window's own thread: an edit box of another process keeps its text there.
std::string TextOf(HWND window) {
    // Room for 4095 characters and the terminator; longer text is cut.
    wchar_t text[4096] = {};
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, ReplyMs, &length);
    // WM_GETTEXT returns the count without the terminator, so exactly the characters copied are
    // converted.
    return Utf8FromWide(std::wstring(text, length), "text");
}

HWND Form() { return FindWindowW(L"TovrenzaForm", WideFromUtf8(FormCaption).c_str()); }
HWND Fields(HWND form) { return FindWindowExW(form, nullptr, L"TovrenzaFields", nullptr); }

// GetDlgItem searches direct children only, so a control that is not the form's own is looked for
// in the scrolling part. Null when neither has it.
HWND ControlOf(HWND form, int id) {
    if (const HWND direct = GetDlgItem(form, id)) return direct;
    return GetDlgItem(Fields(form), id);
}

RECT ClientBox(HWND form, HWND control) {
    RECT box{};
    GetWindowRect(control, &box);
    // The rectangle is passed as its two corner points, turned from screen into the form's client
    // coordinates.
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&box), 2);
    return box;
}

std::string BoxText(const RECT& box) {
    return std::to_string(box.left) + "," + std::to_string(box.top) + " " + std::to_string(box.right - box.left) + "x" +
           std::to_string(box.bottom - box.top);
}

RECT WorkArea(HWND form) {
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is set first.
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(form, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

// Works out the expected geometry with FitForm and compares the real window with it. Misses are
// gathered, not returned at the first, so one run reports them all.
int Layout(HWND form, UINT dpi) {
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(form, GWL_STYLE));
    const auto extended = static_cast<DWORD>(GetWindowLongPtrW(form, GWL_EXSTYLE));
    const RECT work = WorkArea(form);
    const TFormFit fit = FitForm(static_cast<int>(dpi), work.right - work.left, work.bottom - work.top,
                                 FrameAt(style, extended, dpi), SystemMetricAt(SM_CXVSCROLL, dpi));
    std::vector<std::string> misses;
    RECT client{};
    GetClientRect(form, &client);
    // A client rectangle starts at 0,0, so right and bottom are its width and height.
    if (client.right != fit.ClientWidth || client.bottom != fit.ClientHeight)
        misses.push_back("client area " + BoxText(client) + ", not " + std::to_string(fit.ClientWidth) + "x" +
                         std::to_string(fit.ClientHeight));
    if ((style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) != 0 || (style & WS_SYSMENU) == 0)
        misses.push_back("not a dialog frame with only a close button");
    RECT outer{};
    GetWindowRect(form, &outer);
    const long left = (work.left + work.right - (outer.right - outer.left)) / 2;
    // A window taller than the work area stays at its top edge: 270 pixels in a work area of 200
    // would give -35, and becomes 0.
    const long top = std::max<long>(work.top, (work.top + work.bottom - (outer.bottom - outer.top)) / 2);
    // One pixel either way is allowed, since halving an odd difference can round differently.
    if (std::labs(outer.left - left) > 1 || std::labs(outer.top - top) > 1)
        misses.push_back("not centred on the work area: at " + BoxText(outer));
    const int scroll = GetScrollPos(Fields(form), SB_VERT);
    // How far the strip moves up when the fields get less than their full height. With a strip top
    // of 586 at 144 DPI and fields 810 high, that is 879 - 810 = 69.
    const int stripShift = Scaled(StripTop, fit.Dpi) - fit.FieldsHeight;
    for (const TControlSpec& control : FormControls()) {
        const HWND made = ControlOf(form, control.Id);
        if (made == nullptr) {
            misses.push_back("control " + std::to_string(control.Id) + " is missing");
            continue;
        }
        // Controls above StripTop move with the scroll position; the strip's controls move by the
        // fixed shift, wherever the fields are scrolled to.
        const int shift = control.Box.Top < StripTop ? scroll : stripShift;
        // Left and width are scaled apart and then added, which can differ by a pixel from scaling
        // the right edge: 19 and 19 at 144 DPI give 29 + 29 = 58, while 38 gives 57. The
        // comparison below allows no such difference.
        const RECT expected{Scaled(control.Box.Left, fit.Dpi), Scaled(control.Box.Top, fit.Dpi) - shift,
                            Scaled(control.Box.Left, fit.Dpi) + Scaled(control.Box.Width, fit.Dpi),
                            Scaled(control.Box.Top, fit.Dpi) - shift + Scaled(control.Box.Height, fit.Dpi)};
        const RECT actual = ClientBox(form, made);
        if (!EqualRect(&expected, &actual))
            misses.push_back("control " + std::to_string(control.Id) + " at " + BoxText(actual) + ", not " +
                             BoxText(expected));
        // IsWindowVisible also needs every parent to be visible, but still says yes for a control
        // scrolled out of view.
        if ((IsWindowVisible(made) != FALSE) != control.Visible)
            misses.push_back("control " + std::to_string(control.Id) + (control.Visible ? " hidden" : " shown"));
    }
    for (const std::string& miss : misses) Print(miss);
    // Printed after a good run too; only the exit code and the lines before this one tell of
    // misses.
    Print("dpi " + std::to_string(dpi) + ", drawn at " + std::to_string(fit.Dpi) + (fit.Scrolls ? ", scrolls" : ""));
    return misses.empty() ? 0 : 1;
}

int Focus(HWND form) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // GetFocus knows only the calling thread's focus, so the form's thread is asked for its own.
    GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &info);
    // 0 stands for the form itself, and also comes out when no window of that thread has the
    // focus.
    Print(std::to_string(info.hwndFocus == form ? 0 : GetDlgCtrlID(info.hwndFocus)));
    return 0;
}

int Shown(HWND form, int id) {
    const HWND control = ControlOf(form, id);
    bool shown = control != nullptr && IsWindowVisible(control);
    // Only controls in the scrolling part can be visible and yet out of sight; for the strip's,
    // IsWindowVisible is enough.
    if (shown && GetParent(control) == Fields(form)) {
        RECT view{}, box{};
        GetClientRect(Fields(form), &view);
        GetWindowRect(control, &box);
        MapWindowPoints(nullptr, Fields(form), reinterpret_cast<POINT*>(&box), 2);
        // A control cut off at the top or bottom edge counts as not shown.
        shown = box.top >= view.top && box.bottom <= view.bottom;
    }
    // The answer is the printed digit; the exit code is 0 either way, even for an id that no
    // control has.
    Print(shown ? "1" : "0");
    return 0;
}

BOOL CALLBACK FindBox(HWND window, LPARAM found) {
    // Visibility is tested first, so hidden windows are not asked for their text, which could cost
    // a wait of ReplyMs each.
    if (IsWindowVisible(window) && TextOf(window) == MessageTitle) {
        *reinterpret_cast<HWND*>(found) = window;
        // FALSE ends the enumeration at the first match; without one, the caller's handle stays
        // null.
        return FALSE;
    }
    return TRUE;
}

HWND OpenBox() {
    HWND box = nullptr;
    // Goes through the top-level windows of all processes, as the box belongs to another one.
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&box));
    return box;
}

std::vector<HWND> ChildrenOf(HWND parent) {
    std::vector<HWND> children;
    // Reaches children of children as well, so a button nested in a panel of the box is found. The
    // list travels through the LPARAM because a callback cannot capture.
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

bool IsButton(HWND window) {
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    return lstrcmpiW(name, L"Button") == 0;
}

int Box() {
    const HWND box = OpenBox();
    if (box == nullptr) return Fail("no box");
    for (const HWND child : ChildrenOf(box)) {
        if (!IsWindowVisible(child)) continue;
        const std::string text = TextOf(child);
        if (!IsButton(child)) {
            if (!text.empty()) Print("text: " + text);
            continue;
        }
        // The low four bits of a button's style are its type; the rest are flags that would spoil
        // a plain comparison.
        const bool isDefault = (GetWindowLongPtrW(child, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
        Print("button: " + text + (isDefault ? ", default" : ""));
    }
    return 0;
}

int Press(const std::string& text) {
    const HWND box = OpenBox();
    if (box == nullptr) return Fail("no box");
    for (const HWND child : ChildrenOf(box))
        if (IsButton(child) && TextOf(child) == text) {
            // Sends the box the notice a click on this button would cause. It is posted, so the
            // probe does not wait for the box to act, and exit code 0 means only that the button
            // was found.
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(child), BN_CLICKED), reinterpret_cast<LPARAM>(child));
            return 0;
        }
    return Fail("no button " + text);
}

std::string Argument(int index) {
    int count = 0;
    // Taken from the wide command line, since main's own arguments come in the ANSI code page,
    // which may not hold a Chinese button text.
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string argument = index < count ? Utf8FromWide(arguments[index], "argument") : std::string();
    // The array and its strings are one block, freed only after the argument has been copied out.
    // A missing argument gives an empty string.
    LocalFree(arguments);
    return argument;
}

}   // namespace

int main() {
    const std::string command = Argument(1);
    // box and press look for the box by its title, so they come before the search for the form and
    // work without it.
    if (command == "box") return Box();
    if (command == "press") return Press(Argument(2));
    const HWND form = Form();
    if (form == nullptr) return Fail("no window");
    if (command == "layout") return Layout(form, static_cast<UINT>(std::atoi(Argument(2).c_str())));
    if (command == "focus") return Focus(form);
    if (command == "text") {
        Print(TextOf(ControlOf(form, std::atoi(Argument(2).c_str()))));
        return 0;
    }
    if (command == "shown") return Shown(form, std::atoi(Argument(2).c_str()));
    // Posted, not sent: a close that opens a question would otherwise hold the probe until it was
    // answered. Success means the message was queued, not that the window has closed.
    if (command == "close") return PostMessageW(form, WM_CLOSE, 0, 0) ? 0 : Fail("not closed");
    return Fail("usage: window_probe layout DPI|text ID|focus|shown ID|box|press TEXT|close");
}
