#include "app/win32window/EntryWindow.h"

#include <algorithm>
#include <commctrl.h>

#include "app/form/FieldInput.h"
#include "app/win32window/Dpi.h"
#include "app/win32window/TaskBox.h"
#include "platform/WideText.h"

namespace {

constexpr wchar_t FormClass[] = L"TovrenzaForm";
constexpr wchar_t FieldsClass[] = L"TovrenzaFields";
constexpr UINT_PTR TickTimer = 1;
// Posted to the form, so that they run from the message loop, not inside the
// message that asked for them.
constexpr UINT CheckSettingsPosted = WM_APP + 1;
constexpr UINT FieldCutPosted = WM_APP + 2;       // wParam: the field's number
constexpr UINT RecordFolderPosted = WM_APP + 3;   // by the record folder's watch
// A dialog frame: a caption with a close button, no resizing, no minimise or maximise.
constexpr DWORD FormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD FormExtendedStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
constexpr int ScrollLinePixels = 40;   // about one row of fields, at 96 dots per inch
// The form's colour, as the system has it.
constexpr int FormColour = COLOR_GRADIENTACTIVECAPTION;
constexpr wchar_t Ellipsis[] = L"…";

bool IsField(int id) { return id > EditId && id <= EditId + FieldCount; }

// The class of the form and of its scrolling part, registered once per process.
void RegisterClasses(HINSTANCE instance, WNDPROC formProc, WNDPROC fieldsProc) {
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = formProc;
    form.hInstance = instance;
    form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    form.hbrBackground = GetSysColorBrush(FormColour);
    form.lpszClassName = FormClass;
    RegisterClassExW(&form);   // fails harmlessly once registered
    WNDCLASSEXW fields = form;
    fields.lpfnWndProc = fieldsProc;
    fields.lpszClassName = FieldsClass;
    RegisterClassExW(&fields);
}

DWORD ControlStyle(const TControlSpec& control) {
    const DWORD visible = control.Visible ? WS_VISIBLE : 0;
    switch (control.Kind) {
    case TControlKind::Button: return WS_CHILD | visible | WS_TABSTOP | BS_PUSHBUTTON;
    case TControlKind::Edit: return WS_CHILD | visible | WS_TABSTOP | ES_AUTOHSCROLL;
    case TControlKind::Label: return WS_CHILD | visible | SS_NOPREFIX | (control.Wraps ? SS_LEFT : SS_LEFTNOWORDWRAP);
    }
    return WS_CHILD;
}

const wchar_t* ControlClass(TControlKind kind) {
    switch (kind) {
    case TControlKind::Button: return L"BUTTON";
    case TControlKind::Edit: return L"EDIT";
    case TControlKind::Label: return L"STATIC";
    }
    return L"STATIC";
}

// A field's text never fails to convert: an unpaired surrogate becomes
// U+FFFD, which the record's code page then refuses, naming the field.
std::string Utf8Of(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int count = static_cast<int>(wide.size());
    std::string utf8(static_cast<size_t>(
                         WideCharToMultiByte(CP_UTF8, 0, wide.data(), count, nullptr, 0, nullptr, nullptr)),
                     '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), count, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
    return utf8;
}

std::wstring ClipboardText(HWND owner) {
    std::wstring text;
    if (!OpenClipboard(owner)) return text;
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* locked = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = locked;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

int TextWidth(HDC dc, const std::wstring& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

// `line` as it fits `width` pixels in the control's font: whole, or without
// its middle.
std::wstring ElidedMiddle(HWND control, const std::wstring& line, int width) {
    const HDC dc = GetDC(control);
    const HGDIOBJ earlier = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    std::wstring shown = line;
    for (size_t cut = 1; TextWidth(dc, shown) > width && cut < line.size(); ++cut) {
        const size_t kept = line.size() - cut;
        shown = line.substr(0, (kept + 1) / 2) + Ellipsis + line.substr(line.size() - kept / 2);
    }
    SelectObject(dc, earlier);
    ReleaseDC(control, dc);
    return shown;
}

RECT WorkArea(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    return info.rcWork;
}

}   // namespace

TEntryWindow::TEntryWindow(HINSTANCE instance, TChineseInput input, std::string settingsPath, std::string logPath)
    : input_(std::move(input)),
      flow_(*this, std::move(settingsPath), std::move(logPath)) {
    RegisterClasses(instance, FormProc, FieldsProc);
    form_ = CreateWindowExW(FormExtendedStyle, FormClass, WideFromUtf8(FormCaption).c_str(), FormStyle, 0, 0, FormWidth,
                            FormHeight, nullptr, nullptr, instance, this);
    pump_ = TWin32MessagePump(form_);
    fields_ = CreateWindowExW(WS_EX_CONTROLPARENT, FieldsClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                              FormWidth, StripTop, form_, nullptr, instance, this);
    CreateControls(instance);
    Rescale(WindowDpi(form_), MonitorFromWindow(form_, MONITOR_DEFAULTTOPRIMARY));
    const RECT work = WorkArea(MonitorFromWindow(form_, MONITOR_DEFAULTTOPRIMARY));
    PlaceWindow(work);
}

TEntryWindow::~TEntryWindow() {
    if (form_ != nullptr) DestroyWindow(form_);
}

// Button1 first, then the fields in their order: the tab order. The
// controls above StripTop go into the scrolling part.
void TEntryWindow::CreateControls(HINSTANCE instance) {
    for (const TControlSpec& control : FormControls()) {
        const bool inFields = control.Box.Top < StripTop;
        const HWND parent = inFields ? fields_ : form_;
        const HWND made =
            CreateWindowExW(control.Kind == TControlKind::Edit ? WS_EX_CLIENTEDGE : 0, ControlClass(control.Kind),
                            WideFromUtf8(control.Text).c_str(), ControlStyle(control), 0, 0, 0, 0, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.Id)), instance, nullptr);
        if (control.Kind == TControlKind::Edit) {
            // Typed text stops at the field's length (EN_MAXTEXT tells); a paste is taken here.
            SendMessageW(made, EM_SETLIMITTEXT, LongestFieldText, 0);
            SetWindowSubclass(made, EditProc, 0, reinterpret_cast<DWORD_PTR>(this));
        }
        controls_[control.Id] = made;
    }
    SetWindowPos(Control(Button1Id), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TEntryWindow::Rescale(UINT dpi, HMONITOR monitor) {
    dpi_ = dpi;
    const RECT work = WorkArea(monitor);
    fit_ = FitForm(static_cast<int>(dpi), work.right - work.left, work.bottom - work.top,
                   FrameAt(FormStyle, FormExtendedStyle, dpi), SystemMetricAt(SM_CXVSCROLL, dpi));
    auto fonts = std::make_unique<TFormFonts>(FormFace(), static_cast<UINT>(fit_.Dpi));
    for (const TControlSpec& control : FormControls())
        SendMessageW(Control(control.Id), WM_SETFONT, reinterpret_cast<WPARAM>(fonts->At(control.FontPixels)), FALSE);
    fonts_ = std::move(fonts);   // the old ones only now, when no control uses them
    scroll_ = 0;
    Layout();
}

// Every control at its box scaled; those below StripTop moved up with the
// strip when the fields scroll.
void TEntryWindow::Layout() {
    const int dpi = fit_.Dpi;
    const int stripShift = Scaled(StripTop, dpi) - fit_.FieldsHeight;
    SetWindowPos(fields_, nullptr, 0, 0, fit_.ClientWidth, fit_.FieldsHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    for (const TControlSpec& control : FormControls()) {
        const bool inFields = control.Box.Top < StripTop;
        const int top = Scaled(control.Box.Top, dpi) - (inFields ? scroll_ : stripShift);
        SetWindowPos(Control(control.Id), nullptr, Scaled(control.Box.Left, dpi), top, Scaled(control.Box.Width, dpi),
                     Scaled(control.Box.Height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SCROLLINFO scroll{};
    scroll.cbSize = sizeof scroll;
    scroll.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    scroll.nMax = Scaled(StripTop, dpi) - 1;
    scroll.nPage = static_cast<UINT>(fit_.FieldsHeight);
    scroll.nPos = scroll_;
    SetScrollInfo(fields_, SB_VERT, &scroll, TRUE);
    ShowScrollBar(fields_, SB_VERT, fit_.Scrolls);
    InvalidateRect(form_, nullptr, TRUE);
}

// Centred on `around` (a work area), never beyond its top left.
void TEntryWindow::PlaceWindow(const RECT& around) {
    const TFrame frame = FrameAt(FormStyle, FormExtendedStyle, dpi_);
    const int width = fit_.ClientWidth + frame.Width;
    const int height = fit_.ClientHeight + frame.Height;
    const int left = std::max<int>(around.left, (around.left + around.right - width) / 2);
    const int top = std::max<int>(around.top, (around.top + around.bottom - height) / 2);
    SetWindowPos(form_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TEntryWindow::Show() {
    ShowWindow(form_, SW_SHOW);
    UpdateWindow(form_);
    SetFocus(Control(Button1Id));
    PostMessageW(form_, CheckSettingsPosted, 0, 0);
}

HWND TEntryWindow::Control(int id) const {
    const auto found = controls_.find(id);
    return found != controls_.end() ? found->second : nullptr;
}

std::string TEntryWindow::FieldText(int n) const { return Utf8FromWide(WindowText(Control(EditId + n)), "field"); }

std::string TEntryWindow::LabelCaption(int n) const { return Utf8FromWide(WindowText(Control(LabelId + n)), "label"); }

void TEntryWindow::FocusField(int n) { SetFocus(Control(EditId + n)); }

void TEntryWindow::ShowBox(TBoxIcon icon, const std::string& message) {
    ShowTaskBox(form_, icon, WideFromUtf8(message, "message"));
}

bool TEntryWindow::Ask(const std::string& question) { return AskTaskBox(form_, WideFromUtf8(question, "question")); }

void TEntryWindow::ShowUploading(bool shown) { ShowWindow(Control(StatusId), shown ? SW_SHOWNA : SW_HIDE); }

void TEntryWindow::ShowProgress(const std::vector<std::string>& lines) {
    const HWND progress = Control(ProgressId);
    RECT box{};
    GetClientRect(progress, &box);
    std::wstring text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += L"\r\n";
        text += ElidedMiddle(progress, WideFromUtf8(line, "status"), box.right);
    }
    SetWindowTextW(progress, text.c_str());
}

void TEntryWindow::ShowWaiting(const std::string& text) { SetText(WaitingId, text); }

void TEntryWindow::WatchRecordFolder(const std::string& directory) {
    if (recordFolder_ && recordFolder_->Directory() == directory) return;
    recordFolder_.reset();
    recordFolder_.emplace(directory, form_, RecordFolderPosted);
}

void TEntryWindow::SetText(int id, const std::string& text) {
    SetWindowTextW(Control(id), WideFromUtf8(text, "text").c_str());
}

// The focus parked on the form itself: keys typed meanwhile land nowhere,
// while Esc still reaches the form through the dialog manager.
void TEntryWindow::SetBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    if (busy) {
        const HWND focus = GetFocus();
        focusBeforeBusy_ = focus != nullptr && IsChild(form_, focus) ? focus : nullptr;
        SetFocus(form_);
    }
    EnableWindow(Control(Button1Id), !busy);
    for (int n = 1; n <= FieldCount; ++n) SendMessageW(Control(EditId + n), EM_SETREADONLY, busy, 0);
    if (!busy && GetForegroundWindow() == form_)
        SetFocus(focusBeforeBusy_ != nullptr ? focusBeforeBusy_ : Control(Button1Id));
}

void TEntryWindow::ProcessPendingMessages() { pump_.ProcessAllPending(); }

void TEntryWindow::StartTicking(int intervalMs, std::function<void()> tick) {
    tick_ = std::move(tick);
    SetTimer(form_, TickTimer, static_cast<UINT>(intervalMs), nullptr);
}

void TEntryWindow::StopTicking() {
    KillTimer(form_, TickTimer);
    tick_ = nullptr;
}

void TEntryWindow::CloseWindow() { PostMessageW(form_, WM_CLOSE, 0, 0); }

LRESULT CALLBACK TEntryWindow::FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<TEntryWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->form_ = window;
    }
    auto* self = reinterpret_cast<TEntryWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->OnFormMessage(message, wParam, lParam);
}

LRESULT CALLBACK TEntryWindow::FieldsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<TEntryWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TEntryWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->fields_ == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->OnFieldsMessage(message, wParam, lParam);
}

LRESULT TEntryWindow::OnFormMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)); return 0;
    case WM_CTLCOLORSTATIC: return OnStaticColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_TIMER:
        if (wParam == TickTimer && tick_) tick_();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus != nullptr && IsChild(form_, focus)) focusBeforeDeactivation_ = focus;
        } else if (!busy_) {
            SetFocus(focusBeforeDeactivation_ != nullptr ? focusBeforeDeactivation_ : Control(Button1Id));
        }
        return 0;
    // Return presses the focused button, and nothing else: Return in a field sends nothing.
    case DM_GETDEFID: return GetFocus() == Control(Button1Id) ? MAKELRESULT(Button1Id, DC_HASDEFID) : 0;
    case WM_DPICHANGED: OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam)); return 0;
    case WM_CLOSE:
        if (flow_.CloseRequested()) DestroyWindow(form_);
        return 0;
    case CheckSettingsPosted: flow_.CheckSettingsAtStart(); return 0;
    case FieldCutPosted: flow_.ReportFieldCut(static_cast<int>(wParam)); return 0;
    case RecordFolderPosted: flow_.RecordFolderChanged(); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_NCDESTROY: form_ = nullptr; return 0;
    default: return DefWindowProcW(form_, message, wParam, lParam);
    }
}

