/*
 * Checks the memory and file streams, the file-system helpers beside them and the bounds of the
 * string list. Reading, writing and seeking share one position per stream, while ReadAt works from
 * an offset of its own. The file tests work in a temporary folder and open the same path under
 * different modes, to show who may share it and that a refused open neither changes the content
 * nor leaves a handle behind. Failures are checked by exception type and, where it matters, by
 * message and system code.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#undef DeleteFile   // windows.h's name for DeleteFileW, not ours
#endif

#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "platform/StringList.h"
#include "support/temporary_file.h"

namespace {

// Sizes the buffer for what lies between the position and the end, then shortens it to the count
// Read reports, so a short read leaves no padding. The count is 32 bits wide, so the remainder has
// to stay below 2 GiB; the large-file test seeks close to the end first. A full read leaves the
// position at the end.
std::string ReadAll(TStream& stream) {
    std::string bytes(static_cast<size_t>(stream.Size() - stream.Position()), '\0');
    bytes.resize(static_cast<size_t>(stream.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()))));
    return bytes;
}

TEST(MemoryStream, ReadsWritesSeeksAndResizes) {
    TMemoryStream stream;
    stream.WriteString("hello world");
    EXPECT_EQ(stream.Position(), 11);
    stream.SetPosition(6);
    EXPECT_EQ(ReadAll(stream), "world");
    char byte = 0;
    EXPECT_EQ(stream.Read(&byte, 1), 0);   // at the end

    // Five back from the end of 11 is 6, so W replaces the w of world and the position becomes 7.
    stream.Seek(-5, TSeekOrigin::soEnd);
    stream.WriteString("W");
    stream.SetSize(7);   // keeps the leading bytes, clamps the position
    EXPECT_EQ(stream.Position(), 7);
    stream.SetPosition(0);
    EXPECT_EQ(ReadAll(stream), "hello W");

    // A write past the end and a regrowth show zeros, never old content.
    stream.SetSize(3);
    // Two past the end of 3 is 5: the write grows the stream to six bytes, and bytes 3 and 4,
    // which once held "lo", have to read as zero.
    stream.Seek(2, TSeekOrigin::soEnd);
    stream.WriteString("!");
    stream.SetPosition(0);
    EXPECT_EQ(ReadAll(stream), std::string("hel\0\0!", 6));
    // The l at index 2 is cut off by the first call and must not come back with the second.
    stream.SetSize(2);
    stream.SetSize(4);
    EXPECT_EQ(std::string(stream.Memory(), 4), std::string("he\0\0", 4));

    EXPECT_THROW(stream.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
    stream.Clear();
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Position(), 0);
}

TEST(MemoryStream, GrowsAcrossManySmallWrites) {
    TMemoryStream stream;
    std::string expected;
    // The pieces add up to 108890 bytes; however the buffer grows on the way, the earlier bytes
    // have to be carried over intact.
    for (int i = 0; i < 20000; ++i) {
        const std::string piece = std::to_string(i) + ",";
        stream.WriteString(piece);
        expected += piece;
    }
    EXPECT_EQ(stream.StoredSize(), static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(std::string(stream.Memory(), expected.size()), expected);
}

class FileStreamTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return dir_ / name; }
    static std::string Contents(const std::string& path) {
        std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void WriteFile(const std::string& path, const std::string& bytes) {
        // The stream closes when this function returns, which ends the exclusive hold so that the
        // test can open the path again.
        TFileStream file(path, TFileMode::CreateExclusive);
        file.WriteString(bytes);
    }

    TemporaryDirectory dir_{"tovrenza-platform"};
};

TEST_F(FileStreamTest, CreateReplacesAnOlderFile) {
    const std::string path = PathOf("数据采集装置ljk.txt");
    WriteFile(path, "a much longer first content\r\n");
    // The second content is shorter, so a file that was overwritten without being cut would still
    // show the tail of the first.
    WriteFile(path, "second\r\n");
    EXPECT_EQ(Contents(path), "second\r\n");

    TFileStream reader(path, TFileMode::ReadShareAll);
    EXPECT_EQ(reader.Size(), 8);
    EXPECT_EQ(ReadAll(reader), "second\r\n");
}

// The file's own position is neither used nor moved.
TEST_F(FileStreamTest, ReadsAtAnOffsetLeavingThePosition) {
    const std::string path = PathOf("record.txt");
    WriteFile(path, "0123456789");
    TFileStream reader(path, TFileMode::ReadDenyWrite);
    reader.SetPosition(2);
    char bytes[8] = {};
    EXPECT_EQ(reader.ReadAt(bytes, 4, 5), 4);
    EXPECT_EQ(std::string(bytes, 4), "5678");
    // Offset 7 of ten bytes leaves three, so the count returned matters: the rest of the buffer
    // still holds older bytes.
    EXPECT_EQ(reader.ReadAt(bytes, 8, 7), 3);   // fewer at the end
    EXPECT_EQ(std::string(bytes, 3), "789");
    EXPECT_EQ(reader.ReadAt(bytes, 8, 10), 0);
    EXPECT_EQ(reader.Position(), 2);
    EXPECT_EQ(ReadAll(reader), "23456789");
}

TEST_F(FileStreamTest, ExclusiveCreateRefusesASecondOpenerAndKeepsTheContent) {
    const std::string path = PathOf("record.txt");
    TFileStream writer(path, TFileMode::CreateExclusive);
    writer.WriteString("first");
    try {
        TFileStream second(path, TFileMode::CreateExclusive);
        FAIL() << "a second exclusive writer was let in";
    } catch (const EFCreateError& e) {
        EXPECT_NE(e.Message().find("Cannot create file \"" + path + "\". "), std::string::npos) << e.Message();
    }
    EXPECT_THROW(TFileStream(path, TFileMode::ReadDenyWrite), EFOpenError);
    // The refused creator must not have emptied the file: the cut may come only after exclusive
    // access is granted.
    EXPECT_EQ(Contents(path), "first");
    TFileStream sharedReader(path, TFileMode::ReadShareAll);   // shares with everyone
    EXPECT_EQ(ReadAll(sharedReader), "first");
}

TEST_F(FileStreamTest, ReadersDenyingWritersShareWithEachOther) {
    const std::string path = PathOf("data.bin");
    WriteFile(path, "payload");
    TFileStream first(path, TFileMode::ReadDenyWrite);
    TFileStream second(path, TFileMode::ReadDenyWrite);
    EXPECT_EQ(ReadAll(second), "payload");
    EXPECT_THROW(TFileStream(path, TFileMode::CreateExclusive), EFCreateError);
    EXPECT_EQ(Contents(path), "payload");
}

TEST_F(FileStreamTest, RefusedOpensCloseWhatTheyOpened) {
    const auto openDescriptors = [] {
#ifdef _WIN32
        DWORD count = 0;
        GetProcessHandleCount(GetCurrentProcess(), &count);
        return static_cast<std::ptrdiff_t>(count);
#else
        // Listing the folder opens a descriptor of its own; it is counted in both readings and so
        // cancels out.
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
#endif
    };
    const std::string path = PathOf("record.txt");
    TFileStream writer(path, TFileMode::CreateExclusive);
    const auto before = openDescriptors();
    // On Linux a folder can be opened for reading, so refusing it may mean closing a descriptor
    // that was already obtained.
    EXPECT_THROW(TFileStream(dir_.Path(), TFileMode::ReadShareAll), EFOpenError);
    EXPECT_THROW(TFileStream(path, TFileMode::CreateExclusive), EFCreateError);
    EXPECT_THROW(TFileStream(path, TFileMode::ReadDenyWrite), EFOpenError);
    EXPECT_EQ(openDescriptors(), before);
}

// The reason is the system's text for the system's code: Linux's texts are
// fixed, Windows' depend on its language (and wine has texts of its own).
TEST_F(FileStreamTest, FailuresNameTheFileAndTheReason) {
    struct Case {
        std::string path;
        TFileMode mode;
        std::string expected;
        int code;
    };
#ifdef _WIN32
    Case cases[] = {
        {PathOf("missing.txt"), TFileMode::ReadShareAll, "Cannot open file \"" + PathOf("missing.txt") + "\". ",
         ERROR_FILE_NOT_FOUND},
        {dir_.Path(), TFileMode::ReadDenyWrite, "Cannot open file \"" + dir_.Path() + "\". ", 336},
        {PathOf("no/dir.txt"), TFileMode::CreateExclusive, "Cannot create file \"" + PathOf("no/dir.txt") + "\". ",
         ERROR_PATH_NOT_FOUND},
    };
    for (Case& c : cases) c.expected += SysErrorMessage(c.code);
#else
    const Case cases[] = {
        {PathOf("missing.txt"), TFileMode::ReadShareAll,
         "Cannot open file \"" + PathOf("missing.txt") + "\". No such file or directory", ENOENT},
        {dir_.Path(), TFileMode::ReadDenyWrite, "Cannot open file \"" + dir_.Path() + "\". Is a directory", EISDIR},
        {PathOf("no/dir.txt"), TFileMode::CreateExclusive,
         "Cannot create file \"" + PathOf("no/dir.txt") + "\". No such file or directory", ENOENT},
    };
#endif
    for (const Case& c : cases) {
        try {
            TFileStream stream(c.path, c.mode);
            ADD_FAILURE() << c.path << " opened";
        } catch (const EOSError& e) {
            EXPECT_EQ(e.Message(), c.expected);
            EXPECT_EQ(e.SystemCode(), c.code) << c.path;
            // Catching by reference keeps the real type of the exception for this check: the
            // create mode has to raise EFCreateError, a read mode EFOpenError.
            const bool rightKind = c.mode == TFileMode::CreateExclusive
                                       ? dynamic_cast<const EFCreateError*>(&e) != nullptr
                                       : dynamic_cast<const EFOpenError*>(&e) != nullptr;
            EXPECT_TRUE(rightKind) << c.path;
        }
    }
}

// A file larger than 4 GiB (sparse: no disk space used) keeps its size and
// positions whole, as sending it from an offset needs.
TEST_F(FileStreamTest, SizesAndPositionsPastFourGiB) {
    const std::string path = PathOf("large.bin");
    const std::int64_t fourGiB = std::int64_t{1} << 32;
    {
        TFileStream writer(path, TFileMode::CreateExclusive);
        writer.SetSize(fourGiB + 10);
        // The five bytes of "tail!" run from 4 GiB + 5 up to the end at 4 GiB + 10, so the size
        // stays as set. A position cut to 32 bits would land at 5 instead.
        writer.SetPosition(fourGiB + 5);
        writer.WriteString("tail!");
    }
    TFileStream reader(path, TFileMode::ReadShareAll);
    EXPECT_EQ(reader.Size(), fourGiB + 10);
    EXPECT_EQ(reader.Seek(-5, TSeekOrigin::soEnd), fourGiB + 5);
    EXPECT_EQ(ReadAll(reader), "tail!");
}

TEST_F(FileStreamTest, ExistsAndDelete) {
    const std::string path = PathOf("gone.txt");
    EXPECT_FALSE(FileExists(path));
    WriteFile(path, "x");
    EXPECT_TRUE(FileExists(path));
    EXPECT_FALSE(FileExists(dir_.Path()));   // a directory is no file
    EXPECT_TRUE(DeleteFile(path));
    EXPECT_FALSE(FileExists(path));
    EXPECT_TRUE(DeleteFile(path));   // already gone
    // A missing file counts as deleted, since the name is free afterwards, while a folder is
    // refused.
    EXPECT_FALSE(DeleteFile(dir_.Path()));
}

TEST(FileSystem, ExecutableAndErrorTexts) {
#ifdef _WIN32
    const std::string name = "tests_platform.exe";
    const std::string separators = "\\/";
#else
    const std::string name = "tests_platform";
    const std::string separators = "/";
#endif
    const std::string path = ExecutablePath();
    const size_t separator = path.find_last_of(separators);
    ASSERT_NE(separator, std::string::npos) << path;
    EXPECT_EQ(path.substr(separator + 1), name);
    EXPECT_EQ(ExecutableDirectory(), path.substr(0, separator));
#ifdef _WIN32
    // The system's own text, without the line end it comes with.
    const std::string text = SysErrorMessage(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("System error"), std::string::npos) << text;
    EXPECT_EQ(FileNameForMessage("C:\\tmp\\专利ljk.txt"), "C:\\tmp\\\xD7\xA8\xC0\xFBljk.txt");
#else
    EXPECT_EQ(SysErrorMessage(ENOENT), "No such file or directory");
    EXPECT_EQ(FileNameForMessage("/tmp/专利ljk.txt"), "/tmp/\xD7\xA8\xC0\xFBljk.txt");
#endif
    // GBK has no code for this character, so its four UTF-8 bytes are spelled out as visible \x
    // text, where Utf8ToAnsi would raise an error.
    EXPECT_EQ(FileNameForMessage("/tmp/\xF0\x9F\x98\x80"), "/tmp/\\xF0\\x9F\\x98\\x80");
}

TEST(StringList, IndexesOutsideTheListRaise) {
    TStringList list{"a", "b"};
    // Index 2 equals the length, which Insert accepts as appending: a, b, c. After z goes to the
    // front, Delete(1) removes a.
    list.Insert(2, "c");
    list.Insert(0, "z");
    list.Delete(1);
    EXPECT_EQ(list, (TStringList{"z", "b", "c"}));
    EXPECT_THROW(list[3], EListError);
    EXPECT_THROW(list[-1], EListError);
    // The list holds three entries, so 3 would still be a valid place to insert but is already out
    // of range for reading and deleting.
    EXPECT_THROW(list.Insert(5, "x"), EListError);
    EXPECT_THROW(list.Delete(3), EListError);
    const TStringList& constList = list;
    EXPECT_THROW(constList[3], EListError);
}

}   // namespace
