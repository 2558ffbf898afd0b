#pragma once
// A directory of the fuzzer's own for record files, removed at exit.
#include <cstdlib>
#include <filesystem>
#include <string>

struct TRecordDirectory {
    std::string path = "/tmp/tovrenza-fuzz-records-XXXXXX";
    TRecordDirectory() {
        if (mkdtemp(path.data()) == nullptr) std::abort();
    }
    ~TRecordDirectory() { std::filesystem::remove_all(path); }

    static const std::string& Path() {
        static const TRecordDirectory directory;
        return directory.path;
    }
};
