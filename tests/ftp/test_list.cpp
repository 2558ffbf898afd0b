#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/IdException.h"
#include "ftp/IdFTPList.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"

namespace {

struct TStamp {
    int Year, Month, Day, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
    TDateTime Value() const {
        return EncodeDate(Year, Month, Day) + EncodeTime(Hour, Minute, Second, Millisecond);
    }
};

// Every listing below is read on 15 June 2026 at 10:00.
TDateTime FixedNow() { return TStamp{2026, 6, 15, 10}.Value(); }

struct TExpected {
    TIdFTPEntryKind Kind;
    std::string Owner, Group, Other;   // rights letters
    int Links;
    std::string OwnerAccount, GroupAccount;
    std::int64_t Size;
    TDateTime Modified;
    std::string Name, Target;
};

constexpr double OneMillisecond = 1.0 / 86400000.0;

void ExpectEntry(const TIdFTPListItem& entry, const TExpected& want) {
    EXPECT_EQ(entry.EntryKind, want.Kind);
    EXPECT_EQ(entry.OwnerRights, want.Owner);
    EXPECT_EQ(entry.GroupRights, want.Group);
    EXPECT_EQ(entry.OtherRights, want.Other);
    EXPECT_EQ(entry.LinkCount, want.Links);
    EXPECT_EQ(entry.OwnerAccount, want.OwnerAccount);
    EXPECT_EQ(entry.GroupAccount, want.GroupAccount);
    EXPECT_EQ(entry.ByteSize, want.Size);
    EXPECT_NEAR(entry.ModifiedAt, want.Modified, OneMillisecond / 2);
    EXPECT_EQ(entry.EntryName, want.Name);
    EXPECT_EQ(entry.LinkTarget, want.Target);
}

// Unix stamps carry 999 ms, so that a file is never older than the minute shown.
TDateTime UnixAt(int year, int month, int day, int hour = 0, int minute = 0) {
    return TStamp{year, month, day, hour, minute, 0, 999}.Value();
}
TDateTime DosAt(int year, int month, int day, int hour, int minute) {
    return TStamp{year, month, day, hour, minute}.Value();
}

const std::string NoAccount = "????????";

struct TListingCase {
    const char* Server;
    std::string Line;
    bool Details;
    TIdFTPListFormat Format;
    TExpected Want;
};

const std::vector<TListingCase>& RealWorldLines() {
    static const std::vector<TListingCase> cases = {
        {"unix numeric ids", "drwxr-xr-x    2 1000     1000         4096 Mar 03 12:30 pub", true, flfUnix,
         {EntryDirectory, "rwx", "r-x", "r-x", 2, "1000", "1000", 4096, UnixAt(2026, 3, 3, 12, 30), "pub", ""}},
        {"unix year form, name with spaces",
         "-rw-r--r--   1 ftp      ftp       1048576 Jan  5  2019 release notes.txt", true, flfUnix,
         {EntryFile, "rw-", "r--", "r--", 1, "ftp", "ftp", 1048576, UnixAt(2019, 1, 5), "release notes.txt", ""}},
        {"unix time in a later month is last year",
         "-rw-r--r--   1 owner    group        1234 Dec 22 01:30 upload.txt", true, flfUnix,
         {EntryFile, "rw-", "r--", "r--", 1, "owner", "group", 1234, UnixAt(2025, 12, 22, 1, 30), "upload.txt", ""}},
        {"unix single spaces, upper-case month",
         "-rw-r--r-- 1 ftp ftp          28731 OCT 16  2025 Annual Report 2025.pdf", true, flfUnix,
         {EntryFile, "rw-", "r--", "r--", 1, "ftp", "ftp", 28731, UnixAt(2025, 10, 16), "Annual Report 2025.pdf", ""}},
        {"unix without group column", "-rw-r-----   1 ftp          2048 Apr 30 09:15 data.bin", true, flfUnix,
         {EntryFile, "rw-", "r--", "---", 1, "", "ftp", 2048, UnixAt(2026, 4, 30, 9, 15), "data.bin", ""}},
        {"unix two spaces in a name", "-rw-r--r-- 1 a b 1 Feb 01 2020 two  spaces", true, flfUnix,
         {EntryFile, "rw-", "r--", "r--", 1, "a", "b", 1, UnixAt(2020, 2, 1), "two spaces", ""}},
        {"unix link", "lrwxrwxrwx   1 root     root           11 Feb 10  2020 latest -> release-1.2", true, flfUnix,
         {EntrySymbolicLink, "rwx", "rwx", "rwx", 1, "root", "root", 11, UnixAt(2020, 2, 10), "latest", "release-1.2"}},
        {"unix link, spaces on both sides",
         "lrwxrwxrwx   1 root     root           16 Jun 01 08:05 my docs -> /srv/shared docs", true, flfUnix,
         {EntrySymbolicLink, "rwx", "rwx", "rwx", 1, "root", "root", 16, UnixAt(2026, 6, 1, 8, 5), "my docs",
          "/srv/shared docs"}},
        {"unix link shown without target", "lrwxrwxrwx   1 root     root            7 Feb 10  2020 current", true,
         flfUnix, {EntrySymbolicLink, "rwx", "rwx", "rwx", 1, "root", "root", 7, UnixAt(2020, 2, 10), "current", ""}},
        {"vax file", "-RWED-RE-- 1 SYSTEM STAFF 2048 Mar 12 2001 DSK:[PUB]README.TXT;1", true, flfVax,
         {EntryFile, "RWE", "D-R", "E--", 1, "SYSTEM", "STAFF", 2048, UnixAt(2001, 3, 12), "DSK:[PUB]README.TXT;1",
          ""}},
        {"vax directory", "DRWED----- 3 SYSTEM STAFF 512 Nov 02 1999 DSK:[PUB.TOOLS]", true, flfVax,
         {EntryDirectory, "RWE", "D--", "---", 3, "SYSTEM", "STAFF", 512, UnixAt(1999, 11, 2), "DSK:[PUB.TOOLS]", ""}},
        {"iis directory", "02-14-04  10:23AM       <DIR>          pub", true, flfDos,
         {EntryDirectory, "???", "???", "???", 0, NoAccount, NoAccount, 0, DosAt(2004, 2, 14, 10, 23), "pub", ""}},
        {"iis size with thousands comma, PM", "12-31-99  11:59PM                1,024 big file.zip", true, flfDos,
         {EntryFile, "???", "???", "???", 0, NoAccount, NoAccount, 1024, DosAt(1999, 12, 31, 23, 59), "big file.zip",
          ""}},
        {"iis 12 AM is midnight", "07-04-21  12:05AM                20480 midnight.log", true, flfDos,
         {EntryFile, "???", "???", "???", 0, NoAccount, NoAccount, 20480, DosAt(2021, 7, 4, 0, 5), "midnight.log", ""}},
        {"iis 12 PM is noon, two-digit year window", "01-02-75  12:30PM       <DIR>          Program Files", true,
         flfDos,
         {EntryDirectory, "???", "???", "???", 0, NoAccount, NoAccount, 0, DosAt(2075, 1, 2, 12, 30), "Program Files",
          ""}},
        {"names only", "  Read Me.txt \t", false, flfNoDetails,
         {EntryFile, "???", "???", "???", 0, NoAccount, NoAccount, 0, 0, "Read Me.txt", ""}},
    };
    return cases;
}

class ListingParser : public ::testing::Test {
protected:
    ListingParser() { items.Clock = FixedNow; }
    TIdFTPListItems items;
};

std::vector<std::string> Names(const TIdFTPListItems& items) {
    std::vector<std::string> names;
    for (int i = 0; i < items.Count(); ++i) {
        names.push_back(items.Items(i).EntryName);
    }
    return names;
}

TEST_F(ListingParser, RealWorldLinesAreDetectedAndParsed) {
    for (const auto& c : RealWorldLines()) {
        SCOPED_TRACE(c.Server);
            items.FormatInUse = items.DetectListFormat(c.Line, c.Details);
        ASSERT_EQ(items.FormatInUse, c.Format);
        items.LoadListing({c.Line});
        ASSERT_EQ(items.Count(), 1);
        EXPECT_EQ(items.Items(0).LineText, c.Line);
        ExpectEntry(items.Items(0), c.Want);
    }
}

TEST_F(ListingParser, DetectsTheLayoutFromOneLine) {
    const std::string dosSize = "02-14-04  10:23AM                 2048 a.txt";
    struct {
        std::string Line;
        bool Details;
        TIdFTPListFormat Want;
    } cases[] = {
        {"drwxr-xr-x 2 a b 4096 Mar 03 12:30 pub", false, flfNoDetails},
        {"total 24", true, flfUnix},
        {"TOTAL 0", true, flfUnix},
        {"drwsr-xr-x 2 a b 4096 Mar 03 12:30 pub", true, flfUnknown},   // set-id is no plain mode
        {"02/14/2004 <DIR> pub", true, flfUnknown},
        {dosSize, true, flfDos},
        {"02-14-04  10:23AM                   -1 a.txt", true, flfUnknown},
        {"02-14-04  10:23AM       x         2048 a.txt", true, flfUnknown},   // something where <DIR> goes
        {"02/14/04", true, flfUnknown},
        {"", true, flfUnknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(items.DetectListFormat(c.Line, c.Details), c.Want) << c.Line;
    }
}

TEST_F(ListingParser, UnixModeTextNeedsTenPlainLetters) {
    EXPECT_TRUE(TIdFTPListItems::IsUnixModeText("L---------"));
    EXPECT_TRUE(TIdFTPListItems::IsUnixModeText("-RWXRWXRWX and more"));
    EXPECT_FALSE(TIdFTPListItems::IsUnixModeText("-RWXRWXRW"));
    EXPECT_FALSE(TIdFTPListItems::IsUnixModeText("-RWXRWXRWT"));
    EXPECT_FALSE(TIdFTPListItems::IsUnixModeText("CRW-RW----"));
    EXPECT_FALSE(TIdFTPListItems::IsUnixModeText(""));
}

// A time instead of a year means the last twelve months.
TEST_F(ListingParser, UnixTimeStampsTakeTheYearBeforeForLaterMonths) {
    struct {
        const char* Stamp;
        TDateTime Want;
    } cases[] = {
        {"Jul 01 12:30", UnixAt(2025, 7, 1, 12, 30)},
        {"Jun 30 23:59", UnixAt(2026, 6, 30, 23, 59)},   // same month: this year, even if ahead
        {"Jan 01 00:00", UnixAt(2026, 1, 1)},
        {"Jul 01  2024", UnixAt(2024, 7, 1)},
        {"Jul xx  2024", UnixAt(2024, 7, 15)},           // an unreadable day is today's
        {"Jul 01 1:", UnixAt(2025, 7, 1, 1, 0)},
    };
    for (const auto& c : cases) {
        TIdFTPListItem entry;
        entry.LineText = std::string("-rw-r--r-- 1 a b 10 ") + c.Stamp + " f";
        items.ParseListLine(flfUnix, entry);
        EXPECT_NEAR(entry.ModifiedAt, c.Want, OneMillisecond / 2) << c.Stamp;
    }
}

TEST_F(ListingParser, LoadingSkipsTheTotalLineAndBlankLines) {
    const std::string one = "-rw-r--r-- 1 a b 1 Jan 01 2020 one";
    const std::string two = "-rw-r--r-- 1 a b 1 Jan 01 2020 two";
    const TStringList lines = {"total 8", one, "  \t ", "", two};
    items.LoadListing(lines);
    EXPECT_EQ(Names(items), (std::vector<std::string>{"one", "two"}));

    // Only the Unix layout has a total line; elsewhere it is a name.
    items.FormatInUse = flfNoDetails;
    items.LoadListing(lines);
    EXPECT_EQ(Names(items), (std::vector<std::string>{"total 8", one, two}));
}

// A line that cannot be read discards what came before it; later lines load.
TEST_F(ListingParser, AFaultyLineEmptiesTheCollectionAndLoadingGoesOn) {
    const std::string one = "-rw-r--r-- 1 a b 1 Jan 01 2020 one";
    const std::string two = "-rw-r--r-- 1 a b 1 Jan 01 2020 two";
    struct {
        const char* Fault;
        std::string Line;
    } faults[] = {
        {"unknown month", "-rw-r--r-- 1 a b 1 Foo 01 2020 bad"},
        {"day beyond the month", "-rw-r--r-- 1 a b 1 Feb 30 2020 bad"},
        {"hour beyond the day", "-rw-r--r-- 1 a b 1 Feb 03 24:00 bad"},
        {"too few columns", "-rw-r--r-- 1 a b 1 Jan 01"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.Fault);
        items.LoadListing({one, f.Line, two});
        EXPECT_EQ(Names(items), (std::vector<std::string>{"two"}));
        items.LoadListing({one, two, f.Line});
        EXPECT_EQ(items.Count(), 0);
    }
}

// Long listings fill several blocks of entries; a fault far into one must
// still empty the collection, and the same collection loads again cleanly.
TEST_F(ListingParser, LongListingsKeepEveryEntryInOrder) {
    const auto line = [](int i) { return "-rw-r--r-- 1 a b " + std::to_string(i) + " Jan 01 2020 f" + std::to_string(i); };
    TStringList lines;
    for (int i = 0; i < 300; ++i) {
        lines.Add(i == 100 ? std::string("-rw-r--r-- 1 a b 1 Foo 01 2020 bad") : line(i));
    }
    items.LoadListing(lines);
    ASSERT_EQ(items.Count(), 199);
    for (int i = 0; i < items.Count(); ++i) {
        ASSERT_EQ(items.Items(i).EntryName, "f" + std::to_string(101 + i));
        ASSERT_EQ(items.Items(i).ByteSize, 101 + i);
    }
    EXPECT_THROW(items.Items(199), EListError);

    items.LoadListing({line(1), line(2)});
    EXPECT_EQ(Names(items), (std::vector<std::string>{"f1", "f2"}));
    EXPECT_EQ(items.Add().EntryName, "");   // a fresh default, not a left-over entry
    EXPECT_EQ(items.Items(2).OwnerAccount, "????????");
}

TEST_F(ListingParser, WithoutFormatEveryLineKeepsOnlyItsText) {
    items.FormatInUse = flfNone;
    items.LoadListing({"total 8", "-rw-r--r-- 1 a b 1 Jan 01 2020 one", " ", "garbage"});
    ASSERT_EQ(items.Count(), 3);
    EXPECT_EQ(items.Items(0).LineText, "total 8");
    EXPECT_EQ(items.Items(2).LineText, "garbage");
    const TIdFTPListItem fresh;
    for (int i = 0; i < items.Count(); ++i) {
        ExpectEntry(items.Items(i), {fresh.EntryKind, fresh.OwnerRights, fresh.GroupRights, fresh.OtherRights,
                                     fresh.LinkCount, fresh.OwnerAccount, fresh.GroupAccount, fresh.ByteSize,
                                     fresh.ModifiedAt, fresh.EntryName, fresh.LinkTarget});
    }
}

TEST_F(ListingParser, UnknownLayoutIsRefusedAndLoadsNothing) {
    TIdFTPListItem entry;
    entry.LineText = "whatever";
    try {
        items.ParseListLine(flfUnknown, entry);
        FAIL() << "no error raised";
    } catch (const EIdInvalidFTPListingFormat& e) {
        EXPECT_EQ(e.Message(), "Unknown FTP listing format");
    }
    EXPECT_THROW(items.ParseListLine(flfCustom, entry), EIdInvalidFTPListingFormat);   // no callback

    items.FormatInUse = flfUnknown;
    items.LoadListing({"a", "b"});
    EXPECT_EQ(items.Count(), 0);
}

TEST_F(ListingParser, CustomLayoutGoesToTheCallback) {
    items.FormatInUse = flfCustom;
    items.OnParseCustomListFormat = [](TIdFTPListItem& item) {
        if (item.LineText == "bad") {
            throw EConvertError("bad line");
        }
        item.EntryName = "<" + item.LineText + ">";
    };
    items.LoadListing({"x", "y"});
    EXPECT_EQ(Names(items), (std::vector<std::string>{"<x>", "<y>"}));
    items.LoadListing({"x", "bad", "y"});
    EXPECT_EQ(Names(items), (std::vector<std::string>{"<y>"}));
}

TEST_F(ListingParser, ADerivedCollectionReplacesTheCustomParser) {
    struct TSemicolonItems : TIdFTPListItems {
        void ParseCustomLine(TIdFTPListItem& entry) override {
            entry.EntryName = entry.LineText.substr(entry.LineText.find(';') + 1);
        }
    } semicolon;
    semicolon.FormatInUse = flfCustom;
    semicolon.LoadListing({"12;alpha", "7;beta"});
    EXPECT_EQ(Names(semicolon), (std::vector<std::string>{"alpha", "beta"}));
}

// The application's own date settings must neither steer nor be changed by
// the parse of a DOS date.
TEST_F(ListingParser, DosDatesIgnoreAndKeepTheProcessDateSettings) {
    TFormatSettings& settings = FormatSettings();
    const TFormatSettings saved = settings;
    settings.DateSeparator = '.';
    settings.ShortDateFormat = "dd.MM.yyyy";
    settings.TimeSeparator = '.';
    settings.ShortTimeFormat = "hh.nn";
    const TFormatSettings odd = settings;

    items.FormatInUse = flfDos;
    items.LoadListing({"02-14-04  10:23AM       <DIR>          pub", "ab-cd-ef  99:99XX                  512 junk"});
    ASSERT_EQ(items.Count(), 2);
    EXPECT_NEAR(items.Items(0).ModifiedAt, DosAt(2004, 2, 14, 10, 23), OneMillisecond / 2);
    EXPECT_EQ(items.Items(1).ModifiedAt, 0);   // an unreadable date is no error
    EXPECT_EQ(items.Items(1).ByteSize, 512);
    EXPECT_EQ(items.Items(1).EntryName, "junk");
    EXPECT_EQ(settings.DateSeparator, odd.DateSeparator);
    EXPECT_EQ(settings.ShortDateFormat, odd.ShortDateFormat);
    EXPECT_EQ(settings.TimeSeparator, odd.TimeSeparator);
    EXPECT_EQ(settings.ShortTimeFormat, odd.ShortTimeFormat);
    settings = saved;
}

TEST_F(ListingParser, AssignCopiesEveryField) {
    TIdFTPListItem source;
    source.LineText = "line";
    source.EntryKind = EntrySymbolicLink;
    source.OwnerRights = "rwx";
    source.GroupRights = "r-x";
    source.OtherRights = "--x";
    source.LinkCount = 4;
    source.OwnerAccount = "me";
    source.GroupAccount = "us";
    source.ByteSize = 5'000'000'000;
    source.ModifiedAt = 45000.5;
    source.EntryName = "name";
    source.LinkTarget = "target";
    TIdFTPListItem copy;
    copy.Assign(source);
    EXPECT_EQ(copy.LineText, "line");
    ExpectEntry(copy, {EntrySymbolicLink, "rwx", "r-x", "--x", 4, "me", "us", 5'000'000'000, 45000.5, "name",
                       "target"});

    struct TOther : TPersistent {} other;
    EXPECT_THROW(copy.Assign(other), EAssignError);
}

TEST_F(ListingParser, ItemsOutsideTheCollectionRaiseAListError) {
    items.Add();
    EXPECT_EQ(items.Items(0).OwnerAccount, "????????");
    EXPECT_THROW(items.Items(1), EListError);
    EXPECT_THROW(items.Items(-1), EListError);
}

} // namespace
