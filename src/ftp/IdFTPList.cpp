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

// The date parts are the defaults of every Unix line of a listing.
struct TListingTime {
    explicit TListingTime(TDateTime now) : Now(now) { DecodeDate(now, Year, Month, Day); }
    TDateTime Now;
    int Year = 0, Month = 0, Day = 0;
};

namespace {

// Bytes `from` (1-based) to from + count - 1 of text; whatever of them exists.
std::string_view Bytes(std::string_view text, std::size_t from, std::size_t count = std::string::npos) {
    if (from < 1 || from > text.size()) {
        return {};
    }
    return text.substr(from - 1, count);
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

// A Unix listing's "total" line, in any case.
bool IsTotalLine(std::string_view line) { return SameTextAnsi(line.substr(0, 5), "TOTAL"); }

[[noreturn]] void RaiseListIndexError(int index) {
    throw EListError(Format("List index out of bounds (%d)", {std::int64_t{index}}));
}

// Views into the line being parsed.
using TColumns = std::vector<std::string_view>;

// A column that a short line lacks raises the list error a short list would.
std::string_view ColumnText(const TColumns& columns, int index) {
    if (index >= static_cast<int>(columns.size())) {
        RaiseListIndexError(index);
    }
    return columns[static_cast<std::size_t>(index)];
}

std::string_view OptionalColumn(const TColumns& columns, int index) {
    return index < static_cast<int>(columns.size()) ? columns[static_cast<std::size_t>(index)] : std::string_view();
}

// The split trims the line's trailing blanks itself.
void BreakIntoUnixColumns(std::string_view line, TColumns& columns) {
    BreakIntoColumnTexts(line, columns, " ");
    // Servers that leave out the group column put a month where the size
    // would be; shifting makes the one account the group and the owner empty.
    if (columns.size() == 8 && IsAsciiLetter(ByteAt(columns[4], 1))) {
        columns.insert(columns.begin() + 2, std::string_view());
    }
}

void JoinFrom(const TColumns& columns, std::size_t first, std::string& joined) {
    joined.clear();
    for (std::size_t i = first; i < columns.size(); ++i) {
        if (i > first) {
            joined += ' ';
        }
        joined += columns[i];
    }
}

struct TUnixStamp {
    int Year, Month, Day, Hours, Minutes;
};

// "Mon dd hh:mm" means within the last year; "Mon dd yyyy" names the year.
TUnixStamp UnixStamp(const TColumns& columns, const TListingTime& time) {
    TUnixStamp stamp{time.Year, MonthFromAbbreviation(ColumnText(columns, 5)),
                     StrToIntDef(ColumnText(columns, 6), time.Day), 0, 0};
    const std::string_view yearOrTime = ColumnText(columns, 7);
    const int colon = FindText(":", yearOrTime);
    if (colon != 0) {
        if (time.Month < stamp.Month) {
            --stamp.Year;
        }
        stamp.Hours = StrToIntDef(yearOrTime.substr(0, static_cast<std::size_t>(colon) - 1), 0);
        stamp.Minutes = StrToIntDef(yearOrTime.substr(static_cast<std::size_t>(colon)), 0);
    } else {
        stamp.Year = StrToIntDef(yearOrTime, time.Year);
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
    std::string dateText;
    dateText.append(Bytes(line, 1, 2)).append("/").append(Bytes(line, 4, 2)).append("/");
    dateText.append(Bytes(line, 7, 2)).append(" ");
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
    if (count_ == static_cast<int>(blocks_.size()) * BlockSize) {
        blocks_.push_back(std::make_unique<TIdFTPListItem[]>(BlockSize));
    }
    ++count_;
    return Items(count_ - 1);
}

void TIdFTPListItems::Clear() {
    blocks_.clear();
    count_ = 0;
}

TIdFTPListItem& TIdFTPListItems::Items(int index) {
    return const_cast<TIdFTPListItem&>(std::as_const(*this).Items(index));
}

const TIdFTPListItem& TIdFTPListItems::Items(int index) const {
    if (index < 0 || index >= Count()) {
        RaiseListIndexError(index);
    }
    return blocks_[static_cast<std::size_t>(index / BlockSize)][index % BlockSize];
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
    if (IsUnixModeText(s) || IsTotalLine(s)) {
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
    blocks_.reserve(static_cast<std::size_t>(lines.Count() / BlockSize + 1));
    // One listing is one moment: every line is dated against the same now.
    const TListingTime time(Clock());
    int first = 0;
    if (FormatInUse == flfUnix && lines.Count() > 0 && IsTotalLine(lines[0])) {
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
            ParseListLineAt(FormatInUse, entry, time);
        } catch (const std::exception&) {
            // One unreadable line makes the entries so far untrustworthy; the
            // lines after it may still belong to a readable listing.
            Clear();
        }
    }
}

void TIdFTPListItems::ParseListLine(TIdFTPListFormat format, TIdFTPListItem& entry) {
    ParseListLineAt(format, entry, TListingTime(Clock()));
}

void TIdFTPListItems::ParseListLineAt(TIdFTPListFormat format, TIdFTPListItem& entry, const TListingTime& time) {
    switch (format) {
    case flfNone: break;
    case flfDos: ParseDosLine(entry, time.Now); break;
    case flfUnix:
    case flfVax: ParseUnixLineAt(entry, time); break;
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

void TIdFTPListItems::ParseDosLine(TIdFTPListItem& entry, TDateTime now) {
    std::string rest;
    const std::string dateText = DosDateText(entry.LineText, rest);
    const std::string token = WithoutCommas(SplitFirst(rest, " "));
    const bool isDirectory = UpperCaseAscii(token) == "<DIR>";
    entry.EntryKind = isDirectory ? EntryDirectory : EntryFile;
    entry.ByteSize = isDirectory ? 0 : StrToInt64Def(token, 0);
    entry.EntryName = TrimControl(rest);
    // Its own formats: the process-wide date settings belong to the application.
    TDateTime modified = 0;
    entry.ModifiedAt = TryParseMonthDayYear(dateText, now, modified) ? modified : 0;
}

void TIdFTPListItems::ParseUnixLineAt(TIdFTPListItem& entry, const TListingTime& time) {
    BreakIntoUnixColumns(entry.LineText, columns_);
    const std::string_view mode = ColumnText(columns_, 0);
    const char kindLetter = UpperAscii(ByteAt(mode, 1));   // NUL for an empty mode
    entry.OwnerRights.assign(Bytes(mode, 2, 3));
    entry.GroupRights.assign(Bytes(mode, 5, 3));
    entry.OtherRights.assign(Bytes(mode, 8, 3));
    entry.LinkCount = StrToIntDef(ColumnText(columns_, 1), 0);
    entry.OwnerAccount.assign(OptionalColumn(columns_, 2));
    entry.GroupAccount.assign(OptionalColumn(columns_, 3));
    entry.ByteSize = StrToInt64Def(OptionalColumn(columns_, 4), 0);
    const TUnixStamp stamp = UnixStamp(columns_, time);
    entry.EntryKind = UnixKind(kindLetter);
    entry.ModifiedAt = EncodeDate(stamp.Year, stamp.Month, stamp.Day) +
                       EncodeTime(stamp.Hours, stamp.Minutes, 0, 999);
    // The name is only written once the date holds, as a failed line leaves it.
    std::string& name = entry.EntryName;
    JoinFrom(columns_, 8, name);
    if (entry.EntryKind == EntrySymbolicLink) {
        // A link shown without its target keeps the whole name.
        const int arrow = FindText(" -> ", name);
        if (arrow != 0) {
            entry.LinkTarget.assign(Bytes(name, static_cast<std::size_t>(arrow) + 4));
            name.resize(static_cast<std::size_t>(arrow) - 1);
        }
    }
}