LRESULT TEntryWindow::OnFieldsMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
    case WM_CTLCOLORSTATIC: return SendMessageW(form_, message, wParam, lParam);
    case WM_VSCROLL: {
        SCROLLINFO scroll{};
        scroll.cbSize = sizeof scroll;
        scroll.fMask = SIF_ALL;
        GetScrollInfo(fields_, SB_VERT, &scroll);
        const int line = Scaled(ScrollLinePixels, fit_.Dpi);
        const int page = static_cast<int>(scroll.nPage);
        switch (LOWORD(wParam)) {
        case SB_LINEUP: ScrollFieldsTo(scroll_ - line); break;
        case SB_LINEDOWN: ScrollFieldsTo(scroll_ + line); break;
        case SB_PAGEUP: ScrollFieldsTo(scroll_ - page); break;
        case SB_PAGEDOWN: ScrollFieldsTo(scroll_ + page); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: ScrollFieldsTo(scroll.nTrackPos); break;
        case SB_TOP: ScrollFieldsTo(0); break;
        case SB_BOTTOM: ScrollFieldsTo(scroll.nMax); break;
        }
        return 0;
    }
    case WM_MOUSEWHEEL:
        ScrollFieldsTo(scroll_ - GET_WHEEL_DELTA_WPARAM(wParam) * Scaled(ScrollLinePixels, fit_.Dpi) / WHEEL_DELTA);
        return 0;
    default: return DefWindowProcW(fields_, message, wParam, lParam);
    }
}

