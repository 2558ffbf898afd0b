#include "app/win32window/FolderWatch.h"

#include "platform/WideText.h"

TFolderWatch::TFolderWatch(const std::string& directory, HWND window, UINT message)
    : directory_(directory),
      change_(FindFirstChangeNotificationW(WideFromUtf8(directory).c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME)),
      stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (change_ != INVALID_HANDLE_VALUE && stop_ != nullptr)
        thread_ = std::thread([=, this] { Watch(window, message); });
}

TFolderWatch::~TFolderWatch() {
    if (thread_.joinable()) {
        SetEvent(stop_);
        thread_.join();
    }
    if (change_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change_);
    if (stop_ != nullptr) CloseHandle(stop_);
}

void TFolderWatch::Watch(HWND window, UINT message) const {
    const HANDLE waits[] = {stop_, change_};
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        PostMessageW(window, message, 0, 0);
        if (!FindNextChangeNotification(change_)) return;
    }
}
