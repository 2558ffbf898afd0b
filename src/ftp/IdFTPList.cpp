#include "ftp/IdFTPList.h"

#include <algorithm>
#include <utility>

#include "core/IdException.h"
#include "core/IdResourceStrings.h"
#include "core/TextHelpers.h"
#include "platform/CodePage.h"
#include "platform/Convert.h"
#include "platform/Exception.h"
#include "platform/Format.h"

namespace {

// Bytes `from` (1-based) to from + count - 1 of text; whatever of them exists.
std::string Bytes(std::string_view text, std::size_t from, std::size_t count = std::string::npos) {
    if (from < 1 || from > text.size()) {
        return {};
    }
    return std::string(text.substr(from - 1, count));
}

// The 1-based byte of text, or NUL past its end.
char ByteAt(std::string_view text, std::size_t position) {
    return position >= 1 && position <= text.size() ? text[position - 1] : '\0';
}

std::string WithoutCommas(std::string text) {
    std::erase(text, ',');
    return text;
}

bool IsDateSeparator(char c) { return c == '-' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The columns' texts in a platform list, so that a missing column raises its
// list error exactly like a short listing line should.
TStringList UnixColumns(const std::string& line) {
    std::vector<TTextColumn> columns;
    BreakIntoColumns(TrimControlRight(line), columns, " ");
    TStringList texts;
    for (auto& column : columns) {
        texts.Add(std::move(column.Text));
    }
    // Servers that leave out the group column put a month where the size
    // would be; shifting makes the one account the group and the owner empty.
    if (texts.Count() == 8 && IsAsciiLetter(ByteAt(texts[4], 1))) {
        texts.Insert(2, std::string());
    }
    return texts;
}

std::string JoinFrom(const TStringList& texts, int first) {
    std::string joined;
    for (int i = first; i < texts.Count(); ++i) {
        if (i > first) {
            joined += ' ';
        }
        joined += texts[i];
    }
    return joined;
}

struct TUnixStamp {
    int Year, Month, Day, Hours, Minutes;
};

// "Mon dd hh:mm" means within the last year; "Mon dd yyyy" names the year.
TUnixStamp UnixStamp(const TStringList& texts, TDateTime now) {
    int thisYear, thisMonth, today;
    DecodeDate(now, thisYear, thisMonth, today);
    TUnixStamp stamp{thisYear, MonthFromAbbreviation(texts[5]), StrToIntDef(texts[6], today), 0, 0};
    const std::string& yearOrTime = texts[7];
    if (FindText(":", yearOrTime) != 0) {
        if (thisMonth < stamp.Month) {
            --stamp.Year;
        }
        std::string minutes = yearOrTime;
        std::string hours = SplitFirst(minutes, ":");
        stamp.Hours = StrToIntDef(hours, 0);
        stamp.Minutes = StrToIntDef(minutes, 0);
    } else {
        stamp.Year = StrToIntDef(yearOrTime, thisYear);
    }
    return stamp;
}

TIdFTPEntryKind UnixKind(char kindLetter) {
    switch (kindLetter) {
    case 'D': return EntryDirectory;
    case 'L': return EntrySymbolicLink;
    default: return EntryFile;
    }
}

// The DOS line's mm-dd-yy date and its time as month/day/year text.
std::string DosDateText(const std::string& line, std::string& rest) {
    std::string dateText = Bytes(line, 1, 2) + "/" + Bytes(line, 4, 2) + "/" + Bytes(line, 7, 2) + " ";
    rest = TrimControl(Bytes(line, 9));
    dateText += SplitFirst(rest, " ");
    rest = TrimControl(rest);
    return dateText;
}

} // namespace

void TIdFTPListItem::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TIdFTPListItem*>(&source);
    if (other == nullptr) {
        TPersistent::Assign(source);   // refuses with EAssignError
        return;
    }
    LineText = other->LineText;
    EntryKind = other->EntryKind;
    OwnerRights = other->OwnerRights;
    GroupRights = other->GroupRights;
    OtherRights = other->OtherRights;
    LinkCount = other->LinkCount;
    OwnerAccount = other->OwnerAccount;
    GroupAccount = other->GroupAccount;
    ByteSize = other->ByteSize;
    ModifiedAt = other->ModifiedAt;
    EntryName = other->EntryName;
    LinkTarget = other->LinkTarget;
}

TIdFTPListItem& TIdFTPListItems::Add() {
    return *items_.emplace_back(std::make_unique<TIdFTPListItem>());
}

TIdFTPListItem& TIdFTPListItems::Items(int index) {
    return const_cast<TIdFTPListItem&>(std::as_const(*this).Items(index));
}

const TIdFTPListItem& TIdFTPListItems::Items(int index) const {
    if (index < 0 || index >= Count()) {
        throw EListError(Format("List index out of bounds (%d)", {std::int64_t{index}}));
    }
    return *items_[static_cast<std::size_t>(index)];
}

bool TIdFTPListItems::IsUnixModeText(std::string_view text) {
    if (text.size() < 10) {
        return false;
    }
    if (text[0] != '-' && text[0] != 'D' && text[0] != 'L') {
        return false;
    }
    return std::all_of(text.begin() + 1, text.begin() + 10,
                       [](char c) { return c == '-' || c == 'R' || c == 'W' || c == 'X'; });
}

