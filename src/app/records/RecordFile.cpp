#include "app/records/RecordFile.h"

#include <algorithm>

#include "app/records/FileErrorText.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Utf8.h"

const std::array<std::string_view, 22>
    RecordKeys{"专利权人",   "发明人所在单位", "发明人",   "专利类型",   "专利名称\\软件著作权名称",
               "申请时间",   "法律状态",       "授权时间", "专利号",     "公开日",
               "备注",       "申请费",         "文印",     "实质审查费", "年费",
               "专利登记费", "证书印花税",     "代理费",   "备注1",      "Ostrel市补贴",
               "备注2",      "备注3"};

std::string PatentName(std::string_view edit5Text) { return TrimControl(edit5Text); }

namespace {

// 22 lines of a key (up to 64 bytes), "=", the longest text at 4 bytes a
// unit and CR LF stay within what a reader takes.
static_assert(std::tuple_size_v<TRecordFields> * (64 + 1 + 4 * LongestFieldText + 2) <= LargestRecord);

// The first character of `textUtf8` the code page cannot hold, as "“X”（U+XXXX）".
std::string FirstUnwritableCharacter(std::string_view textUtf8) {
    for (size_t i = 0; i < textUtf8.size();) {
        const size_t length = std::min<size_t>(std::max(Utf8SequenceLength(static_cast<unsigned char>(textUtf8[i])), 1),
                                               textUtf8.size() - i);
        const std::string_view character = textUtf8.substr(i, length);
        try {
            Utf8ToAnsi(character, "character");
        } catch (const EEncodingError&) {
            return "“" + std::string(character) + "”（" + CodePointText(DecodeUtf8(character)) + "）";
        }
        i += length;
    }
    return {};
}

// The first control character of `textUtf8` (C0 or DEL), as "U+000A"; empty
// when there is none. Bytes of other characters are never below 128 in UTF-8.
std::string FirstControlCharacter(std::string_view textUtf8) {
    for (const char c : textUtf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) return CodePointText(byte);
    }
    return {};
}

// A field's text as its line takes it: one line in the code page.
std::string LineText(const TRecordField& field) {
    const std::string named = "“" + field.Name + "”";
    if (const std::string control = FirstControlCharacter(field.Text); !control.empty())
        throw ERecordFileError(named + "里有换行或其他控制字符（" + control +
                               "），记录的每个字段只能是一行文字。请删去这个字符后再上传。");
    if (const int length = Utf16Length(field.Text); length > LongestFieldText)
        throw ERecordFileError(named + "里有 " + std::to_string(length) + " 个字符，一个字段最多只能有 " +
                               std::to_string(LongestFieldText) + " 个字符。请缩短后再上传。");
    return FieldInCodePage(field.Name, field.Text);
}

// Why `name` cannot stand as a file name inside one directory; empty when it
// can. "\" is looked for by character, not by byte: in GBK it is also the
// trail byte of double-byte characters (乗 is 81 5C), which separate nothing.
std::string ForbiddenNameReason(const std::string& name) {
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (IsAnsiLeadByte(byte) && i + 1 < name.size()) {
            ++i;
        } else if (byte == '/' || byte == '\\') {
            return "专利名称里有目录分隔符（“/”或“\\”），不能用作文件名。请去掉这些字符后再上传。";
        } else if (byte < 32) {
            return "专利名称里有控制字符，不能用作文件名。请重新输入专利名称。";
        }
    }
    return {};
}

}   // namespace

std::string FieldInCodePage(std::string_view nameUtf8, std::string_view textUtf8) {
    try {
        return Utf8ToAnsi(textUtf8, nameUtf8);
    } catch (const EEncodingError&) {
        throw ERecordFileError("“" + std::string(nameUtf8) + "”里的字符" + FirstUnwritableCharacter(textUtf8) +
                               "无法用代码页 " + AnsiCodePage() + " 写入记录。请删去或换掉这个字符。");
    }
}

TRecordFile BuildRecord(const TRecordFields& fields, const std::string& directory) {
    std::string content;
    for (const TRecordField& field : fields)
        content += FieldInCodePage(field.Name, field.Key) + "=" + LineText(field) + "\r\n";
    const std::string patentName = PatentName(FieldInCodePage(fields[4].Name, fields[4].Text));
    TRecordFile record;
    record.RecordFileName = patentName + RecordFileSuffix;
    record.RecordFilePath = JoinPath(directory, AnsiToUtf8(record.RecordFileName, "record file name"));
    if (const std::string reason = ForbiddenNameReason(patentName); !reason.empty())
        throw ERecordFileError("无法建立记录文件“" + record.RecordFilePath + "”。" + reason);
    record.Content = std::move(content);
    return record;
}

