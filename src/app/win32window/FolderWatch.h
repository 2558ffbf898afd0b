#pragma once
// Windows only: a folder watched for entries added, removed or renamed (a
// record written under its temporary name and renamed, one a --resend
// deleted), told to a window as a posted message, from a thread of its own
// that waits on the system's change notification.
#include <string>
#include <thread>
#include <windows.h>

class TFolderWatch {
public:
    // Posts `message` to `window` soon after each change of `directory`;
    // nothing when the folder cannot be watched (it does not exist).
    TFolderWatch(const std::string& directory, HWND window, UINT message);
    // Stops the thread and waits for it.
    ~TFolderWatch();
    TFolderWatch(const TFolderWatch&) = delete;
    TFolderWatch& operator=(const TFolderWatch&) = delete;

    const std::string& Directory() const { return directory_; }

private:
    void Watch(HWND window, UINT message) const;

    std::string directory_;
    HANDLE change_;   // a change notification: FindCloseChangeNotification, not CloseHandle
    HANDLE stop_;
    std::thread thread_;
};
