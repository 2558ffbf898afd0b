/*
 * Checks that a file is replaced whole through a temporary file, read together with its identity,
 * deleted only when that identity still matches, and that a lock file admits one holder.
 * ReplaceFileDurably returns the identity of the file it put in place; later calls compare against
 * it to tell one file from another under the same name. A process-wide hook reports the steps of a
 * replace, and the fixture clears it after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/DurableFile.h"
#include "platform/Exception.h"
#include "support/temporary_file.h"

namespace {

std::string Contents(const std::string& path) {
    // Going through u8string makes the path UTF-8 on Windows too, where a plain narrow string
    // would be read in the system's code page. Binary mode keeps \r\n as written.
    std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<TReplaceStep> stepsReached;

void RecordStep(TReplaceStep step) { stepsReached.push_back(step); }

class DurableFileTest : public ::testing::Test {
protected:
    void TearDown() override { SetReplaceStepHook(nullptr); }

    TemporaryDirectory dir_{"tovrenza-durable"};
};

TEST_F(DurableFileTest, ReplacesTheFileInStepsAndLeavesNoTemporaryFile) {
    const std::string path = dir_ / "数据采集装置ljk.txt";
    const TFileIdentity first = ReplaceFileDurably(path, ".tovrenza-", "first content\r\n");
    stepsReached.clear();
    SetReplaceStepHook(RecordStep);
    const TFileIdentity second = ReplaceFileDurably(path, ".tovrenza-", "second\r\n");
    EXPECT_EQ(Contents(path), "second\r\n");
    EXPECT_EQ(dir_.FileNames(), std::vector<std::string>{"数据采集装置ljk.txt"});
    EXPECT_EQ(FileIdentityAt(path), second);
    EXPECT_NE(first, second);   // a new file took the name
    const std::vector<TReplaceStep> inOrder = {TReplaceStep::Created, TReplaceStep::Written, TReplaceStep::Synced,
                                               TReplaceStep::Renamed, TReplaceStep::FolderSynced};
    EXPECT_EQ(stepsReached, inOrder);
}

TEST_F(DurableFileTest, AFailedReplaceRaisesAndLeavesNothing) {
    EXPECT_THROW(ReplaceFileDurably(dir_ / "missing/record.txt", ".tovrenza-", "x"), EFCreateError);
    EXPECT_TRUE(dir_.FileNames().empty());
    EXPECT_EQ(FileIdentityAt(dir_ / "missing/record.txt"), std::nullopt);
}

TEST_F(DurableFileTest, ReadsUpToOneByteOverTheLimitFromTheFileItNames) {
    const std::string path = dir_ / "专利ljk.txt";
    const TFileIdentity written = ReplaceFileDurably(path, ".tovrenza-", "0123456789");
    struct Case {
        std::int64_t limit;
        std::string expected;
    };
    // The one byte past the limit lets a caller see that the file is too long without reading it
    // whole: ten bytes under a limit of 4 give five, while a limit of 10 gives exactly ten.
    const Case cases[] = {{100, "0123456789"}, {10, "0123456789"}, {4, "01234"}, {0, "0"}};
    for (const Case& c : cases) {
        const TFileContent content = ReadFileContent(path, c.limit);
        EXPECT_EQ(content.Bytes, c.expected) << c.limit;
        EXPECT_EQ(content.Identity, written) << c.limit;
    }
    EXPECT_THROW(ReadFileContent(dir_.Path(), 100), EFOpenError);
    EXPECT_THROW(ReadFileContent(dir_ / "missing.txt", 100), EFOpenError);
}

TEST_F(DurableFileTest, DeletesOnlyTheFileItWasGiven) {
    const std::string path = dir_ / "record.txt";
    const TFileIdentity earlier = ReplaceFileDurably(path, ".tovrenza-", "earlier");
    const TFileIdentity later = ReplaceFileDurably(path, ".tovrenza-", "later");
    // The name now belongs to the later file, so the earlier identity must not remove it.
    EXPECT_FALSE(DeleteFileIfSame(path, earlier));
    EXPECT_EQ(Contents(path), "later");
    EXPECT_TRUE(DeleteFileIfSame(path, later));
    EXPECT_EQ(FileIdentityAt(path), std::nullopt);
    EXPECT_FALSE(DeleteFileIfSame(path, later));
}

TEST_F(DurableFileTest, OneLockHolderAtATimeAndTheLockFileGoesWithIt) {
    const std::string path = dir_ / "records.lock";
    {
        std::optional<TLockFile> held = TLockFile::TryTake(path);
        ASSERT_TRUE(held.has_value());
        EXPECT_FALSE(TLockFile::TryTake(path).has_value());
        // Ownership passes to moved, which keeps the lock until the end of this block.
        const TLockFile moved = std::move(*held);
        held.reset();   // the moved-from object releases nothing
        EXPECT_FALSE(TLockFile::TryTake(path).has_value());
    }
    EXPECT_EQ(FileIdentityAt(path), std::nullopt);
    EXPECT_TRUE(TLockFile::TryTake(path).has_value());
    // A lock somebody holds gives an empty result; a lock file that cannot be created raises.
    EXPECT_THROW(TLockFile::TryTake(dir_ / "missing/records.lock"), EFCreateError);
}

}   // namespace
