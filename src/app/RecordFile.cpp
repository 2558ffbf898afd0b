#include "app/RecordFile.h"

#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"

std::string PatentName(std::string_view edit5Text) {
    return TrimControl(edit5Text);
}

std::string RecordLine(std::string_view caption, std::string_view text) {
    std::string line(caption);
    line += '=';
    line += text;
    return line;
}

namespace {

// Why `name` cannot stand as a file name inside one directory; empty when it
// can. "\" is looked for by character, not by byte: in GBK it is also the
// trail byte of double-byte characters (乗 is 81 5C), which separate nothing.
std::string ForbiddenNameReason(const std::string& name) {
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (IsAnsiLeadByte(byte) && i + 1 < name.size()) {
            ++i;
        } else if (byte == '/' || byte == '\\') {
            return "The patent name holds a directory separator (\"/\" or \"\\\").";
        } else if (byte < 32) {
            return "The patent name holds a control character.";
        }
    }
    return {};
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    // An empty directory gives a bare relative name, and a trailing slash is not doubled: "/a" and
    // "/a/" both give "/a/x" for "x".
    if (directory.empty() || directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

}  // namespace

TRecordFile WriteRecordLines(const TStringList& lines, const std::string& patentName,
                             const std::string& directory) {
    TRecordFile record;
    record.RecordFileName = patentName + RecordFileSuffix;
    record.RecordFilePath = JoinPath(directory, AnsiToUtf8(record.RecordFileName, "record file name"));
    if (const std::string reason = ForbiddenNameReason(patentName); !reason.empty())
        throw EFCreateError("Cannot create file \"" + FileNameForMessage(record.RecordFilePath) + "\". " +
                            reason);

    std::string content;
    for (const std::string& line : lines) content += line + "\r\n";
    TFileStream file(record.RecordFilePath, TFileMode::CreateExclusive);
    file.WriteString(content);
    return record;
}
