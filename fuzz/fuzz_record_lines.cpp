// The record's lines as the window builds them: 22 fields (the input split
// at NUL bytes) in the code page, each "caption=text", written under a fixed
// name. The file holds exactly those lines, each ended by CR LF, or a field
// the code page cannot hold is refused with our own error.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "RecordDirectory.h"
#include "app/records/RecordFile.h"
#include "app/records/RecordFolder.h"

namespace {

constexpr int FieldCount = 22;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    TStringList lines;
    std::string expected;
    try {
        for (int n = 1; n <= FieldCount; ++n) {
            const std::size_t end = rest.find('\0');
            const std::string field(rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            const std::string caption = "字段" + std::to_string(n);
            const std::string line = RecordLine(FieldInCodePage(caption, caption), FieldInCodePage(caption, field));
            lines.Add(line);
            expected += line + "\r\n";
        }
        const TRecordFile record = BuildRecord(lines, "fuzz", TRecordDirectory::Path());
        TOwnedRecord(record.RecordFilePath).Write(record.Content);
        if (ReadAll(record.RecordFilePath) != expected) std::abort();
        std::filesystem::remove(record.RecordFilePath);
    } catch (const ERecordFileError&) {
    }
    return 0;
}
