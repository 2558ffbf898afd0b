#include "ftp/IdFTPList.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "core/IdException.h"
#include "core/IdResourceStrings.h"
#include "core/TextHelpers.h"
#include "platform/CodePage.h"
#include "platform/Convert.h"
#include "platform/Exception.h"
#include "platform/Format.h"

// Today's date parts are the defaults of a listing's Unix lines; tomorrow
// bounds the dates of those that show a time instead of a year.
struct TListingTime {
    explicit TListingTime(TDateTime now) : Now(now) {
        DecodeDate(now, Year, Month, Day);
        int tomorrowYear = 0;
        DecodeDate(EncodeDate(Year, Month, Day) + 1, tomorrowYear, TomorrowMonth, TomorrowDay);
        if (tomorrowYear > Year) {   // every date of this year is before the end of tomorrow
            TomorrowMonth = 12;
            TomorrowDay = 31;
        }
    }
    TDateTime Now;
    int Year = 0, Month = 0, Day = 0;
    int TomorrowMonth = 0, TomorrowDay = 0;   // within this year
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

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsDigits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit); }

bool IsDigitsOfWidth(std::string_view text, std::size_t low, std::size_t high) {
    return text.size() >= low && text.size() <= high && IsDigits(text);
}

// A Unix listing's "total" line, in any case.
bool IsTotalLine(std::string_view line) { return SameTextAnsi(line.substr(0, 5), "TOTAL"); }

[[noreturn]] void RaiseListIndexError(int index) {
    throw EListError(Format("List index out of bounds (%d)", {std::int64_t{index}}));
}

// What a failed date encoding raises: a line without a readable date fails alike.
[[noreturn]] void RaiseBadDate() { throw EConvertError("Invalid argument to date encode"); }

// Views into the line being parsed.
using TColumns = std::vector<std::string_view>;

