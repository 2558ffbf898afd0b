#pragma once
// The patent record file: 22 lines "caption=text" followed by CR LF, in the
// ANSI code page's bytes, no byte-order mark, named after the patent with the
// suffix "ljk.txt".
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DurableFile.h"
#include "platform/Exception.h"

inline constexpr char RecordFileSuffix[] = "ljk.txt";

// The keys of the 22 lines (UTF-8), the captions of Label1 to Label22.
extern const std::array<std::string_view, 22> RecordKeys;

// The record file cannot be built or written. The message is UTF-8 Chinese
// for the operator: which field or file, and why.
class ERecordFileError : public Exception {
public:
    using Exception::Exception;
};

// The name holds no regular file (a folder, a link, a pipe): no record.
class ENoRegularRecordFile : public ERecordFileError {
public:
    using ERecordFileError::ERecordFileError;
};

// The file is there, but it may not be read (permission, an I/O error).
class ERecordUnreadable : public ERecordFileError {
public:
    using ERecordFileError::ERecordFileError;
};

struct TRecordFile {
    std::string RecordFilePath;   // local path (UTF-8 file name)
    std::string RecordFileName;   // the remote name, in the code page's bytes
    std::string Content;          // the file's bytes, as written or read
};

// The largest file taken for a record.
inline constexpr std::int64_t LargestRecord = 1024 * 1024;

// The patent name: the text without its leading and trailing bytes 0 to 32.
std::string PatentName(std::string_view edit5Text);

// The longest text a field takes, in UTF-16 units, as both windows count a
// field's length. A unit is at most 4 bytes in any code page (GB18030), so
// 22 such fields with their keys stay within LargestRecord: every record
// written is one that ReadRecordFile takes.
inline constexpr int LongestFieldText = 10000;

// A field's UTF-8 text in the code page's bytes. A character the code page
// cannot hold raises ERecordFileError naming the field (`nameUtf8`, as the
// operator knows it) and the character; it is never replaced.
std::string FieldInCodePage(std::string_view nameUtf8, std::string_view textUtf8);

// One field as its record line is written from it, all UTF-8: the line's key
// (its label's caption), the name the operator knows the field by (the
// caption the window shows), and its text exactly as typed.
struct TRecordField {
    std::string Key;
    std::string Name;
    std::string Text;
};
using TRecordFields = std::array<TRecordField, 22>;

// The record of the 22 fields, line N "key=text" of field N followed by CR
// LF in the code page's bytes, as directory, the system's separator, the patent name (field
// 5's text, see PatentName) + "ljk.txt"; nothing is written. Raises
// ERecordFileError naming the field for a text that holds a control
// character (a line break would change the record's lines), is longer than
// LongestFieldText or holds a character the code page cannot hold; and for a
// patent name holding "/" or "\" (it would leave the directory here and on
// the server).
TRecordFile BuildRecord(const TRecordFields& fields, const std::string& directory);

// `content`, read from `path`, as a left-behind record is resent: it must be
// what BuildRecord builds, read in the code page set now: at most 1 MiB,
// exactly 22 lines each ending in CR LF, line N being key N, "=" and text,
// and named after the patent name of line 5. Raises ERecordFileError saying
// what is not so.
TRecordFile ParseRecord(const std::string& path, std::string content);

// The bytes of the file at `path` taken for a record (see ReadFileContent),
// as every reader of the folder reads them; none when nothing is under the
// name (the open that reads it tells). What is no regular file raises
// ENoRegularRecordFile, on every system alike; a failed read ERecordFileError
// with the system's reason.
std::optional<TFileContent> ReadRecordBytes(const std::string& path);

// ParseRecord of ReadRecordBytes; nothing is changed. A file gone raises
// ERecordFileError too.
TRecordFile ReadRecordFile(const std::string& path);

// The keys (UTF-8) of the lines in which `earlier` and `now` differ; none
// when `earlier` is no record's content.
std::optional<std::vector<std::string>> DifferingFields(const std::string& earlier, const std::string& now);
