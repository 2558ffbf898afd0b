#include "app/upload/UploadLog.h"

#include <windows.h>

#include "platform/Exception.h"
#include "platform/OwnerOnly.h"
#include "platform/UserFolder.h"
#include "platform/WideText.h"
#include "platform/WinHandle.h"

namespace {

// The file's size; none when nothing is there.
std::optional<std::int64_t> SizeAt(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(WideFromUtf8(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Created owner-only in its folder, which is made owner-only when missing
// (its parent is the system's application-data folder). Appends only, and
// lets other runs append and move the full log aside meanwhile.
HANDLE OpenForAppend(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos) CreateOwnerOnlyFolder(path.substr(0, separator));
    TOwnerOnlySecurity security;
    return CreateFileW(WideFromUtf8(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, security.Attributes(), OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}   // namespace

std::string UploadLogPath() { return LocalAppDataFolder() + "\\tovrenza\\tovrenza.log"; }

void TUploadLog::Close() {
    if (file_) CloseHandle(AsHandle(*file_));
    file_.reset();
}

int TUploadLog::LastErrorCode() const { return static_cast<int>(GetLastError()); }

// As on Linux: the name is looked at again only when the open file is full
// or was removed by hand.
bool TUploadLog::StillTheLog(std::int64_t coming) {
    if (!file_) return false;
    FILE_STANDARD_INFO info{};
    if (GetFileInformationByHandleEx(AsHandle(*file_), FileStandardInfo, &info, sizeof info) && !info.DeletePending &&
        info.NumberOfLinks > 0 && info.EndOfFile.QuadPart + coming <= SizeLimit)
        return true;
    Close();
    return false;
}

// A full log is moved aside first.
bool TUploadLog::Open(std::int64_t coming) {
    try {
        const std::optional<std::int64_t> size = SizeAt(path_);
        if (size && *size + coming > SizeLimit)
            MoveFileExW(WideFromUtf8(path_).c_str(), WideFromUtf8(path_ + ".1").c_str(), MOVEFILE_REPLACE_EXISTING);
        const HANDLE file = OpenForAppend(path_);
        if (file == INVALID_HANDLE_VALUE) return false;
        file_ = AsFileHandle(file);
        return true;
    } catch (const Exception&) {   // a name or an identity the system refuses: the line is lost, not the upload
        return false;
    }
}

bool TUploadLog::Append(const std::string& bytes) {
    const auto coming = static_cast<std::int64_t>(bytes.size());
    if (!StillTheLog(coming) && !Open(coming)) return false;
    DWORD written = 0;
    return WriteFile(AsHandle(*file_), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}
