// Paths put together and taken apart with the system's separator: either
// slash separates, a backslash joins.
#include <gtest/gtest.h>

#include "platform/FileSystem.h"

TEST(FileSystemPaths, UseTheBackslash) {
    EXPECT_EQ(JoinPath("C:\\Users\\o\\records", "名ljk.txt"), "C:\\Users\\o\\records\\名ljk.txt");
    EXPECT_EQ(JoinPath("C:\\", "名ljk.txt"), "C:\\名ljk.txt");
    // The path already ends in a separator, so nothing is inserted and its forward slashes stay as
    // they are.
    EXPECT_EQ(JoinPath("C:/records/", "名ljk.txt"), "C:/records/名ljk.txt");
    // The root keeps its backslash: C: alone would mean the current folder of that drive. A bare
    // name gives a dot, the current folder.
    const struct {
        const char* path;
        const char* folder;
        const char* name;
    } cases[] = {
        {"C:\\Users\\o\\records\\名ljk.txt", "C:\\Users\\o\\records", "名ljk.txt"},
        {"C:/records/名ljk.txt", "C:/records", "名ljk.txt"},
        {"C:\\名ljk.txt", "C:\\", "名ljk.txt"},
        {"\\records\\名ljk.txt", "\\records", "名ljk.txt"},
        {"名ljk.txt", ".", "名ljk.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FolderOfPath(c.path), c.folder) << c.path;
        EXPECT_EQ(NameOfPath(c.path), c.name) << c.path;
    }
}