// Esc reaches the form as IDCANCEL from the dialog manager, wherever the focus is.
void TEntryWindow::OnCommand(int id, int code, HWND control) {
    if (id == Button1Id && code == BN_CLICKED) flow_.Button1Click();
    if (id == IDCANCEL && flow_.UploadRunning()) flow_.CancelUpload();
    if (!IsField(id)) return;
    if (code == EN_SETFOCUS) {
        ScrollIntoView(control);
        input_.FieldFocused(control, FieldInputMethod(id - EditId) == TFieldInputMethod::Pinyin);
    }
    if (code == EN_MAXTEXT) PostMessageW(form_, FieldCutPosted, static_cast<WPARAM>(id - EditId), 0);
}

LRESULT CALLBACK TEntryWindow::EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR self) {
    if (message == WM_PASTE) {
        reinterpret_cast<TEntryWindow*>(self)->Paste(edit);
        return 0;
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(edit, EditProc, 0);
    return DefSubclassProc(edit, message, wParam, lParam);
}

// A paste goes in as one line without control characters, cut to the
// field's length (then told); a read-only field takes none.
void TEntryWindow::Paste(HWND edit) {
    if ((GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY) != 0) return;
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const int kept = GetWindowTextLengthW(edit) - static_cast<int>(end - start);
    const TFieldInsert insert = FieldInsert(Utf8Of(ClipboardText(edit)), kept);
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(WideFromUtf8(insert.Text).c_str()));
    if (insert.Cut) PostMessageW(form_, FieldCutPosted, static_cast<WPARAM>(GetDlgCtrlID(edit) - EditId), 0);
}

