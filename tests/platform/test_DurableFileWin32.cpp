// The Windows side of the durable files: owner-only access lists and a lock
// file whose releaser is deleting it.
#include <gtest/gtest.h>

#include <thread>
#include <windows.h>

#include "platform/DurableFile.h"
#include "platform/Exception.h"
#include "platform/OwnerOnly.h"
#include "platform/WideText.h"
#include "support/temporary_file.h"

namespace {

// Under wine the access list a file gets is kept as its mode bits: what
// can be checked there is whom it grants access, not that it is protected.
void ExpectOwnerOnly(const std::string& path) { EXPECT_FALSE(OthersMayAccess(path)) << path; }

std::string temporaryFileSeen;

void CheckTemporaryFile(TReplaceStep step) {
    if (step != TReplaceStep::Written) return;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(WideFromUtf8(temporaryFileSeen + "\\.t-*.tmp").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    temporaryFileSeen += "\\" + Utf8FromWide(found.cFileName);
    ExpectOwnerOnly(temporaryFileSeen);
}

TEST(DurableFileWin32, RecordsTheirTemporaryAndLockFilesAreOwnerOnly) {
    TemporaryDirectory dir("tovrenza-owner");
    // The control: what the folder gives a file by inheritance is not owner-only here.
    const TemporaryFile plain("tovrenza-plain", "x");
    ASSERT_TRUE(OthersMayAccess(plain.Path())) << "the check would prove nothing";

    temporaryFileSeen = dir.Path();
    SetReplaceStepHook(CheckTemporaryFile);
    ReplaceFileDurably(dir / "记录ljk.txt", ".t-", "bytes");
    SetReplaceStepHook(nullptr);
    EXPECT_NE(temporaryFileSeen, dir.Path()) << "the temporary file was seen";
    ExpectOwnerOnly(dir / "记录ljk.txt");

    const std::optional<TLockFile> lock = TLockFile::TryTake(dir / "记录.lock");
    ASSERT_TRUE(lock);
    ExpectOwnerOnly(dir / "记录.lock");
}

TEST(DurableFileWin32, ALockFileBeingDeletedIsTakenOnceItIsGone) {
    TemporaryDirectory dir("tovrenza-lock");
    const std::string path = dir / "a.lock";
    // A releaser between its delete and its close: the name refuses every opener.
    HANDLE releaser = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(releaser, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(DeleteFileW(WideFromUtf8(path).c_str()));
    std::thread closer([releaser] {
        Sleep(100);
        CloseHandle(releaser);
    });
    bool taken = false;
    EXPECT_NO_THROW(taken = TLockFile::TryTake(path).has_value());
    closer.join();
    EXPECT_TRUE(taken) << "taken after the releaser closed";
}

TEST(DurableFileWin32, ALockFileTheFolderRefusesIsReportedNotWaitedFor) {
    EXPECT_THROW(TLockFile::TryTake("Z:\\no-such-folder-tovrenza\\a.lock"), EFCreateError);
}

}   // namespace
