#pragma once
// What the form flow (FormFlow.h) needs of a window: the entry form's fields
// and labels, its boxes, its status lines, its input and its message loop.
// The Qt window and the Win32 window each implement it; every text crosses it
// as UTF-8. Everything is called on the window's own thread.
#include <functional>
#include <string>
#include <vector>

// The information icon for what went as asked, the warning icon for a
// failure, the error icon for an error nothing else caught.
enum class TBoxIcon { Information, Warning, Critical };

// The one title of every box.
inline constexpr char MessageTitle[] = "系统提示";

// The form's fields: Edit1 to Edit22, each with Label1 to Label22.
inline constexpr int FieldCount = 22;

class TFormView {
public:
    virtual ~TFormView() = default;

    // The text of edit box `n` (1 to FieldCount).
    virtual std::string FieldText(int n) const = 0;
    // The caption of label `n` (1 to 29): for a field, the key of its record
    // line; Label28 is shown in place of the hidden Label2.
    virtual std::string LabelCaption(int n) const = 0;
    // Moves the keyboard focus to edit box `n`.
    virtual void FocusField(int n) = 0;

    // A modal box titled MessageTitle with `icon` and one "确定" button;
    // returns when the operator has closed it.
    virtual void ShowBox(TBoxIcon icon, const std::string& message) = 0;
    // A modal question titled MessageTitle with "是" and "否", "否" the
    // default; true for "是".
    virtual bool Ask(const std::string& question) = 0;

    // lb_st ("正在上传，请稍后......") shown or hidden.
    virtual void ShowUploading(bool shown) = 0;
    // The status line of the upload under way, each entry a line of its own,
    // right beneath lb_st and in its font: read as its continuation, not as
    // a second status. A line is never wrapped (one too long for the area loses its middle).
    // No lines clear it.
    virtual void ShowProgress(const std::vector<std::string>& lines) = 0;
    // The line that says how many records wait to be uploaded; empty clears it.
    virtual void ShowWaiting(const std::string& text) = 0;
    // From now on, while the window is open, calls the flow's
    // RecordFolderChanged soon after an entry of `directory` (the record
    // folder) is added, removed or renamed (records are written under a
    // temporary name and renamed); a folder watched before is no longer
    // watched. A folder that does not exist is not watched.
    virtual void WatchRecordFolder(const std::string& directory) = 0;

    // While busy the window takes no input: the button off, every field
    // read-only, the keyboard focus parked on the window itself (so that
    // nothing typed meanwhile lands in a field), while Esc and the close
    // button still reach the flow. Not busy gives all of it back, the focus
    // where it was.
    virtual void SetBusy(bool busy) = 0;
    // Processes every pending interface message; returns at once when none
    // is left.
    virtual void ProcessPendingMessages() = 0;
    // Calls `tick` about every `intervalMs` from the message loop (the pumps
    // inside network waits included) until StopTicking.
    virtual void StartTicking(int intervalMs, std::function<void()> tick) = 0;
    virtual void StopTicking() = 0;
    // Closes the window: a close asked for during an upload, once it ended.
    virtual void CloseWindow() = 0;
};