// Labels on the form's colour. A read-only field asks too: it keeps the
// system's look.
LRESULT TEntryWindow::OnStaticColour(HDC dc, HWND control) {
    if (IsField(GetDlgCtrlID(control)))
        return DefWindowProcW(form_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                              reinterpret_cast<LPARAM>(control));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(FormColour));
}

// Moved to a monitor of another DPI: drawn at its scale, about where the system suggests.
void TEntryWindow::OnDpiChanged(UINT dpi, const RECT& suggested) {
    Rescale(dpi, MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST));
    PlaceWindow(suggested);
}

void TEntryWindow::ScrollFieldsTo(int position) {
    if (!fit_.Scrolls) return;
    const int last = Scaled(StripTop, fit_.Dpi) - fit_.FieldsHeight;
    position = std::clamp(position, 0, last);
    if (position == scroll_) return;
    ScrollWindowEx(fields_, 0, scroll_ - position, nullptr, nullptr, nullptr, nullptr,
                   SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
    scroll_ = position;
    SetScrollPos(fields_, SB_VERT, scroll_, TRUE);
}

// A field reached by Tab below or above the visible part scrolls into view.
void TEntryWindow::ScrollIntoView(HWND control) {
    RECT box{};
    GetWindowRect(control, &box);
    MapWindowPoints(nullptr, fields_, reinterpret_cast<POINT*>(&box), 2);
    if (box.top < 0)
        ScrollFieldsTo(scroll_ + box.top);
    else if (box.bottom > fit_.FieldsHeight)
        ScrollFieldsTo(scroll_ + box.bottom - fit_.FieldsHeight);
}