namespace {

std::string NotARecordText(const std::string& path, const std::string& why) {
    return "“" + path + "”不是记录文件：" + why;
}

[[noreturn]] void NotARecord(const std::string& path, const std::string& why) {
    throw ERecordFileError(NotARecordText(path, why));
}

std::string LineNumber(size_t index) { return "第 " + std::to_string(index + 1) + " 行"; }

// The texts of the 22 lines, each checked against its key. A line ends at
// its LF, which must follow a CR.
std::vector<std::string> RecordTexts(const std::string& path, const std::string& bytes) {
    if (bytes.size() > static_cast<size_t>(LargestRecord)) NotARecord(path, "它大于 1 MiB。");
    std::vector<std::string> texts;
    for (size_t start = 0; start < bytes.size();) {
        const size_t end = bytes.find('\n', start);
        const size_t n = texts.size();
        if (n == RecordKeys.size()) NotARecord(path, "它多于 22 行。");
        if (end == std::string::npos || end == start || bytes[end - 1] != '\r')
            NotARecord(path, LineNumber(n) + "没有以 CR LF 结束。");
        const std::string line = bytes.substr(start, end - 1 - start);
        if (line.find('\r') != std::string::npos) NotARecord(path, LineNumber(n) + "里有单独的 CR。");
        try {
            AnsiToUtf8(line, "record line");
        } catch (const EEncodingError&) {
            NotARecord(path, LineNumber(n) + "不是代码页 " + AnsiCodePage() + " 的文字。");
        }
        const std::string key = Utf8ToAnsi(std::string(RecordKeys[n]) + "=", "record key");
        if (line.compare(0, key.size(), key) != 0)
            NotARecord(path, LineNumber(n) + "不是以“" + std::string(RecordKeys[n]) + "=”开始。");
        texts.push_back(line.substr(key.size()));
        start = end + 1;
    }
    if (texts.size() != RecordKeys.size())
        NotARecord(path, "它只有 " + std::to_string(texts.size()) + " 行，记录文件有 22 行。");
    return texts;
}

}   // namespace

TRecordFile ParseRecord(const std::string& path, std::string content) {
    const std::vector<std::string> texts = RecordTexts(path, content);
    TRecordFile record;
    record.RecordFilePath = path;
    record.RecordFileName = PatentName(texts[4]) + RecordFileSuffix;
    record.Content = std::move(content);
    if (PatentName(texts[4]).empty() || !ForbiddenNameReason(PatentName(texts[4])).empty() ||
        NameOfPath(path) != AnsiToUtf8(record.RecordFileName, "record file name"))
        NotARecord(path, "文件名与第 5 行的专利名称不符。");
    return record;
}

std::optional<TFileContent> ReadRecordBytes(const std::string& path) {
    try {
        return ReadFileContent(path, LargestRecord);
    } catch (const EFNotRegularError&) {
        throw ENoRegularRecordFile(NotARecordText(path, "它不是普通文件（而是文件夹、链接或其他特殊文件）。"));
    } catch (const EOSError& error) {
        if (IsNoSuchFile(error.SystemCode())) return std::nullopt;
        throw ERecordUnreadable("无法读取记录文件“" + path + "”：" +
                                SystemErrorText(TFileOperation::ReadFile, error.SystemCode()) + "。");
    }
}

TRecordFile ReadRecordFile(const std::string& path) {
    std::optional<TFileContent> file = ReadRecordBytes(path);
    if (!file) throw ERecordFileError("无法读取记录文件“" + path + "”：文件不存在。");
    return ParseRecord(path, std::move(file->Bytes));
}

std::optional<std::vector<std::string>> DifferingFields(const std::string& earlier, const std::string& now) {
    std::vector<std::string> earlierTexts;
    try {
        earlierTexts = RecordTexts("", earlier);
    } catch (const ERecordFileError&) {
        return std::nullopt;
    }
    const std::vector<std::string> nowTexts = RecordTexts("", now);
    std::vector<std::string> keys;
    for (size_t n = 0; n < RecordKeys.size(); ++n)
        if (earlierTexts[n] != nowTexts[n]) keys.emplace_back(RecordKeys[n]);
    return keys;
}
