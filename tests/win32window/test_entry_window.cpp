// The Win32 window as the form flow's view, in this process under wine on
// the stage's display: the input method on focus, input while busy, a
// paste, the status line, the boxes and the pump. What it does with the
// flow, as an operator uses it, is tests/windows/entry_window.py's.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>
#include <commctrl.h>
#include <imm.h>

#include "app/form/FieldInput.h"
#include "app/win32window/ChineseInput.h"
#include "app/win32window/EntryWindow.h"
#include "app/win32window/FormLayout.h"
#include "platform/WideText.h"
#include "support/temporary_file.h"

namespace {

std::wstring TextOf(HWND window) {
    wchar_t text[4096] = {};
    GetWindowTextW(window, text, 4096);
    return text;
}

// The open box, as the operator would meet it: answered from a timer of
// this thread, which the box's own message loop runs.
class TBoxAnswerer {
public:
    // `answer` is called with the box; it presses a button or a key.
    explicit TBoxAnswerer(std::function<void(HWND)> answer) : answer_(std::move(answer)) {
        current_ = this;
        timer_ = SetTimer(nullptr, 0, 50, OnTimer);
    }
    ~TBoxAnswerer() {
        KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    TBoxAnswerer(const TBoxAnswerer&) = delete;
    TBoxAnswerer& operator=(const TBoxAnswerer&) = delete;

    std::wstring Title, Text;
    std::vector<std::wstring> Buttons;
    std::wstring DefaultButton;
    bool OwnerEnabled = true;

private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
        if (current_ != nullptr) current_->Look();
    }

    static BOOL CALLBACK FindBox(HWND window, LPARAM found) {
        if (!IsWindowVisible(window) || TextOf(window) != L"系统提示") return TRUE;
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }

    void Look() {
        HWND box = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&box));
        if (box == nullptr || answered_) return;
        answered_ = true;
        Title = TextOf(box);
        OwnerEnabled = IsWindowEnabled(GetWindow(box, GW_OWNER));
        for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t kind[32] = {};
            GetClassNameW(child, kind, 32);
            const std::wstring text = TextOf(child);
            if (lstrcmpiW(kind, L"Button") != 0) {
                if (!text.empty()) Text += text;
                continue;
            }
            Buttons.push_back(text);
            if ((GetWindowLongPtrW(child, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON) DefaultButton = text;
        }
        answer_(box);
    }

    static inline TBoxAnswerer* current_ = nullptr;
    std::function<void(HWND)> answer_;
    UINT_PTR timer_ = 0;
    bool answered_ = false;
};

void PressKey(HWND box, WPARAM key) {
    const HWND focus = GetFocus();
    PostMessageW(focus != nullptr ? focus : box, WM_KEYDOWN, key, 0);
}

void PressButton(HWND box, const wchar_t* text) {
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        if (TextOf(child) == text) PostMessageW(child, BM_CLICK, 0, 0);
}

// The input method as it stands for `field`.
bool InputMethodOpen(HWND field) {
    const HIMC context = ImmGetContext(field);
    const bool open = context != nullptr && ImmGetOpenStatus(context);
    ImmReleaseContext(field, context);
    return open;
}

void SetInputMethodOpen(HWND field, bool open) {
    const HIMC context = ImmGetContext(field);
    ImmSetOpenStatus(context, open);
    ImmReleaseContext(field, context);
}

DWORD ConversionOf(HWND field) {
    const HIMC context = ImmGetContext(field);
    DWORD conversion = 0, sentence = 0;
    ImmGetConversionStatus(context, &conversion, &sentence);
    ImmReleaseContext(field, context);
    return conversion;
}

// The thread's own layout stands in for a pinyin input method: wine has no other.
TChineseInput ThisThreadsLayoutAsPinyin() {
    TPinyinInput pinyin{SogouPinyin};
    pinyin.Layout = GetKeyboardLayout(0);
    return TChineseInput(pinyin);
}

class EntryWindow : public testing::Test {
protected:
    void Open(TChineseInput input) {
        const std::string settings = folder / "upload.ini";
        window.emplace(GetModuleHandleW(nullptr), std::move(input), settings, folder / "tovrenza.log");
        window->Show();
        // The settings check at start finds no settings: its box, answered.
        TBoxAnswerer start([](HWND box) { PressKey(box, VK_RETURN); });
        window->ProcessPendingMessages();
    }
    void SetUp() override { Open(TChineseInput(std::nullopt)); }

    HWND Field(int n) const { return window->Control(EditId + n); }
    void Focus(HWND control) {
        SetFocus(control);
        window->ProcessPendingMessages();
    }

    TemporaryDirectory folder{"entry-window"};
    std::optional<TEntryWindow> window;
};

// The fields where Chinese is typed (FieldInputMethod) ask for pinyin;
// numbers, dates and the patent number close it.
TEST_F(EntryWindow, ChineseFieldsOpenTheInputMethodAndOthersCloseIt) {
    window.reset();
    MSG quit;   // the closed window's, for a loop this test has not
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    Open(ThisThreadsLayoutAsPinyin());
    for (int n = 1; n <= FieldCount; ++n) {
        const bool isChinese = FieldInputMethod(n) == TFieldInputMethod::Pinyin;
        SetInputMethodOpen(Field(n), !isChinese);
        Focus(Field(n));
        EXPECT_EQ(InputMethodOpen(Field(n)), isChinese) << "Edit" << n;
        if (isChinese) {
            EXPECT_NE(ConversionOf(Field(n)) & IME_CMODE_NATIVE, 0u) << "Edit" << n;
        }
    }
}

