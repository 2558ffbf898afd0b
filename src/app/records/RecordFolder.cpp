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

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LockPath(const std::string& folder, const std::string& hash) {
    return folder + "/" + HiddenPrefix + hash + LockSuffix;
}

std::string TemporaryPrefix(const std::string& path) { return HiddenPrefix + NameHash(LocalNameOf(path)) + "-"; }

TLockFile TakeLock(const std::string& path) {
    try {
        std::optional<TLockFile> lock = TLockFile::TryTake(LockPath(FolderOf(path), NameHash(LocalNameOf(path))));
        if (!lock)
            throw ERecordBusyError("记录“" + LocalNameOf(path) +
                                   "”正由另一个上传使用（另一个窗口或 tovrenza --resend），"
                                   "这次不能写入或发送它。请等那个上传结束后再试。");
        return std::move(*lock);
    } catch (const EOSError& error) {
        throw ERecordFolderError("无法建立记录文件“" + path + "”：" + SystemErrorText(error.SystemCode()) + "。");
    }
}

[[noreturn]] void CannotRead(const std::string& path, const EOSError& error) {
    throw ERecordFileError("无法读取记录文件“" + path + "”：" + SystemErrorText(error.SystemCode()) + "。");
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

std::optional<std::string> TOwnedRecord::Earlier() const {
    try {
        return ReadFileContent(path_, LargestRecord).Bytes;
    } catch (const EOSError& error) {
        if (IsNoSuchFile(error.SystemCode())) return std::nullopt;
        CannotRead(path_, error);
    }
}

void TOwnedRecord::Write(const std::string& content) {
    try {
        taken_ = ReplaceFileDurably(path_, TemporaryPrefix(path_), content);
        content_ = content;
    } catch (const EOSError& error) {
        throw ERecordFolderError("无法写入记录文件“" + path_ + "”：" + SystemErrorText(error.SystemCode()) + "。");
    }
}

const std::string* TOwnedRecord::Adopt() {
    try {
        TFileContent file = ReadFileContent(path_, LargestRecord);
        taken_ = file.Identity;
        content_ = std::move(file.Bytes);
        return &content_;
    } catch (const EOSError& error) {
        if (IsNoSuchFile(error.SystemCode())) return nullptr;
        CannotRead(path_, error);
    }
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

// Paths are the folder as given, "/" and the name: a record's local name is
// what follows its last "/" on every system.
std::vector<std::string> RecordCandidates(const std::string& directory) {
    std::vector<std::string> paths;
    const std::string folder = directory.ends_with('/') ? directory : directory + "/";
    try {
        for (const auto& entry : std::filesystem::directory_iterator(FileSystemPath(directory))) {
            const std::string name = LocalPath(entry.path().filename());
            if (name.ends_with(RecordFileSuffix)) paths.push_back(folder + name);
        }
    } catch (const std::filesystem::filesystem_error& error) {
        throw ERecordFileError("无法读取记录文件夹“" + directory + "”：" + SystemErrorText(error.code()) + "。");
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

int WaitingRecords(const std::string& directory) {
    try {
        return static_cast<int>(RecordCandidates(directory).size());
    } catch (const ERecordFileError&) {
        return 0;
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
