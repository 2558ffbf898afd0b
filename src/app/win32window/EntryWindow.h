#pragma once
// Windows only: the entry window as native Win32 controls, a thin view of
// the form flow (app/form/FormFlow.h), which does what the button, Esc and
// the close button ask for. The form's layout (FormLayout.h) is drawn at the
// window's DPI; a form taller than the screen's work area scrolls its fields
// while the button and the status lines below them stay in view.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

#include "app/form/FormFlow.h"
#include "app/form/FormView.h"
#include "app/win32window/ChineseInput.h"
#include "app/win32window/FolderWatch.h"
#include "app/win32window/FormFonts.h"
#include "app/win32window/FormLayout.h"
#include "app/win32window/MessagePump.h"

class TEntryWindow final : public TFormView {
public:
    // Made hidden, centred on the primary monitor's work area, with the
    // focus on Button1 once shown; the flow reads the settings at
    // `settingsPath` and logs to `logPath`.
    TEntryWindow(HINSTANCE instance, TChineseInput input, std::string settingsPath, std::string logPath);
    ~TEntryWindow() override;
    TEntryWindow(const TEntryWindow&) = delete;
    TEntryWindow& operator=(const TEntryWindow&) = delete;

    // Shown, the settings checked from the message loop once it runs.
    void Show();
    HWND Handle() const { return form_; }
    // A control by its id (FormLayout.h).
    HWND Control(int id) const;
    TWin32MessagePump& Pump() { return pump_; }

    std::string FieldText(int n) const override;
    std::string LabelCaption(int n) const override;
    void FocusField(int n) override;
    void ShowBox(TBoxIcon icon, const std::string& message) override;
    bool Ask(const std::string& question) override;
    void ShowUploading(bool shown) override;
    void ShowProgress(const std::vector<std::string>& lines) override;
    void ShowWaiting(const std::string& text) override;
    void WatchRecordFolder(const std::string& directory) override;
    void SetBusy(bool busy) override;
    void ProcessPendingMessages() override;
    void StartTicking(int intervalMs, std::function<void()> tick) override;
    void StopTicking() override;
    void CloseWindow() override;

private:
    static LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK FieldsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                     DWORD_PTR self);
    LRESULT OnFormMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnFieldsMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(int id, int code, HWND control);
    LRESULT OnStaticColour(HDC dc, HWND control);
    void OnDpiChanged(UINT dpi, const RECT& suggested);

    void CreateControls(HINSTANCE instance);
    // Scaled and fitted to the work area of `monitor`, the fonts made anew.
    void Rescale(UINT dpi, HMONITOR monitor);
    void Layout();
    void PlaceWindow(const RECT& around);
    void ScrollFieldsTo(int position);
    void ScrollIntoView(HWND control);
    void SetText(int id, const std::string& text);
    void Paste(HWND edit);

    HWND form_ = nullptr;
    HWND fields_ = nullptr;   // the scrolling part, parent of the controls above StripTop
    std::map<int, HWND> controls_;
    std::unique_ptr<TFormFonts> fonts_;
    TChineseInput input_;
    TWin32MessagePump pump_{nullptr};
    TFormFlow flow_;
    TFormFit fit_{};
    UINT dpi_ = 96;
    int scroll_ = 0;
    bool busy_ = false;
    HWND focusBeforeBusy_ = nullptr;
    HWND focusBeforeDeactivation_ = nullptr;
    std::function<void()> tick_;
    std::optional<TFolderWatch> recordFolder_;
};