// A column that a short line lacks raises the list error a short list would.
std::string_view ColumnText(const TColumns& columns, std::size_t index) {
    if (index >= columns.size()) {
        RaiseListIndexError(static_cast<int>(index));
    }
    return columns[index];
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

// --- Times of day -----------------------------------------------------------

// hh:mm, hh:mm:ss or hh:mm:ss.fraction (full-iso's nanoseconds, VMS's hundredths).
struct TClock {
    int Hours = 0, Minutes = 0, Seconds = 0;
    int Milliseconds = -1;   // -1: the text shows no fraction
    bool HasSeconds = false;
};

// One or two digits, ":" and a digit: the rest is read leniently.
bool IsClock(std::string_view text) {
    const std::size_t colon = ByteAt(text, 2) == ':' ? 1 : 2;
    return text.size() > colon + 1 && IsDigit(text[0]) && IsDigit(text[colon - 1]) && text[colon] == ':' &&
           IsDigit(text[colon + 1]);
}

// Leniently: a part that is no number reads as 0 and the encoding judges the
// range, so "1:" is one o'clock.
TClock ReadClock(std::string_view text) {
    TClock clock;
    const std::size_t colon = text.find(':');
    clock.Hours = StrToIntDef(text.substr(0, colon), 0);
    std::string_view rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    const std::size_t secondColon = rest.find(':');
    clock.Minutes = StrToIntDef(rest.substr(0, secondColon), 0);
    if (secondColon == std::string_view::npos) {
        return clock;
    }
    clock.HasSeconds = true;
    rest = rest.substr(secondColon + 1);
    const std::size_t dot = rest.find('.');
    clock.Seconds = StrToIntDef(rest.substr(0, dot), 0);
    if (dot != std::string_view::npos) {
        // Milliseconds are the first three digits of the fraction, the rest cut off.
        std::string digits(rest.substr(dot + 1, 3));
        digits.resize(3, '0');
        clock.Milliseconds = StrToIntDef(digits, 0);
    }
    return clock;
}

// --- Unix lines --------------------------------------------------------------

struct TUnixStamp {
    int Year = 0, Month = 0, Day = 0;
    TClock Clock;
    std::size_t At = 0;       // the column where the stamp begins
    std::size_t NameAt = 0;   // the column where the name begins
};

bool IsIsoDate(std::string_view text) {
    return text.size() == 10 && text[4] == '-' && text[7] == '-' && IsDigits(text.substr(0, 4)) &&
           IsDigits(text.substr(5, 2)) && IsDigits(text.substr(8, 2));
}

// "+0100": full-iso's zone after the time.
bool IsZone(std::string_view text) {
    return text.size() == 5 && (text[0] == '+' || text[0] == '-') && IsDigits(text.substr(1));
}

// A time instead of a year means within the last year, as ls prints it: a
// date after tomorrow, or one this year lacks (29 February), is of the year
// before. The day of slack keeps a file just written on a server in a time
// zone ahead of ours in this year.
int RecentYear(int month, int day, const TListingTime& time) {
    TDateTime date = 0;
    const bool afterTomorrow = month > time.TomorrowMonth || (month == time.TomorrowMonth && day > time.TomorrowDay);
    const bool lacking = month == 2 && day == 29 && !TryEncodeDate(time.Year, month, day, date);
    return afterTomorrow || lacking ? time.Year - 1 : time.Year;
}

// The column after month and day: a year, or a time of the last year; ls -T
// shows seconds and then the year, always both.
void ReadYearOrTime(const TColumns& columns, std::size_t at, bool isTime, const TListingTime& time, TUnixStamp& stamp) {
    stamp.NameAt = at + 1;
    if (!isTime) {
        stamp.Year = StrToIntDef(columns[at], time.Year);
        return;
    }
    stamp.Clock = ReadClock(columns[at]);
    if (stamp.Clock.HasSeconds && at + 2 < columns.size() && IsDigitsOfWidth(columns[at + 1], 4, 4)) {
        stamp.Year = StrToIntDef(columns[at + 1], time.Year);
        stamp.NameAt = at + 2;
        return;
    }
    stamp.Year = RecentYear(stamp.Month, stamp.Day, time);
}

// "Mon dd hh:mm", "Mon dd hh:mm:ss", "Mon dd yyyy", and "Mon dd hh:mm:ss yyyy".
bool TryMonthStampAt(const TColumns& columns, std::size_t i, const TListingTime& time, TUnixStamp& stamp) {
    if (i + 2 >= columns.size()) {
        return false;
    }
    const int month = MonthFromAbbreviation(columns[i]);
    const bool isTime = IsClock(columns[i + 2]);
    if (month == 0 || !IsDigitsOfWidth(columns[i + 1], 1, 2) || !(isTime || IsDigitsOfWidth(columns[i + 2], 4, 4))) {
        return false;
    }
    stamp.At = i;
    stamp.Month = month;
    stamp.Day = StrToIntDef(columns[i + 1], 0);
    ReadYearOrTime(columns, i + 2, isTime, time, stamp);
    return true;
}

// long-iso "yyyy-mm-dd hh:mm" and full-iso "yyyy-mm-dd hh:mm:ss.fffffffff
// +zzzz". The zone is left out: like every layout's, the time is the
// server's wall clock.
bool TryIsoStampAt(const TColumns& columns, std::size_t i, TUnixStamp& stamp) {
    if (i + 1 >= columns.size() || !IsIsoDate(columns[i]) || !IsClock(columns[i + 1])) {
        return false;
    }
    const std::string_view date = columns[i];
    stamp.At = i;
    stamp.Year = StrToIntDef(date.substr(0, 4), 0);
    stamp.Month = StrToIntDef(date.substr(5, 2), 0);
    stamp.Day = StrToIntDef(date.substr(8, 2), 0);
    stamp.Clock = ReadClock(columns[i + 1]);
    stamp.NameAt = i + 2;
    if (stamp.Clock.HasSeconds && i + 2 < columns.size() && IsZone(columns[i + 2])) {
        stamp.NameAt = i + 3;
    }
    return true;
}

// Where no layout's stamp is found: read where most servers put the month,
// leniently (an unreadable day is today's, an unreadable year this year's);
// an unknown month fails in the encoding, a short line on its columns.
TUnixStamp FallbackStamp(const TColumns& columns, const TListingTime& time) {
    TUnixStamp stamp;
    // Exactly 8 columns with a month fifth: a listing without a group column.
    stamp.At = columns.size() == 8 && IsAsciiLetter(ByteAt(columns[4], 1)) ? 4 : 5;
    stamp.Month = MonthFromAbbreviation(ColumnText(columns, stamp.At));
    stamp.Day = StrToIntDef(ColumnText(columns, stamp.At + 1), time.Day);
    const std::string_view yearOrTime = ColumnText(columns, stamp.At + 2);
    ReadYearOrTime(columns, stamp.At + 2, FindText(":", yearOrTime) != 0, time, stamp);
    return stamp;
}

// The columns before the stamp hold no blanks, so it is looked for from the
// front: after mode and link count come owner, group and size (the usual
// place, tried first), or one account, or "major, minor" for a device. No
// column of one of these layouts is taken for a stamp at another's place.
TUnixStamp UnixStamp(const TColumns& columns, const TListingTime& time) {
    TUnixStamp stamp;
    for (const std::size_t at : {5, 4, 6, 3}) {
        if (TryMonthStampAt(columns, at, time, stamp) || TryIsoStampAt(columns, at, stamp)) {
            return stamp;
        }
    }
    return FallbackStamp(columns, time);
}

// Unix stamps carry 999 ms where the line shows no fraction, so that a file
// is never taken for older than the time shown.
TDateTime UnixDateTime(const TUnixStamp& stamp) {
    const TClock& clock = stamp.Clock;
    return CombineDateTime(EncodeDate(stamp.Year, stamp.Month, stamp.Day),
                           EncodeTime(clock.Hours, clock.Minutes, clock.Seconds,
                                      clock.Milliseconds < 0 ? 999 : clock.Milliseconds));
}

bool EndsWithComma(std::string_view text) { return !text.empty() && text.back() == ','; }

// Between the link count and the stamp: owner, group and size. A device
// shows "major, minor" and has no size. One account is the group and the
// owner is empty, as servers that leave out the group column are read.
void ReadAccountsAndSize(const TColumns& columns, std::size_t stampAt, TIdFTPListItem& entry) {
    std::size_t accountsEnd = std::min(stampAt, columns.size());
    entry.ByteSize = 0;
    if (accountsEnd >= 4 && EndsWithComma(columns[accountsEnd - 2])) {
        accountsEnd -= 2;
    } else if (accountsEnd >= 3) {
        entry.ByteSize = StrToInt64Def(columns[--accountsEnd], 0);
    }
    const std::size_t accounts = accountsEnd > 2 ? accountsEnd - 2 : 0;
    entry.OwnerAccount.assign(accounts >= 2 ? columns[2] : std::string_view());
    entry.GroupAccount.assign(accounts >= 2 ? columns[3] : accounts == 1 ? columns[2] : std::string_view());
}

TIdFTPEntryKind UnixKind(char kindLetter) {
    switch (kindLetter) {
    case 'D': return EntryDirectory;
    case 'L': return EntrySymbolicLink;
    default: return EntryFile;
    }
}

// --- VMS lines ---------------------------------------------------------------
//
//   FILE.TXT;1   213/216   29-JAN-1996 12:00:00 [GROUP,OWNER] (RWED,RWED,RE,)
//   name;version  used/allocated blocks  date time  owner  protection of
//                                                          system,owner,group,world
// A name too long for its column stands alone and the rest follows on the next line.

// "NAME.EXT;version", as a VMS listing line begins.
bool IsVmsFileName(std::string_view column) {
    const std::size_t semicolon = column.rfind(';');
    return semicolon != std::string_view::npos && semicolon > 0 && IsDigits(column.substr(semicolon + 1));
}

std::string_view FirstColumn(std::string_view line) {
    const std::string_view trimmed = TrimControlView(line);
    return trimmed.substr(0, trimmed.find_first_of(" \t"));
}

// A name alone on its line: the rest of the entry is on the next.
bool IsVmsNameAlone(std::string_view line) {
    const std::string_view name = FirstColumn(line);
    return name.size() == TrimControlView(line).size() && IsVmsFileName(name);
}

// "Directory DISK$USER:[ALICE]", the heading a VMS listing starts with.
bool IsVmsHeading(std::string_view upperLine) {
    return upperLine.starts_with("DIRECTORY ") && FindText(":[", upperLine) != 0;
}

bool IsVmsBlocks(std::string_view text) {
    const std::size_t slash = text.find('/');
    return IsDigits(text.substr(0, slash)) && (slash == std::string_view::npos || IsDigits(text.substr(slash + 1)));
}

// The used blocks, of 512 bytes each; a count no size could hold reads as 0.
std::int64_t VmsBytes(std::string_view blocks) {
    constexpr std::int64_t BlockBytes = 512;
    const std::int64_t used = StrToInt64Def(blocks.substr(0, blocks.find('/')), 0);
    return used <= std::numeric_limits<std::int64_t>::max() / BlockBytes ? used * BlockBytes : 0;
}

// "29-JAN-1996", the day of one or two digits.
bool TryReadVmsDate(std::string_view text, TDateTime& date) {
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos || !IsDigitsOfWidth(text.substr(0, dash), 1, 2) || text.size() != dash + 9 ||
        text[dash + 4] != '-' || !IsDigits(text.substr(dash + 5))) {
        return false;
    }
    return TryEncodeDate(StrToIntDef(text.substr(dash + 5), 0), MonthFromAbbreviation(text.substr(dash + 1, 3)),
                         StrToIntDef(text.substr(0, dash), 0), date);
}