// A desk without a pinyin input method: a Chinese field leaves it as it is.
TEST_F(EntryWindow, WithoutPinyinAChineseFieldChangesNothing) {
    for (const bool open : {false, true}) {
        SetInputMethodOpen(Field(5), open);
        Focus(Field(5));
        EXPECT_EQ(InputMethodOpen(Field(5)), open);
        Focus(window->Control(Button1Id));
    }
    SetInputMethodOpen(Field(9), true);
    Focus(Field(9));
    EXPECT_FALSE(InputMethodOpen(Field(9)));
}

TEST_F(EntryWindow, WhileBusyTakesNoInputAndThenGivesItBack) {
    Focus(Field(5));
    window->SetBusy(true);
    EXPECT_EQ(GetFocus(), window->Handle());
    EXPECT_FALSE(IsWindowEnabled(window->Control(Button1Id)));
    for (int n = 1; n <= FieldCount; ++n)
        EXPECT_NE(GetWindowLongPtrW(Field(n), GWL_STYLE) & ES_READONLY, 0) << "Edit" << n;
    window->SetBusy(false);
    EXPECT_EQ(GetFocus(), Field(5));
    EXPECT_TRUE(IsWindowEnabled(window->Control(Button1Id)));
    EXPECT_EQ(GetWindowLongPtrW(Field(7), GWL_STYLE) & ES_READONLY, 0);
}

void PutOnClipboard(HWND owner, const std::wstring& text) {
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
}

TEST_F(EntryWindow, APasteGoesInAsOneLineWithoutControlCharacters) {
    SetWindowTextW(Field(5), L"数据装置");
    SendMessageW(Field(5), EM_SETSEL, 2, 2);
    PutOnClipboard(window->Handle(), L"采集\r\n第二行\t末");
    SendMessageW(Field(5), WM_PASTE, 0, 0);
    EXPECT_EQ(TextOf(Field(5)), L"数据采集 第二行末装置");
}

TEST_F(EntryWindow, APasteLongerThanTheFieldIsCutAndTold) {
    PutOnClipboard(window->Handle(), std::wstring(LongestFieldText + 5, L'数'));
    SendMessageW(Field(11), WM_PASTE, 0, 0);
    EXPECT_EQ(GetWindowTextLengthW(Field(11)), LongestFieldText);
    TBoxAnswerer box([](HWND shown) { PressKey(shown, VK_RETURN); });
    window->ProcessPendingMessages();
    EXPECT_NE(box.Text.find(L"备注"), std::wstring::npos) << Utf8FromWide(box.Text);
}

TEST_F(EntryWindow, ABusyFieldTakesNoPaste) {
    window->SetBusy(true);
    PutOnClipboard(window->Handle(), L"粘贴");
    SendMessageW(Field(5), WM_PASTE, 0, 0);
    window->SetBusy(false);
    EXPECT_EQ(TextOf(Field(5)), L"");
}

// Each entry a line of its own; one too long for the area loses its middle.
TEST_F(EntryWindow, StatusLinesAreNeverWrapped) {
    const std::string host(300, 'h');
    window->ShowProgress({"已连接 " + host + ".example:21", "按 Esc 键可以取消上传"});
    const std::wstring shown = TextOf(window->Control(ProgressId));
    const size_t lineEnd = shown.find(L"\r\n");
    ASSERT_NE(lineEnd, std::wstring::npos) << Utf8FromWide(shown);
    const std::wstring first = shown.substr(0, lineEnd);
    EXPECT_EQ(first.substr(0, 4), L"已连接 ");
    EXPECT_EQ(first.substr(first.size() - 3), L":21");
    EXPECT_NE(first.find(L"…"), std::wstring::npos);
    EXPECT_EQ(shown.substr(lineEnd + 2), L"按 Esc 键可以取消上传");
    window->ShowProgress({});
    EXPECT_EQ(TextOf(window->Control(ProgressId)), L"");
}

TEST_F(EntryWindow, ABoxIsATaskDialogWithTheOneTitleAndAChineseButton) {
    TBoxAnswerer box([](HWND shown) { PressKey(shown, VK_RETURN); });
    window->ShowBox(TBoxIcon::Warning, "上传失败。");
    EXPECT_EQ(box.Title, L"系统提示");
    EXPECT_EQ(box.Text, L"上传失败。");
    EXPECT_EQ(box.Buttons, std::vector<std::wstring>{L"确定"});
    EXPECT_FALSE(box.OwnerEnabled) << "the box is not modal to the window";
}

struct TAnswerCase {
    const char* How;
    std::function<void(HWND)> Answer;
    bool Yes;
};

// Esc answers "否" only on Windows: wine's task dialog leaves it to a cancel button.
TEST_F(EntryWindow, TheQuestionIsYesOrNoWithNoTheDefault) {
    const TAnswerCase cases[] = {
        {"Return, the default", [](HWND box) { PressKey(box, VK_RETURN); }, false},
        {"是", [](HWND box) { PressButton(box, L"是"); }, true},
        {"否", [](HWND box) { PressButton(box, L"否"); }, false},
    };
    for (const TAnswerCase& c : cases) {
        TBoxAnswerer box(c.Answer);
        EXPECT_EQ(window->Ask("要替换它吗？"), c.Yes) << c.How;
        EXPECT_EQ(box.Buttons, (std::vector<std::wstring>{L"是", L"否"})) << c.How;
        EXPECT_EQ(box.DefaultButton, L"否") << c.How;
    }
}

// What a network wait's pump leaves behind: nothing pending, and a quit for the loop.
TEST_F(EntryWindow, ThePumpProcessesWhatIsPendingAndKeepsAQuitForTheLoop) {
    PostMessageW(window->Control(Button1Id), BM_SETSTATE, TRUE, 0);
    PostQuitMessage(7);
    window->Pump().ProcessAllPending();
    EXPECT_NE(SendMessageW(window->Control(Button1Id), BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 7u);
}

}   // namespace
