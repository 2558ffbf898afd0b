#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/IdException.h"
#include "ftp/IdFTPList.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"

namespace {

// A moment as its parts, so that a value is checked by what it decodes to.
struct TStamp {
    // The time parts default to zero so that a case may give the date alone, or stop at the hour:
    // {2026, 6, 15, 10} is 10:00:00.000.
    int Year, Month, Day, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
    // Compares the milliseconds too, so a stamp that should carry 999 ms does not match one with
    // 0.
    bool operator==(const TStamp&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TStamp& s) {
    return out << s.Year << '-' << s.Month << '-' << s.Day << ' ' << s.Hour << ':' << s.Minute << ':' << s.Second << '.'
               << s.Millisecond;
}

// Date and time are taken apart by separate calls that fill the fields by reference. Comparing the
// resulting integers gives exact checks and readable failures.
TStamp Decoded(TDateTime value) {
    TStamp s{};
    DecodeDate(value, s.Year, s.Month, s.Day);
    DecodeTime(value, s.Hour, s.Minute, s.Second, s.Millisecond);
    return s;
}

// The reverse of Decoded: the date supplies the whole days and the time the fraction of a day, so
// their sum is the moment.
TDateTime At(const TStamp& s) {
    return EncodeDate(s.Year, s.Month, s.Day) + EncodeTime(s.Hour, s.Minute, s.Second, s.Millisecond);
}

// Every listing below is read on 15 June 2026 at 10:00 unless a case says otherwise.
TDateTime FixedNow() { return At({2026, 6, 15, 10}); }

// The tables fill this by position, so the field order is part of their format. Neighbouring
// strings such as Owner, Group and Other could be swapped here without a compile error, and the
// tables would then check the wrong columns.
struct TExpected {
    TIdFTPEntryKind Kind;
    std::string Owner, Group, Other;   // rights letters
    int Links;
    std::string OwnerAccount, GroupAccount;
    std::int64_t Size;
    TStamp Modified;
    std::string Name, Target;
};

// Uses EXPECT throughout, so that one wrong entry reports each differing field at once. The raw
// line is not compared here; tests that care about LineText check it themselves.
void ExpectEntry(const TIdFTPListItem& entry, const TExpected& want) {
    EXPECT_EQ(entry.EntryKind, want.Kind);
    EXPECT_EQ(entry.OwnerRights, want.Owner);
    EXPECT_EQ(entry.GroupRights, want.Group);
    EXPECT_EQ(entry.OtherRights, want.Other);
    EXPECT_EQ(entry.LinkCount, want.Links);
    EXPECT_EQ(entry.OwnerAccount, want.OwnerAccount);
    EXPECT_EQ(entry.GroupAccount, want.GroupAccount);
    EXPECT_EQ(entry.ByteSize, want.Size);
    EXPECT_EQ(Decoded(entry.ModifiedAt), want.Modified);
    EXPECT_EQ(entry.EntryName, want.Name);
    EXPECT_EQ(entry.LinkTarget, want.Target);
}

// Unix stamps carry 999 ms where the line shows no fraction, so that a file
// is never older than the time shown.
TStamp UnixAt(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return {year, month, day, hour, minute, second, 999};
}
// The day that a TDateTime of zero decodes to, thus what an entry shows when its line gave no
// date.
const TStamp NoDate{1899, 12, 30};
// The account text of an entry whose layout names no owner or group. A Unix line with one account
// column is different: its owner is expected to be empty, not this text.
const std::string NoAccount = "????????";

// Server is only a label for failure messages. Want holds the entries in listing order and leaves
// out headings, totals and lines that give no entry, so it can be shorter than Lines.
struct TListingCase {
    const char* Server;
    std::vector<std::string> Lines;
    TIdFTPListFormat Format;   // as detected from the first line
    std::vector<TExpected> Want;
};

// Listings as servers of several kinds print them, with the entries each gives.
const std::vector<TListingCase>& RealListings() {
    static const std::vector<TListingCase> cases = {
        {"ls -l",
         {"total 28", "drwxr-xr-x    2 1000     1000         4096 Mar 03 12:30 pub",
          "-rw-r--r--   1 ftp      ftp       1048576 Jan  5  2019 release notes.txt",
          "-rw-r--r--   1 owner    group        1234 Dec 22 01:30 upload.txt",
          "lrwxrwxrwx   1 root     root           11 Feb 10  2020 latest -> release-1.2",
          "lrwxrwxrwx   1 root     root           16 Jun 01 08:05 my docs -> /srv/shared docs",
          "lrwxrwxrwx   1 root     root            7 Feb 10  2020 current",
          "-rw-r--r-- 1 a b 1 Feb 01 2020 two  spaces",
          "-rw-r--r-- 1 ftp ftp          28731 OCT 16  2025 Annual Report 2025.pdf"},
         flfUnix,
         {{EntryDirectory, "rwx", "r-x", "r-x", 2, "1000", "1000", 4096, UnixAt(2026, 3, 3, 12, 30), "pub", ""},
          {EntryFile, "rw-", "r--", "r--", 1, "ftp", "ftp", 1048576, UnixAt(2019, 1, 5), "release notes.txt", ""},
          // a time, not a year: December lies ahead, so it was last December
          {EntryFile, "rw-", "r--", "r--", 1, "owner", "group", 1234, UnixAt(2025, 12, 22, 1, 30), "upload.txt", ""},
          {EntrySymbolicLink, "rwx", "rwx", "rwx", 1, "root", "root", 11, UnixAt(2020, 2, 10), "latest", "release-1.2"},
          {EntrySymbolicLink, "rwx", "rwx", "rwx", 1, "root", "root", 16, UnixAt(2026, 6, 1, 8, 5), "my docs",
           "/srv/shared docs"},
          {EntrySymbolicLink, "rwx", "rwx", "rwx", 1, "root", "root", 7, UnixAt(2020, 2, 10), "current", ""},
          {EntryFile, "rw-", "r--", "r--", 1, "a", "b", 1, UnixAt(2020, 2, 1), "two spaces", ""},
          {EntryFile, "rw-", "r--", "r--", 1, "ftp", "ftp", 28731, UnixAt(2025, 10, 16), "Annual Report 2025.pdf",
           ""}}},
        {"ls -l of /dev and friends: set-id and sticky modes, devices, pipe, socket",
         {"drwsr-xr-x  2 root root  4096 Apr  2 09:00 bin", "crw-rw----  1 root tty   4,   0 Jan  1 12:00 tty0",
          "brw-rw----  1 root disk  8,   1 May 30  2025 sda1", "crw-rw-rw-  1 root 1, 3 Jun 11 07:00 null",
          "-rwsr-sr-x  1 root root 54256 Mar 14  2024 passwd", "drwxrwxrwt 10 root root  4096 Jun 15 09:59 tmp",
          "-rwSr--r-T  1 root root     0 Jun 16 08:00 odd", "prw-r--r--  1 root root     0 Jun 14 23:59 fifo",
          "srwxrwxrwx  1 root root     0 Jun 10 10:10 socket"},
         flfUnix,
         {{EntryDirectory, "rws", "r-x", "r-x", 2, "root", "root", 4096, UnixAt(2026, 4, 2, 9, 0), "bin", ""},
          {EntryFile, "rw-", "rw-", "---", 1, "root", "tty", 0, UnixAt(2026, 1, 1, 12, 0), "tty0", ""},
          {EntryFile, "rw-", "rw-", "---", 1, "root", "disk", 0, UnixAt(2025, 5, 30), "sda1", ""},
          {EntryFile, "rw-", "rw-", "rw-", 1, "", "root", 0, UnixAt(2026, 6, 11, 7, 0), "null", ""},
          {EntryFile, "rws", "r-s", "r-x", 1, "root", "root", 54256, UnixAt(2024, 3, 14), "passwd", ""},
          {EntryDirectory, "rwx", "rwx", "rwt", 10, "root", "root", 4096, UnixAt(2026, 6, 15, 9, 59), "tmp", ""},
          // tomorrow is still this year: the server's clock may be ahead of ours
          {EntryFile, "rwS", "r--", "r-T", 1, "root", "root", 0, UnixAt(2026, 6, 16, 8, 0), "odd", ""},
          {EntryFile, "rw-", "r--", "r--", 1, "root", "root", 0, UnixAt(2026, 6, 14, 23, 59), "fifo", ""},
          {EntryFile, "rwx", "rwx", "rwx", 1, "root", "root", 0, UnixAt(2026, 6, 10, 10, 10), "socket", ""}}},
        {"ls -l --time-style=long-iso",
         {"total 12", "drwxr-x--- 2 alice staff 4096 2026-06-14 18:20 projects",
          "-rw-r--r-- 1 alice staff  512 2019-11-30 07:05 notes 2019.txt",
          "-rw-r--r-- 1 alice  300 2024-02-29 23:59 no-group.txt",
          "-rw-r--r-- 1 alice staff   77 1850-06-01 12:30 old.txt"},
         flfUnix,
         {{EntryDirectory, "rwx", "r-x", "---", 2, "alice", "staff", 4096, UnixAt(2026, 6, 14, 18, 20), "projects", ""},
          {EntryFile, "rw-", "r--", "r--", 1, "alice", "staff", 512, UnixAt(2019, 11, 30, 7, 5), "notes 2019.txt", ""},
          {EntryFile, "rw-", "r--", "r--", 1, "", "alice", 300, UnixAt(2024, 2, 29, 23, 59), "no-group.txt", ""},
          {EntryFile, "rw-", "r--", "r--", 1, "alice", "staff", 77, UnixAt(1850, 6, 1, 12, 30), "old.txt", ""}}},
        {"ls -l --time-style=full-iso",
         {"-rw-r--r-- 1 alice staff 2048 2025-12-31 23:59:59.123456789 +0100 year end.log",
          "lrwxrwxrwx 1 alice staff    4 2026-01-02 03:04:05.000000000 -0500 cfg -> /etc"},
         flfUnix,
         {{EntryFile,
           "rw-",
           "r--",
           "r--",
           1,
           "alice",
           "staff",
           2048,
           {2025, 12, 31, 23, 59, 59, 123},
           "year end.log",
           ""},
          {EntrySymbolicLink, "rwx", "rwx", "rwx", 1, "alice", "staff", 4, {2026, 1, 2, 3, 4, 5, 0}, "cfg", "/etc"}}},
        {"ls -lT and times with seconds",
         {"-rw-r--r--  1 bob  wheel  1536 Mar  7 14:25:36 2021 report.pdf",
          "-rw-r--r--  1 bob  wheel    99 Jul  8 06:07:08 trace.log",
          "-rw-r--r--  1 bob  wheel    12 Jan  2 00:00:01 2020"},
         flfUnix,
         {{EntryFile, "rw-", "r--", "r--", 1, "bob", "wheel", 1536, UnixAt(2021, 3, 7, 14, 25, 36), "report.pdf", ""},
          {EntryFile, "rw-", "r--", "r--", 1, "bob", "wheel", 99, UnixAt(2025, 7, 8, 6, 7, 8), "trace.log", ""},
          // a name that looks like a year stays a name when nothing follows it
          {EntryFile, "rw-", "r--", "r--", 1, "bob", "wheel", 12, UnixAt(2026, 1, 2, 0, 0, 1), "2020", ""}}},
        {"Unix without group column, and before 1900",
         {"-rw-r-----   1 ftp          2048 Apr 30 09:15 data.bin", "-rw-r--r-- 1 a b 10 Dec 29  1899 eve",
          "-rw-r--r-- 1 a b 10 Jan  1  1601 epoch"},
         flfUnix,
         {{EntryFile, "rw-", "r--", "---", 1, "", "ftp", 2048, UnixAt(2026, 4, 30, 9, 15), "data.bin", ""},
          {EntryFile, "rw-", "r--", "r--", 1, "a", "b", 10, UnixAt(1899, 12, 29), "eve", ""},
          {EntryFile, "rw-", "r--", "r--", 1, "a", "b", 10, UnixAt(1601, 1, 1), "epoch", ""}}},
        {"VAX-style Unix lines",
         {"-RWED-RE-- 1 SYSTEM STAFF 2048 Mar 12 2001 DSK:[PUB]README.TXT;1",
          "DRWED----- 3 SYSTEM STAFF 512 Nov 02 1999 DSK:[PUB.TOOLS]"},
         flfVax,
         {{EntryFile, "RWE", "D-R", "E--", 1, "SYSTEM", "STAFF", 2048, UnixAt(2001, 3, 12), "DSK:[PUB]README.TXT;1",
           ""},
          {EntryDirectory, "RWE", "D--", "---", 3, "SYSTEM", "STAFF", 512, UnixAt(1999, 11, 2), "DSK:[PUB.TOOLS]",
           ""}}},
        {"VMS with heading, summary and a name split over two lines",
         {"Directory DISK$USER:[ALICE]", "",
          "FILE.TXT;1   213/216   29-JAN-1996 12:00:00 [GROUP,OWNER] (RWED,RWED,RE,)",
          "SUBDIR.DIR;1            1/3      5-FEB-2001 08:30:15.25  [ALICE]          (RWE,RWE,RE,E)",
          "A_VERY_LONG_FILE_NAME_FOR_ITS_COLUMN.TXT;12",
          "                       34/36    05-MAR-2003 17:45  [100,200]    (RWED,RWED,R,)",
          "NEVER.DAT;1              0/0    17-NOV-1858 00:00:00.00  [ALICE]  (RWED,RWED,,)",
          "LOCKED.DAT;2   %RMS-E-PRV, insufficient privilege or file protection violation", "",
          "Total of 5 files, 248/255 blocks."},
         flfVax,
         {{EntryFile, "RWED", "RE", "", 0, "OWNER", "GROUP", 213 * 512, {1996, 1, 29, 12}, "FILE.TXT;1", ""},
          {EntryDirectory, "RWE", "RE", "E", 0, "ALICE", "", 512, {2001, 2, 5, 8, 30, 15, 250}, "SUBDIR.DIR;1", ""},
          {EntryFile,
           "RWED",
           "R",
           "",
           0,
           "200",
           "100",
           34 * 512,
           {2003, 3, 5, 17, 45},
           "A_VERY_LONG_FILE_NAME_FOR_ITS_COLUMN.TXT;12",
           ""},
          {EntryFile, "RWED", "", "", 0, "ALICE", "", 0, {1858, 11, 17}, "NEVER.DAT;1", ""}}},
        {"VMS without heading, the first name split, no owner or protection",
         {"LONGER_THAN_THE_NAME_COLUMN.COM;3", "        2  8-MAR-2000 10:06", "LOGIN.COM;1  3  1-JUN-2026 09:00",
          "HUGE.DAT;1  99999999999999999/1  1-JAN-2000 00:00"},
         flfVax,
         {{EntryFile,
           "???",
           "???",
           "???",
           0,
           NoAccount,
           NoAccount,
           1024,
           {2000, 3, 8, 10, 6},
           "LONGER_THAN_THE_NAME_COLUMN.COM;3",
           ""},
          {EntryFile, "???", "???", "???", 0, NoAccount, NoAccount, 1536, {2026, 6, 1, 9}, "LOGIN.COM;1", ""},
          // a block count no byte size could hold
          {EntryFile, "???", "???", "???", 0, NoAccount, NoAccount, 0, {2000, 1, 1}, "HUGE.DAT;1", ""}}},
        {"IIS, two-digit years",
         {"02-14-04  10:23AM       <DIR>          pub", "12-31-99  11:59PM                1,024 big file.zip",
          "07-04-21  12:05AM                20480 midnight.log",
          "01-02-75  12:30PM       <DIR>          Program Files"},
         flfDos,
         {{EntryDirectory, "???", "???", "???", 0, NoAccount, NoAccount, 0, {2004, 2, 14, 10, 23}, "pub", ""},
          {EntryFile, "???", "???", "???", 0, NoAccount, NoAccount, 1024, {1999, 12, 31, 23, 59}, "big file.zip", ""},
          {EntryFile, "???", "???", "???", 0, NoAccount, NoAccount, 20480, {2021, 7, 4, 0, 5}, "midnight.log", ""},
          {EntryDirectory,
           "???",
           "???",
           "???",
           0,
           NoAccount,
           NoAccount,
           0,
           {2075, 1, 2, 12, 30},
           "Program Files",
           ""}}},
        {"IIS, four-digit years",
         {"07-04-2021  12:05AM                20480 midnight.log", "02-14-2004  10:23AM       <DIR>          pub",
          "12-31-1999  11:59PM            1,048,576 big file.zip",
          "01-02-1975  14:30                   512 noon-ish.txt"},
         flfDos,
         {{EntryFile, "???", "???", "???", 0, NoAccount, NoAccount, 20480, {2021, 7, 4, 0, 5}, "midnight.log", ""},
          {EntryDirectory, "???", "???", "???", 0, NoAccount, NoAccount, 0, {2004, 2, 14, 10, 23}, "pub", ""},
          {EntryFile,
           "???",
           "???",
           "???",
           0,
           NoAccount,
           NoAccount,
           1048576,
           {1999, 12, 31, 23, 59},
           "big file.zip",
           ""},
          {EntryFile, "???", "???", "???", 0, NoAccount, NoAccount, 512, {1975, 1, 2, 14, 30}, "noon-ish.txt", ""}}},
    };
    return cases;
}

// GoogleTest creates a new fixture for each test, so no format, callback or clock set in one test
// reaches the next.
class ListingParser : public ::testing::Test {
protected:
    // Without a fixed clock, the expected years of stamps such as Dec 22 01:30 would depend on the
    // day the tests run.
    ListingParser() { items.Clock = FixedNow; }
    TIdFTPListItems items;
};

// Lets a test check count, order and names in a single comparison, and gives a failure message
// something readable to show.
std::vector<std::string> Names(const TIdFTPListItems& items) {
    std::vector<std::string> names;
    for (int i = 0; i < items.Count(); ++i) {
        names.push_back(items.Items(i).EntryName);
    }
    return names;
}

// Copies the lines in order into the list type that LoadListing takes; the table keeps them in a
// vector.
TStringList ListOf(const std::vector<std::string>& lines) {
    TStringList list;
    for (const std::string& line : lines) {
        list.Add(line);
    }
    return list;
}

// Runs each table case through the same steps as a client: detect, then load, then read. One
// collection serves all cases, so leftovers from an earlier listing would show up as a wrong count
// or entry.
TEST_F(ListingParser, RealListingsAreDetectedAndParsed) {
    for (const auto& c : RealListings()) {
        SCOPED_TRACE(c.Server);
        // The first line alone decides the layout, be it an entry, a total line or a VMS heading.
        // The result must be stored before LoadListing, which parses by FormatInUse.
        items.FormatInUse = items.DetectListFormat(c.Lines.front(), true);
        // Stops here on a wrong layout, since each entry check after it would fail for the same
        // reason.
        ASSERT_EQ(items.FormatInUse, c.Format);
        items.LoadListing(ListOf(c.Lines));
        // The count must match before the loop, because i also indexes Want; the names in the
        // message show which entry is missing or extra.
        ASSERT_EQ(items.Count(), static_cast<int>(c.Want.size())) << ::testing::PrintToString(Names(items));
        for (int i = 0; i < items.Count(); ++i) {
            // Adds the source line to the failure message, as ExpectEntry itself does not say
            // which entry it was given.
            SCOPED_TRACE(items.Items(i).LineText);
            ExpectEntry(items.Items(i), c.Want[static_cast<std::size_t>(i)]);
        }
    }
}

TEST_F(ListingParser, SplitVmsEntryKeepsBothLinesAsItsText) {
    items.FormatInUse = flfVax;
    // The two parts are joined with one space: the second line brings three blanks of its own, so
    // four stand before the block count in the expected text. ALONE.TXT;1 is followed by a blank
    // line and so never completes.
    items.LoadListing({"LONG_NAME.TXT;1", "   2  8-MAR-2000 10:06", "ALONE.TXT;1", ""});
    ASSERT_EQ(items.Count(), 1);   // a name with nothing after it is no entry
    EXPECT_EQ(items.Items(0).LineText, "LONG_NAME.TXT;1    2  8-MAR-2000 10:06");
}

TEST_F(ListingParser, NamesOnlyAreTrimmed) {
    items.FormatInUse = items.DetectListFormat("  Read Me.txt \t", false);
    ASSERT_EQ(items.FormatInUse, flfNoDetails);
    items.LoadListing({"  Read Me.txt \t", "drwxr-xr-x 2 a b 4096 Mar 03 12:30 pub"});
    EXPECT_EQ(Names(items), (std::vector<std::string>{"Read Me.txt", "drwxr-xr-x 2 a b 4096 Mar 03 12:30 pub"}));
    ExpectEntry(items.Items(0),
                {EntryFile, "???", "???", "???", 0, NoAccount, NoAccount, 0, NoDate, "Read Me.txt", ""});
}

TEST_F(ListingParser, DetectsTheLayoutFromOneLine) {
    // The first case shows that the Details flag outranks the look of the line. Several of the
    // refused lines differ from a readable one in a single point, such as a negative size, slashes
    // in the date or a stray letter before the size.
    struct {
        std::string Line;
        bool Details;
        TIdFTPListFormat Want;
    } cases[] = {
        {"drwxr-xr-x 2 a b 4096 Mar 03 12:30 pub", false, flfNoDetails},
        {"total 24", true, flfUnix},
        {"TOTAL 0", true, flfUnix},
        {"02/14/2004 <DIR> pub", true, flfUnknown},
        {"02-14-04  10:23AM                 2048 a.txt", true, flfDos},
        {"02-14-04  10:23AM                   -1 a.txt", true, flfUnknown},
        {"02-14-2004  10:23AM                   -1 a.txt", true, flfUnknown},
        {"02-14-04  10:23AM       x         2048 a.txt", true, flfUnknown},   // something where <DIR> goes
        {"02/14/04", true, flfUnknown},
        {"README;notes", true, flfUnknown},   // no version after the semicolon
        {"Directory of C:\\", true, flfUnknown},
        {"", true, flfUnknown},
    };
    // DetectListFormat returns its answer and the loop never stores it, so the cases do not depend
    // on their order.
    for (const auto& c : cases) {
        EXPECT_EQ(items.DetectListFormat(c.Line, c.Details), c.Want) << c.Line;
    }
}

TEST_F(ListingParser, UnixModeTextTakesEveryKindAndTheSpecialBitsInTheirPlaces) {
    // The modes are in upper case, the form this check works on. Ten characters are needed, a kind
    // and three triples, and more text may follow. S may replace the last letter of the owner or
    // group triple, T that of the last triple.
    for (const char* mode : {"L---------", "-RWXRWXRWX and more", "DRWSR-XR-X", "-RWSRWSRWT", "-RWXR-XR-T",
                             "CRW-RW----", "BRW-RW----", "PRW-R--R--", "SRWXRWXRWX"}) {
        EXPECT_TRUE(TIdFTPListItems::IsUnixModeText(mode)) << mode;
    }
    // In turn: one character short, T in the owner triple, S in the last triple, S in the place of
    // R, an unknown kind, a VAX-style mode and an empty text.
    for (const char* mode : {"-RWXRWXRW", "-RWTRWXRWX", "-RWXRWXRWS", "-SWXRWXRWX", "XRWXRWXRWX", "-RWED-RE--", ""}) {
        EXPECT_FALSE(TIdFTPListItems::IsUnixModeText(mode)) << mode;
    }
}

// A time instead of a year means the last twelve months: a date after
// tomorrow is of the year before, as is one this year lacks.
TEST_F(ListingParser, UnixTimeStampsLieNoLaterThanTomorrow) {
    // Now is part of each case because the same text can mean different years: Feb 29 08:00 is in
    // 2024 whether read in March 2024 or in March 2025, the first time as this year and the second
    // because 2025 has no such day.
    struct {
        const char* Stamp;
        TStamp Now;
        TStamp Want;
    } cases[] = {
        {"Jul 01 12:30", {2026, 6, 15, 10}, UnixAt(2025, 7, 1, 12, 30)},
        {"Jun 30 23:59", {2026, 6, 15, 10}, UnixAt(2025, 6, 30, 23, 59)},   // same month, but ahead
        {"Jun 17 00:00", {2026, 6, 15, 10}, UnixAt(2025, 6, 17)},
        {"Jun 16 23:59", {2026, 6, 15, 10}, UnixAt(2026, 6, 16, 23, 59)},   // tomorrow: a clock ahead of ours
        {"Jun 15 10:30", {2026, 6, 15, 10}, UnixAt(2026, 6, 15, 10, 30)},
        {"Jan 01 00:00", {2026, 6, 15, 10}, UnixAt(2026, 1, 1)},
        {"Dec 31 23:00", {2026, 1, 1, 0, 5}, UnixAt(2025, 12, 31, 23, 0)},
        {"Feb 29 08:00", {2025, 3, 10}, UnixAt(2024, 2, 29, 8, 0)},
        {"Feb 29 08:00", {2024, 3, 10}, UnixAt(2024, 2, 29, 8, 0)},
        {"Jul 01  2024", {2026, 6, 15, 10}, UnixAt(2024, 7, 1)},
        {"Jul xx  2024", {2026, 6, 15, 10}, UnixAt(2024, 7, 15)},   // an unreadable day is today's
        {"Jul 01 1:", {2026, 6, 15, 10}, UnixAt(2025, 7, 1, 1, 0)},
    };
    // Read on 15 June 2026, the limit is the end of 16 June: Jun 16 23:59 stays in 2026, while Jun
    // 17 00:00, one minute later, falls back to 2025. Just after New Year 2026, Dec 31 23:00 is
    // one hour old, not eleven months ahead.
    for (const auto& c : cases) {
        // The clock holds a reference to the current case, so it must be replaced in each pass and
        // not be called after the loop.
        items.Clock = [&] { return At(c.Now); };
        TIdFTPListItem entry;
        // The columns around the stamp stay the same, so a difference in the result can come only
        // from the stamp or the clock.
        entry.LineText = std::string("-rw-r--r-- 1 a b 10 ") + c.Stamp + " f";
        // The layout is passed in directly, so neither detection nor FormatInUse plays a part, and
        // a stamp that cannot be read would raise an error instead of vanishing.
        items.ParseListLine(flfUnix, entry);
        EXPECT_EQ(Decoded(entry.ModifiedAt), c.Want) << c.Stamp << " read on " << c.Now;
    }
}

TEST_F(ListingParser, LoadingSkipsTheTotalLineAndBlankLines) {
    const std::string one = "-rw-r--r-- 1 a b 1 Jan 01 2020 one";
    const std::string two = "-rw-r--r-- 1 a b 1 Jan 01 2020 two";
    const TStringList lines = {"total 8", one, "  \t ", "", two};
    // No layout is set first, so this load also depends on a new collection starting out with one
    // that reads Unix lines.
    items.LoadListing(lines);
    EXPECT_EQ(Names(items), (std::vector<std::string>{"one", "two"}));

    // Only the Unix layout has a total line; elsewhere it is a name.
    items.FormatInUse = flfNoDetails;
    // Loads the same lines again into the same collection. Three names are expected, not five, so
    // the first load must have been cleared; blank lines are dropped in this layout as well.
    items.LoadListing(lines);
    EXPECT_EQ(Names(items), (std::vector<std::string>{"total 8", one, two}));
}

// A line that cannot be read gives no entry; the lines around it all load.
TEST_F(ListingParser, AnUnreadableLineIsSkippedAndTheOthersLoad) {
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
        {"a message from the server", "ls: cannot open directory '.': Permission denied"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.Fault);
        for (const TStringList& lines :
             {TStringList{f.Line, one, two}, TStringList{one, f.Line, two}, TStringList{one, two, f.Line}}) {
            items.LoadListing(lines);
            EXPECT_EQ(Names(items), (std::vector<std::string>{"one", "two"}));
        }
    }
}

// Long listings fill several blocks of entries; a skipped line far into one
// must leave the slot it took clean, and the same collection loads again.
TEST_F(ListingParser, LongListingsKeepEveryEntryInOrder) {
    const auto line = [](int i) {
        return "-rw-r--r-- 1 a b " + std::to_string(i) + " Jan 01 2020 f" + std::to_string(i);
    };
    TStringList lines;
    for (int i = 0; i < 300; ++i) {
        lines.Add(i == 100 || i == 127 ? std::string("-rw-r--r-- 1 a b 1 Foo 01 2020 bad") : line(i));
    }
    items.LoadListing(lines);
    ASSERT_EQ(items.Count(), 298);
    int want = 0;
    for (int i = 0; i < items.Count(); ++i, ++want) {
        if (want == 100 || want == 127) {
            ++want;
        }
        ASSERT_EQ(items.Items(i).EntryName, "f" + std::to_string(want));
        ASSERT_EQ(items.Items(i).ByteSize, want);
    }
    EXPECT_THROW(items.Items(298), EListError);

    items.LoadListing({line(1), line(2), "-rw-r--r-- 1 owner group 5 Foo 01 2020 bad"});
    EXPECT_EQ(Names(items), (std::vector<std::string>{"f1", "f2"}));
    const TIdFTPListItem& fresh = items.Add();   // the slot the bad line took
    EXPECT_EQ(fresh.LineText, "");
    EXPECT_EQ(fresh.OwnerAccount, "????????");
    EXPECT_EQ(fresh.ByteSize, 0);
}

TEST_F(ListingParser, WithoutFormatEveryLineKeepsOnlyItsText) {
    items.FormatInUse = flfNone;
    // The total line counts as an entry here, as skipping it belongs to the Unix layout; the blank
    // line is still dropped, which makes three.
    items.LoadListing({"total 8", "-rw-r--r-- 1 a b 1 Jan 01 2020 one", " ", "garbage"});
    ASSERT_EQ(items.Count(), 3);
    EXPECT_EQ(items.Items(0).LineText, "total 8");
    EXPECT_EQ(items.Items(2).LineText, "garbage");
    // An untouched item supplies the expected values, so this test keeps holding if the defaults
    // change.
    const TIdFTPListItem fresh;
    for (int i = 0; i < items.Count(); ++i) {
        ExpectEntry(items.Items(i), {fresh.EntryKind, fresh.OwnerRights, fresh.GroupRights, fresh.OtherRights,
                                     fresh.LinkCount, fresh.OwnerAccount, fresh.GroupAccount, fresh.ByteSize,
                                     Decoded(fresh.ModifiedAt), fresh.EntryName, fresh.LinkTarget});
    }
}

TEST_F(ListingParser, UnknownLayoutIsRefusedAndLoadsNothing) {
    TIdFTPListItem entry;
    entry.LineText = "whatever";
    // Written as try and catch because the message text is checked too, which EXPECT_THROW alone
    // cannot do.
    try {
        items.ParseListLine(flfUnknown, entry);
        FAIL() << "no error raised";
    } catch (const EIdInvalidFTPListingFormat& e) {
        EXPECT_EQ(e.Message(), "Unknown FTP listing format");
    }
    // The custom layout is known but has nothing to parse with until a callback is set or
    // ParseCustomLine is overridden, so it is refused in the same way.
    EXPECT_THROW(items.ParseListLine(flfCustom, entry), EIdInvalidFTPListingFormat);   // no callback

    items.FormatInUse = flfUnknown;
    // LoadListing does not pass the error on: each line is skipped and the result is an empty
    // collection.
    items.LoadListing({"a", "b"});
    EXPECT_EQ(items.Count(), 0);
}

// Whatever a custom parser raises, its line is skipped and nothing escapes.
TEST_F(ListingParser, CustomLayoutGoesToTheCallback) {
    items.FormatInUse = flfCustom;
    // Stands for application code that fails in three ways: with the library's own exception, with
    // a standard one and with a bare int. The int has no base class, so a handler for exception
    // types alone would let it through.
    items.OnParseCustomListFormat = [](TIdFTPListItem& item) {
        if (item.LineText == "platform") {
            throw EConvertError("bad line");
        }
        if (item.LineText == "standard") {
            throw std::runtime_error("bad line");
        }
        if (item.LineText == "other") {
            throw 42;
        }
        item.EntryName = "<" + item.LineText + ">";
    };
    // First a load without failures, to show that the callback gets the line in LineText and that
    // the name it sets is kept.
    items.LoadListing({"x", "y"});
    EXPECT_EQ(Names(items), (std::vector<std::string>{"<x>", "<y>"}));
    // Good lines stand between and after the failing ones, so the load must carry on after each
    // kind of exception.
    items.LoadListing({"platform", "x", "standard", "other", "y"});
    EXPECT_EQ(Names(items), (std::vector<std::string>{"<x>", "<y>"}));
}

TEST_F(ListingParser, ADerivedCollectionReplacesTheCustomParser) {
    struct TSemicolonItems : TIdFTPListItems {
        // No callback is set in this test, so the names can come only from this override, which
        // LoadListing reaches through the virtual call.
        void ParseCustomLine(TIdFTPListItem& entry) override {
            // Takes what follows the first semicolon: in 12;alpha it is at index 2, so the name
            // starts at 3. Without a semicolon, npos + 1 wraps to 0 and the whole line becomes the
            // name.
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
    // A reference to the settings shared by the process, so the assignments below take effect
    // everywhere at once.
    TFormatSettings& settings = FormatSettings();
    const TFormatSettings saved = settings;
    // Separators and field order all differ from the DOS form. A parser that used these settings
    // would not read 02-14-04 as 14 February.
    settings.DateSeparator = '.';
    settings.ShortDateFormat = "dd.MM.yyyy";
    settings.TimeSeparator = '.';
    settings.ShortTimeFormat = "hh.nn";
    // A second copy, taken after the changes, serves as the reference for the checks at the end;
    // saved is needed for the restore.
    const TFormatSettings odd = settings;

    items.FormatInUse = flfDos;
    // The second line has the column layout of a DOS entry but no digits in its date, so it tests
    // the date parser and not the layout.
    items.LoadListing({"02-14-04  10:23AM       <DIR>          pub", "ab-cd-ef  99:99XX                  512 junk"});
    ASSERT_EQ(items.Count(), 2);
    EXPECT_EQ(Decoded(items.Items(0).ModifiedAt), (TStamp{2004, 2, 14, 10, 23}));
    // Zero is the value of an unset date. Unlike a bad Unix date, which drops its line, this one
    // leaves the size and name to be read.
    EXPECT_EQ(items.Items(1).ModifiedAt, 0);   // an unreadable date is no error
    EXPECT_EQ(items.Items(1).ByteSize, 512);
    EXPECT_EQ(items.Items(1).EntryName, "junk");
    // These four are the settings changed above; a parser that switched them for its own use and
    // did not put them back would fail here.
    EXPECT_EQ(settings.DateSeparator, odd.DateSeparator);
    EXPECT_EQ(settings.ShortDateFormat, odd.ShortDateFormat);
    EXPECT_EQ(settings.TimeSeparator, odd.TimeSeparator);
    EXPECT_EQ(settings.ShortTimeFormat, odd.ShortTimeFormat);
    // Later tests in the same process would otherwise run with the odd formats.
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
    source.ModifiedAt = At({2023, 3, 15, 12});
    source.EntryName = "name";
    source.LinkTarget = "target";
    TIdFTPListItem copy;
    copy.Assign(source);
    EXPECT_EQ(copy.LineText, "line");
    ExpectEntry(
        copy,
        {EntrySymbolicLink, "rwx", "r-x", "--x", 4, "me", "us", 5'000'000'000, {2023, 3, 15, 12}, "name", "target"});

    struct TOther : TPersistent {
    } other;
    EXPECT_THROW(copy.Assign(other), EAssignError);
}

TEST_F(ListingParser, ItemsOutsideTheCollectionRaiseAListError) {
    // With one entry, 0 is the only valid index; 1 tests the upper bound and -1 the lower.
    items.Add();
    EXPECT_EQ(items.Items(0).OwnerAccount, "????????");
    EXPECT_THROW(items.Items(1), EListError);
    EXPECT_THROW(items.Items(-1), EListError);
}

}   // namespace
