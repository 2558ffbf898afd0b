// The record folder: a write killed at any step, a full file system, two
// owners of one record, and a name taken over by another file.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/records/RecordFolder.h"
#include "support/temporary_file.h"

namespace {

std::vector<std::string> Entries(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TReplaceStep stopAt;

void KillAt(TReplaceStep step) {
    if (step == stopAt) raise(SIGKILL);
}

// Runs `work` in a child process; its exit status, or 128 + the signal that ended it.
template <class Work>
int InChild(Work work) {
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 1;
        try {
            code = work();
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

class RecordFolder : public ::testing::Test {
protected:
    TemporaryDirectory dir{"tovrenza-folder"};
    std::string path = dir / "数据采集装置ljk.txt";
    const std::string earlier = "专利权人=earlier\r\n";
    const std::string later = std::string(5000, 'n') + "\r\n";
};

}   // namespace

// Whenever the writer dies, the name holds the whole earlier or the whole
// new record, anything else is a temporary file that is never a candidate,
// and the next start clears it away.
TEST_F(RecordFolder, AWriterKilledAtAnyStepLeavesTheWholeOldOrTheWholeNewRecord) {
    const struct {
        TReplaceStep step;
        bool newRecord;
    } cases[] = {{TReplaceStep::Created, false},
                 {TReplaceStep::Written, false},
                 {TReplaceStep::Synced, false},
                 {TReplaceStep::Renamed, true},
                 {TReplaceStep::FolderSynced, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        TOwnedRecord(path).Write(earlier);
        stopAt = c.step;
        EXPECT_EQ(InChild([this] {
                      SetReplaceStepHook(KillAt);
                      TOwnedRecord(path).Write(later);
                      return 0;
                  }),
                  128 + SIGKILL);
        EXPECT_EQ(ReadBytes(path), c.newRecord ? later : earlier);
        EXPECT_EQ(RecordCandidates(dir.Path()), std::vector<std::string>{path});
        RemoveStaleTemporaryFiles(dir.Path());
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"数据采集装置ljk.txt"})
            << "lock and temporary file gone";
        std::filesystem::remove(path);
    }
}

// A file system that takes no more (here: the process's file size limit)
// fails the write and leaves the unsent earlier record exactly as it was.
TEST_F(RecordFolder, AFullFileSystemLeavesTheEarlierRecordIntact) {
    TOwnedRecord(path).Write(earlier);
    EXPECT_EQ(InChild([this] {
                  signal(SIGXFSZ, SIG_IGN);
                  const rlimit limit{1000, 1000};
                  setrlimit(RLIMIT_FSIZE, &limit);
                  try {
                      TOwnedRecord(path).Write(later);
                  } catch (const ERecordFileError& error) {
                      return error.Message().find(path) != std::string::npos ? 0 : 2;
                  }
                  return 3;
              }),
              0);
    EXPECT_EQ(ReadBytes(path), earlier);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"数据采集装置ljk.txt"}) << "no temporary file left";
}

TEST_F(RecordFolder, IsWrittenOwnerOnly) {
    TOwnedRecord(path).Write(later);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Between processes as between two owners in one: the second is refused
// until the first lets go, and a killed owner frees the record.
TEST_F(RecordFolder, HasOneOwnerAtATime) {
    {
        TOwnedRecord first(path);
        EXPECT_THROW(TOwnedRecord second(path), ERecordBusyError);
        EXPECT_EQ(InChild([this] {
                      try {
                          TOwnedRecord other(path);
                      } catch (const ERecordBusyError&) {
                          return 0;
                      }
                      return 1;
                  }),
                  0);
        TOwnedRecord otherRecord(dir / "另一装置ljk.txt");   // other names are free
    }
    EXPECT_NO_THROW(TOwnedRecord again(path));
    EXPECT_EQ(InChild([this] {
                  static std::optional<TOwnedRecord> held;
                  held.emplace(path);
                  raise(SIGKILL);
                  return 1;
              }),
              128 + SIGKILL);
    EXPECT_NO_THROW(TOwnedRecord afterKill(path));
    EXPECT_TRUE(Entries(dir.Path()).empty());
}

// Only the file written (or read) is deleted after delivery; one that took
// its name meanwhile is left, and the record is not said to be kept.
TEST_F(RecordFolder, DeletesOnlyTheFileItWroteOrRead) {
    TOwnedRecord owned(path);
    owned.Write(earlier);
    EXPECT_TRUE(owned.Kept());
    const std::string other = dir / "other";
    std::ofstream(other, std::ios::binary) << later;
    std::filesystem::rename(other, path);
    EXPECT_FALSE(owned.Kept());
    EXPECT_FALSE(owned.DeleteDelivered());
    EXPECT_EQ(ReadBytes(path), later);

    const std::string* adopted = owned.Adopt();
    ASSERT_NE(adopted, nullptr);
    EXPECT_EQ(*adopted, later);
    EXPECT_TRUE(owned.DeleteDelivered());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(owned.Adopt(), nullptr) << "nothing left to take";
}

// A temporary file whose writer still owns its record is not stale.
TEST_F(RecordFolder, KeepsTheTemporaryFileOfALiveWriter) {
    static std::string seen;
    struct Peek {
        static void At(TReplaceStep step) {
            if (step != TReplaceStep::Written) return;
            const std::string folder = seen;
            RemoveStaleTemporaryFiles(folder);
            int temporary = 0;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                temporary += entry.path().extension() == ".tmp";
            if (temporary != 1) std::abort();
        }
    };
    seen = dir.Path();
    SetReplaceStepHook(Peek::At);
    TOwnedRecord(path).Write(later);
    SetReplaceStepHook(nullptr);
    EXPECT_EQ(ReadBytes(path), later);
}
