#pragma once
// The patent record file: 22 lines "caption=text" followed by CR LF, in the
// ANSI code page's bytes, no byte-order mark, named after the patent with the
// suffix "ljk.txt".
#include <string>
#include <string_view>

#include "platform/StringList.h"

inline constexpr char RecordFileSuffix[] = "ljk.txt";

struct TRecordFile {
    std::string RecordFilePath;   // local path (UTF-8 file name)
    std::string RecordFileName;   // the remote name, in the code page's bytes
};

// The patent name: the text without its leading and trailing bytes 0 to 32.
std::string PatentName(std::string_view edit5Text);

// "caption=text"; both in the code page's bytes, the text exactly as typed.
std::string RecordLine(std::string_view caption, std::string_view text);

// Writes `lines` (each followed by CR LF) to directory + "/" + patentName +
// "ljk.txt", replacing an older file of that name. A patent name holding "/",
// "\" or a byte below 32 would leave the directory here and on the server, so
// it raises EFCreateError naming the file and the reason, and nothing is
// written. Otherwise EFCreateError / EStreamError from the file system, and
// EEncodingError when the name has no local (UTF-8) form.
TRecordFile WriteRecordLines(const TStringList& lines, const std::string& patentName,
                             const std::string& directory);