bool IsEnclosed(std::string_view text, char open, char close) {
    return text.size() >= 2 && text.front() == open && text.back() == close;
}

// "[GROUP,OWNER]", or "[OWNER]" alone.
void ReadVmsOwner(std::string_view text, TIdFTPListItem& entry) {
    const std::string_view inner = text.substr(1, text.size() - 2);
    const std::size_t comma = inner.find(',');
    if (comma == std::string_view::npos) {
        entry.OwnerAccount.assign(inner);
        entry.GroupAccount.clear();
        return;
    }
    entry.GroupAccount.assign(inner.substr(0, comma));
    entry.OwnerAccount.assign(inner.substr(comma + 1));
}

// "(RWED,RWED,RE,)": system, owner, group, world; the system's has no field.
void ReadVmsRights(std::string_view text, TIdFTPListItem& entry) {
    std::string rights(text.substr(1, text.size() - 2));
    SplitFirst(rights, ",");
    entry.OwnerRights = SplitFirst(rights, ",");
    entry.GroupRights = SplitFirst(rights, ",");
    entry.OtherRights = rights;
}

bool IsVmsDirectory(std::string_view name) {
    const std::size_t semicolon = name.rfind(';');
    return semicolon != std::string_view::npos && semicolon >= 4 && SameTextAnsi(name.substr(semicolon - 4, 4), ".DIR");
}

