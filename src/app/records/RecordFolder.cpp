#include "app/records/RecordFolder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/records/FileErrorText.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"

namespace {

// Lock and temporary files are named after a hash of the record's name: a
// name of any length or character gives a short, plain file name, and both
// begin with a dot and never end in the record suffix.
constexpr char HiddenPrefix[] = ".tovrenza-";
constexpr char LockSuffix[] = ".lock";
constexpr char CheckLockName[] = ".tovrenza-check.lock";   // never a record's: no hash
constexpr char TemporarySuffix[] = ".tmp";
constexpr size_t HashDigits = 16;
constexpr size_t RandomCharacters = 6;   // of the temporary file's name

std::string NameHash(const std::string& name) {
    std::uint64_t hash = 14695981039346656037ull;   // FNV-1a
    for (const unsigned char byte : name) hash = (hash ^ byte) * 1099511628211ull;
    char text[HashDigits + 1];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string LockPath(const std::string& folder, const std::string& hash) {
    return JoinPath(folder, HiddenPrefix + hash + LockSuffix);
}

std::string TemporaryPrefix(const std::string& path) { return HiddenPrefix + NameHash(NameOfPath(path)) + "-"; }

// The lock file goes into the record's folder: a folder that takes no new
// file refuses the lock before the record is touched.
TLockFile TakeLock(const std::string& path) {
    const std::string folder = FolderOfPath(path);
    try {
        std::optional<TLockFile> lock = TLockFile::TryTake(LockPath(folder, NameHash(NameOfPath(path))));
        if (!lock)
            throw ERecordBusyError("记录“" + NameOfPath(path) +
                                   "”正由另一个上传使用（另一个窗口或 tovrenza --resend），"
                                   "这次不能写入或发送它。请等那个上传结束后再试。");
        return std::move(*lock);
    } catch (const EOSError& error) {
        throw ERecordFolderError("无法在记录文件夹“" + folder + "”里建立锁文件：" +
                                 SystemErrorText(TFileOperation::WriteFile, error.SystemCode()) + "。记录“" +
                                 NameOfPath(path) + "”要先锁定才能写入或发送，文件夹里的文件都没有改动。");
    }
}

// The hash of the record a temporary or lock file belongs to; empty for any
// other name.
std::string HiddenFileHash(const std::string& name) {
    const size_t prefix = sizeof HiddenPrefix - 1;
    const size_t temporary = prefix + HashDigits + 1 + RandomCharacters + sizeof TemporarySuffix - 1;
    const bool isTemporary =
        name.size() == temporary && name.ends_with(TemporarySuffix) && name[prefix + HashDigits] == '-';
    const bool isLock = name.size() == prefix + HashDigits + sizeof LockSuffix - 1 && name.ends_with(LockSuffix);
    if (!name.starts_with(HiddenPrefix) || !(isTemporary || isLock)) return {};
    return name.substr(prefix, HashDigits);
}

}   // namespace

TOwnedRecord::TOwnedRecord(std::string path) : path_(std::move(path)), lock_(TakeLock(path_)) {}

// What is in the way of a record to be written there is named as such: a
// folder, a link or a special file is never read or replaced.
std::optional<std::string> TOwnedRecord::Earlier() const {
    try {
        std::optional<TFileContent> file = ReadRecordBytes(path_);
        if (!file) return std::nullopt;
        return std::move(file->Bytes);
    } catch (const ENoRegularRecordFile&) {
        throw ERecordFolderError("无法写入记录文件“" + path_ +
                                 "”：记录文件夹里与它同名的是文件夹、链接或其他特殊文件。");
    }
}

void TOwnedRecord::Write(const std::string& content) {
    try {
        taken_ = ReplaceFileDurably(path_, TemporaryPrefix(path_), content);
        content_ = content;
    } catch (const EFolderSyncError& error) {
        taken_ = error.Written();
        content_ = content;
        throw ERecordNotDurable("记录已写入文件“" + path_ + "”，但" + NotDurableText(error.SystemCode()) + "。");
    } catch (const EOSError& error) {
        throw ERecordFolderError("无法写入记录文件“" + path_ + "”：" +
                                 SystemErrorText(TFileOperation::WriteFile, error.SystemCode()) + "。");
    }
}

const std::string* TOwnedRecord::Adopt() {
    std::optional<TFileContent> file = ReadRecordBytes(path_);
    if (!file) return nullptr;
    taken_ = file->Identity;
    content_ = std::move(file->Bytes);
    return &content_;
}

bool TOwnedRecord::DeleteDelivered() { return taken_ && DeleteFileIfSame(path_, *taken_); }

bool TOwnedRecord::Kept() const {
    if (!taken_ || FileIdentityAt(path_) != taken_) return false;
    try {
        return ReadFileContent(path_, LargestRecord).Bytes == content_;
    } catch (const EOSError&) {
        return false;
    }
}

std::vector<std::string> RecordCandidates(const std::string& directory) {
    std::vector<std::string> paths;
    try {
        for (const auto& entry : std::filesystem::directory_iterator(FileSystemPath(directory))) {
            const std::string name = LocalPath(entry.path().filename());
            if (name.ends_with(RecordFileSuffix)) paths.push_back(JoinPath(directory, name));
        }
    } catch (const std::filesystem::filesystem_error& error) {
        throw ERecordFileError("无法读取记录文件夹“" + directory + "”：" +
                               SystemErrorText(TFileOperation::ReadFolder, error.code()) + "。");
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> RecordsOldestFirst(const std::string& directory) {
    std::vector<std::pair<std::filesystem::file_time_type, std::string>> dated;
    for (std::string& path : RecordCandidates(directory)) {
        std::error_code gone;   // taken meanwhile: sorted last, then passed over
        const auto written = std::filesystem::last_write_time(FileSystemPath(path), gone);
        dated.emplace_back(gone ? std::filesystem::file_time_type::max() : written, std::move(path));
    }
    std::sort(dated.begin(), dated.end());
    std::vector<std::string> paths;
    for (auto& entry : dated) paths.push_back(std::move(entry.second));
    return paths;
}

TWaitingRecords WaitingRecords(const std::string& directory) {
    TWaitingRecords waiting;
    std::vector<std::string> paths;
    try {
        paths = RecordCandidates(directory);
    } catch (const ERecordFileError&) {
        return waiting;
    }
    for (const std::string& path : paths) {
        // What fails is gone meanwhile (sent by another upload), or never to be sent.
        try {
            ReadRecordFile(path);
            ++waiting.Records;
        } catch (const ERecordUnreadable&) {
            if (FileIdentityAt(path)) ++waiting.Unreadable;
        } catch (const ERecordFileError&) {
            if (FileIdentityAt(path)) ++waiting.NotRecords;
        }
    }
    return waiting;
}

std::string WaitingRecordsText(const TWaitingRecords& waiting) {
    std::string text;
    if (waiting.Records > 0) text = "还有 " + std::to_string(waiting.Records) + " 条记录尚未上传。";
    const auto besides = [&text](int count, const char* what) {
        if (count > 0)
            text += (text.empty() ? "有 " : "另有 ") + std::to_string(count) + " 个文件" + what + "，不会上传。";
    };
    besides(waiting.NotRecords, "不是记录");
    besides(waiting.Unreadable, "无法读取");
    return text;
}

void CheckRecordFolder(const std::string& directory) {
    try {
        TLockFile::TryTake(JoinPath(directory, CheckLockName));
    } catch (const EOSError& error) {
        throw ERecordFolderError("无法在记录文件夹“" + directory + "”里建立文件：" +
                                 SystemErrorText(TFileOperation::WriteFile, error.SystemCode()) +
                                 "。记录在上传之前要先写在这里。");
    }
}

void RemoveStaleTemporaryFiles(const std::string& directory) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(FileSystemPath(directory), ignored)) {
        const std::string hash = HiddenFileHash(LocalPath(entry.path().filename()));
        if (hash.empty()) continue;
        try {
            // A writer holds this lock until its temporary file is renamed or
            // removed; a lock file taken here goes when it is let go.
            if (const std::optional<TLockFile> lock = TLockFile::TryTake(LockPath(directory, hash)))
                if (entry.path().extension() == TemporarySuffix) std::filesystem::remove(entry.path(), ignored);
        } catch (const EOSError&) {
        }
    }
}
