// The patent name as the window checks it: the 专利名称 field's text in the
// code page, trimmed, then the record file written under it. The name must
// either be refused with our own error or give one file right in the record
// directory: never a path that leaves it, never a file elsewhere.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "RecordDirectory.h"
#include "app/records/RecordFile.h"
#include "app/records/RecordFolder.h"

namespace {

bool Trimmed(const std::string& name) {
    auto control = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    return name.empty() || (!control(name.front()) && !control(name.back()));
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string& directory = TRecordDirectory::Path();
    try {
        const std::string name = PatentName(FieldInCodePage("专利名称", text));
        if (!Trimmed(name)) std::abort();
        if (name.empty()) return 0;   // the window asks for a name first
        TRecordFields fields;
        fields[4] = {"专利名称", "专利名称", text};
        const TRecordFile record = BuildRecord(fields, directory);
        if (record.RecordFileName != name + RecordFileSuffix) std::abort();
        TOwnedRecord(record.RecordFilePath).Write(record.Content);
        const std::filesystem::path written(record.RecordFilePath);
        if (written.parent_path() != directory || !std::filesystem::is_regular_file(written)) std::abort();
        std::filesystem::remove(written);
    } catch (const ERecordFileError&) {
    }
    if (!std::filesystem::is_empty(directory)) std::abort();
    return 0;
}
