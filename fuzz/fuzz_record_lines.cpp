// The record as the window writes it: 22 fields (the input split at NUL
// bytes), each taken as a paste into an empty field, under the patent name
// "fuzz" and field 5's text. A field then holds no control character, and the
// record is either refused with our own error (a character the code page
// cannot hold, a name that cannot be a file's) or written as exactly its 22
// lines, each ended by CR LF, and read back as a record.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "RecordDirectory.h"
#include "app/form/FieldInput.h"
#include "app/records/RecordFile.h"
#include "app/records/RecordFolder.h"
#include "platform/CodePage.h"

namespace {

bool HasControl(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
    return false;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    TRecordFields fields;
    for (size_t n = 0; n < fields.size(); ++n) {
        const std::size_t end = rest.find('\0');
        const std::string text = FieldInsert(rest.substr(0, end), 0).Text;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (HasControl(text)) std::abort();
        fields[n] = {std::string(RecordKeys[n]), "字段" + std::to_string(n + 1), n == 4 ? "fuzz" + text : text};
    }
    try {
        const TRecordFile record = BuildRecord(fields, TRecordDirectory::Path());
        std::string expected;
        for (const TRecordField& field : fields)
            expected += Utf8ToAnsi(field.Key, "key") + "=" + Utf8ToAnsi(field.Text, "text") + "\r\n";
        if (record.Content != expected) std::abort();
        TOwnedRecord(record.RecordFilePath).Write(record.Content);
        if (ReadRecordFile(record.RecordFilePath).Content != expected) std::abort();
        std::filesystem::remove(record.RecordFilePath);
    } catch (const ERecordFileError&) {
        // Refused before anything was written; a written record the reader
        // refuses is a finding.
        if (!std::filesystem::is_empty(TRecordDirectory::Path())) std::abort();
    }
    return 0;
}