// --- DOS lines ---------------------------------------------------------------

// mm-dd-yy, or mm-dd-yyyy whose two more digits move every column on by two.
std::size_t DosYearWidth(std::string_view line) { return IsDigitsOfWidth(Bytes(line, 7, 4), 4, 4) ? 4 : 2; }

// The DOS line's date and its time as month/day/year text.
std::string DosDateText(const std::string& line, std::string& rest) {
    const std::size_t yearWidth = DosYearWidth(line);
    std::string dateText;
    dateText.append(Bytes(line, 1, 2)).append("/").append(Bytes(line, 4, 2)).append("/");
    dateText.append(Bytes(line, 7, yearWidth)).append(" ");
    rest = TrimControl(Bytes(line, 7 + yearWidth));
    dateText += SplitFirst(rest, " ");
    rest = TrimControl(rest);
    return dateText;
}

}   // namespace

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
    static constexpr std::string_view kinds = "-DLCBPS";   // file, directory, link, devices, pipe, socket
    if (text.size() < 10 || kinds.find(text[0]) == std::string_view::npos) {
        return false;
    }
    for (std::size_t i = 1; i < 10; ++i) {
        const char c = text[i];
        // Set-id letters take the owner's and group's execute places, sticky the others'.
        const bool special = (c == 'S' && (i == 3 || i == 6)) || (c == 'T' && i == 9);
        if (c != '-' && c != 'R' && c != 'W' && c != 'X' && !special) {
            return false;
        }
    }
    return true;
}