TIdFTPListFormat TIdFTPListItems::DetectListFormat(const std::string& line, bool details) {
    if (!details) {
        return flfNoDetails;
    }
    const std::string s = UpperCaseAscii(line);
    if (IsUnixModeText(s) || s.starts_with("TOTAL")) {
        return flfUnix;
    }
    if (FindText("DSK:", s) != 0) {
        return flfVax;
    }
    // DOS/IIS: mm-dd-yy, then "<DIR>" in bytes 25-30 or a size right-aligned
    // in bytes 31-38.
    if (!IsDateSeparator(ByteAt(s, 3)) || !IsDateSeparator(ByteAt(s, 6))) {
        return flfUnknown;
    }
    const std::string column = TrimControl(Bytes(s, 25, 6));
    if (column == "<DIR>") {
        return flfDos;
    }
    std::int64_t size = 0;
    if (column.empty() && TryStrToInt64(WithoutCommas(TrimControl(Bytes(s, 31, 8))), size) && size != -1) {
        return flfDos;
    }
    return flfUnknown;
}

void TIdFTPListItems::LoadListing(const TStringList& lines) {
    Clear();
    int first = 0;
    if (FormatInUse == flfUnix && lines.Count() > 0 && FindText("TOTAL", UpperCaseAscii(lines[0])) == 1) {
        first = 1;
    }
    for (int i = first; i < lines.Count(); ++i) {
        if (IsBlankText(lines[i])) {
            continue;
        }
        TIdFTPListItem& entry = Add();
        entry.LineText = lines[i];
        if (FormatInUse == flfNone) {
            continue;
        }
        try {
            ParseListLine(FormatInUse, entry);
        } catch (const std::exception&) {
            // One unreadable line makes the entries so far untrustworthy; the
            // lines after it may still belong to a readable listing.
            Clear();
        }
    }
}

void TIdFTPListItems::ParseListLine(TIdFTPListFormat format, TIdFTPListItem& entry) {
    switch (format) {
    case flfNone: break;
    case flfDos: ParseDosLine(entry); break;
    case flfUnix:
    case flfVax: ParseUnixLine(entry); break;
    case flfNoDetails: entry.EntryName = TrimControl(entry.LineText); break;
    case flfCustom: ParseCustomLine(entry); break;
    case flfUnknown:
    default: throw EIdInvalidFTPListingFormat(RSInvalidFTPListingFormat);
    }
}

void TIdFTPListItems::ParseCustomLine(TIdFTPListItem& entry) {
    if (!OnParseCustomListFormat) {
        throw EIdInvalidFTPListingFormat(RSInvalidFTPListingFormat);
    }
    OnParseCustomListFormat(entry);
}

void TIdFTPListItems::ParseDosLine(TIdFTPListItem& entry) {
    std::string rest;
    const std::string dateText = DosDateText(entry.LineText, rest);
    const std::string token = WithoutCommas(SplitFirst(rest, " "));
    const bool isDirectory = UpperCaseAscii(token) == "<DIR>";
    entry.EntryKind = isDirectory ? EntryDirectory : EntryFile;
    entry.ByteSize = isDirectory ? 0 : StrToInt64Def(token, 0);
    entry.EntryName = TrimControl(rest);
    // Its own formats: the process-wide date settings belong to the application.
    TDateTime modified = 0;
    entry.ModifiedAt = TryParseMonthDayYear(dateText, Clock(), modified) ? modified : 0;
}

void TIdFTPListItems::ParseUnixLine(TIdFTPListItem& entry) {
    const TDateTime now = Clock();
    const TStringList texts = UnixColumns(entry.LineText);
    const std::string& mode = texts[0];
    const char kindLetter = UpperCaseAscii(Bytes(mode, 1, 1)).c_str()[0];
    entry.OwnerRights = Bytes(mode, 2, 3);
    entry.GroupRights = Bytes(mode, 5, 3);
    entry.OtherRights = Bytes(mode, 8, 3);
    entry.LinkCount = StrToIntDef(texts[1], 0);
    entry.OwnerAccount = texts.Count() > 2 ? texts[2] : std::string();
    entry.GroupAccount = texts.Count() > 3 ? texts[3] : std::string();
    entry.ByteSize = texts.Count() > 4 ? StrToInt64Def(texts[4], 0) : 0;
    const TUnixStamp stamp = UnixStamp(texts, now);
    std::string name = JoinFrom(texts, 8);
    entry.EntryKind = UnixKind(kindLetter);
    entry.ModifiedAt = EncodeDate(stamp.Year, stamp.Month, stamp.Day) +
                       EncodeTime(stamp.Hours, stamp.Minutes, 0, 999);
    if (entry.EntryKind == EntrySymbolicLink) {
        // A link shown without its target keeps the whole name.
        const int arrow = FindText(" -> ", name);
        if (arrow != 0) {
            entry.LinkTarget = Bytes(name, static_cast<std::size_t>(arrow) + 4);
            name.resize(static_cast<std::size_t>(arrow) - 1);
        }
    }
    entry.EntryName = std::move(name);
}
