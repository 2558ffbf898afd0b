// Paths put together and taken apart with the system's separator.
#include <gtest/gtest.h>

#include "platform/FileSystem.h"

TEST(FileSystemPaths, UseTheSlash) {
    EXPECT_EQ(JoinPath("/srv/records", "名ljk.txt"), "/srv/records/名ljk.txt");
    EXPECT_EQ(JoinPath("/srv/records/", "名ljk.txt"), "/srv/records/名ljk.txt");
    EXPECT_EQ(JoinPath("/", "名ljk.txt"), "/名ljk.txt");
    const struct {
        const char* path;
        const char* folder;
        const char* name;
    } cases[] = {
        {"/srv/records/名ljk.txt", "/srv/records", "名ljk.txt"},
        {"/名ljk.txt", "/", "名ljk.txt"},
        {"records/名ljk.txt", "records", "名ljk.txt"},
        {"名ljk.txt", ".", "名ljk.txt"},
        {"a\\b", ".", "a\\b"},   // a backslash is a name's character here
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FolderOfPath(c.path), c.folder) << c.path;
        EXPECT_EQ(NameOfPath(c.path), c.name) << c.path;
    }
}