TIdFTPListFormat TIdFTPListItems::DetectListFormat(const std::string& line, bool details) {
    if (!details) {
        return flfNoDetails;
    }
    const std::string s = UpperCaseAscii(line);
    if (IsUnixModeText(s) || IsTotalLine(s)) {
        return flfUnix;
    }
    if (FindText("DSK:", s) != 0 || IsVmsFileName(FirstColumn(s)) || IsVmsHeading(s)) {
        return flfVax;
    }
    // DOS/IIS: mm-dd-yy, then "<DIR>" in bytes 25-30 or a size right-aligned
    // in bytes 31-38; two bytes further on after a four-digit year.
    if (!IsDateSeparator(ByteAt(s, 3)) || !IsDateSeparator(ByteAt(s, 6))) {
        return flfUnknown;
    }
    const std::size_t shift = DosYearWidth(s) - 2;
    const std::string column = TrimControl(Bytes(s, 25 + shift, 6));
    if (column == "<DIR>") {
        return flfDos;
    }
    std::int64_t size = 0;
    if (column.empty() && TryStrToInt64(WithoutCommas(TrimControl(Bytes(s, 31 + shift, 8))), size) && size != -1) {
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
        if (FormatInUse == flfVax && IsVmsNameAlone(lines[i]) && i + 1 < lines.Count() && !IsBlankText(lines[i + 1])) {
            entry.LineText.append(" ").append(lines[++i]);
        }
        if (FormatInUse == flfNone) {
            continue;
        }
        try {
            ParseListLineAt(FormatInUse, entry, time);
        } catch (...) {
            // A line that cannot be read (a heading, a summary, a custom
            // parser's refusal of any kind) is no entry; the others stand.
            RemoveLast();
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
    case flfUnix: ParseUnixLineAt(entry, time); break;
    case flfVax:
        if (IsVmsFileName(FirstColumn(entry.LineText))) {
            ParseVmsLine(entry);
        } else {
            ParseUnixLineAt(entry, time);
        }
        break;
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
    BreakIntoColumnTexts(entry.LineText, columns_, " ");
    const std::string_view mode = ColumnText(columns_, 0);
    const char kindLetter = UpperAscii(ByteAt(mode, 1));   // NUL for an empty mode
    entry.OwnerRights.assign(Bytes(mode, 2, 3));
    entry.GroupRights.assign(Bytes(mode, 5, 3));
    entry.OtherRights.assign(Bytes(mode, 8, 3));
    entry.LinkCount = StrToIntDef(ColumnText(columns_, 1), 0);
    const TUnixStamp stamp = UnixStamp(columns_, time);
    ReadAccountsAndSize(columns_, stamp.At, entry);
    entry.EntryKind = UnixKind(kindLetter);
    entry.ModifiedAt = UnixDateTime(stamp);
    // The name is only written once the date holds, as a failed line leaves it.
    std::string& name = entry.EntryName;
    JoinFrom(columns_, stamp.NameAt, name);
    if (entry.EntryKind == EntrySymbolicLink) {
        // A link shown without its target keeps the whole name.
        const int arrow = FindText(" -> ", name);
        if (arrow != 0) {
            entry.LinkTarget.assign(Bytes(name, static_cast<std::size_t>(arrow) + 4));
            name.resize(static_cast<std::size_t>(arrow) - 1);
        }
    }
}

void TIdFTPListItems::ParseVmsLine(TIdFTPListItem& entry) {
    BreakIntoColumnTexts(entry.LineText, columns_, " ");
    const std::string_view name = columns_[0];
    std::size_t at = 1;
    const auto next = [&](auto&& isKind) { return at < columns_.size() && isKind(columns_[at]); };
    entry.ByteSize = next(IsVmsBlocks) ? VmsBytes(columns_[at++]) : 0;
    TDateTime date = 0;
    if (at >= columns_.size() || !TryReadVmsDate(columns_[at++], date)) {
        RaiseBadDate();   // a heading, a summary, or a file whose details the server may not show
    }
    const TClock clock = next(IsClock) ? ReadClock(columns_[at++]) : TClock();
    if (next([](std::string_view c) { return IsEnclosed(c, '[', ']'); })) {
        ReadVmsOwner(columns_[at++], entry);
    }
    if (next([](std::string_view c) { return IsEnclosed(c, '(', ')'); })) {
        ReadVmsRights(columns_[at++], entry);
    }
    entry.EntryKind = IsVmsDirectory(name) ? EntryDirectory : EntryFile;
    entry.ModifiedAt =
        CombineDateTime(date, EncodeTime(clock.Hours, clock.Minutes, clock.Seconds, std::max(clock.Milliseconds, 0)));
    entry.EntryName.assign(name);
}

void TIdFTPListItems::RemoveLast() {
    // Slots past the count must hold defaults for the next Add.
    Items(count_ - 1) = TIdFTPListItem();
    --count_;
}

namespace {

// The fact's value, letter case of its name ignored: "size=389" of
// "type=file;size=389;".
std::optional<std::string_view> FactValue(std::string_view facts, std::string_view name) {
    while (!facts.empty()) {
        const std::string_view fact = facts.substr(0, facts.find(';'));
        facts.remove_prefix(std::min(facts.size(), fact.size() + 1));
        const std::size_t equals = fact.find('=');
        if (equals != std::string_view::npos && SameTextAnsi(fact.substr(0, equals), name))
            return fact.substr(equals + 1);
    }
    return std::nullopt;
}

TIdFTPEntryKind FactKind(std::string_view facts) {
    const std::string type = UpperCaseAscii(FactValue(facts, "type").value_or(""));
    if (type == "DIR" || type == "CDIR" || type == "PDIR") return EntryDirectory;
    if (type.starts_with("OS.UNIX=SLINK") || type.starts_with("OS.UNIX=SYMLINK")) return EntrySymbolicLink;
    return EntryFile;
}

}   // namespace

// Facts hold no blank (RFC 3659: every fact ends in ";"), so the first
// blank ends them and the path, blanks and all, follows it.
void ParseFactsLine(std::string_view line, TIdFTPListItem& entry) {
    const std::size_t blank = line.find(' ');
    if (blank == 0 || blank == std::string_view::npos || blank + 1 == line.size() || line[blank - 1] != ';')
        throw EIdInvalidFTPListingFormat(RSInvalidFTPListingFormat);
    const std::string_view facts = line.substr(0, blank);
    entry = TIdFTPListItem();
    entry.LineText.assign(line);
    entry.EntryName.assign(line.substr(blank + 1));
    entry.EntryKind = FactKind(facts);
    std::int64_t size = -1;
    const std::optional<std::string_view> sizeFact = FactValue(facts, "size");
    if (!sizeFact || !TryStrToInt64(*sizeFact, size) || size < 0) size = -1;
    entry.ByteSize = size;
}
