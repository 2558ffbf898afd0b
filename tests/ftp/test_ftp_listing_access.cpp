// The FTP client's listing collection: built once, from ListingLines, with
// the application's hooks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ftp/IdFTP.h"
#include "ftp/IdFTPList.h"

namespace {

// Reads "name;size" lines, for a server whose layout only the application knows.
struct TSemicolonListing : TIdFTPListItems {
    // The semicolon test comes first, so "readme;120" is flfCustom whatever else it resembles. A
    // line without one goes to the inherited detection, called by its qualified name because a
    // plain call would come straight back here.
    TIdFTPListFormat DetectListFormat(const std::string& line, bool details) override {
        return line.find(';') != std::string::npos ? flfCustom : TIdFTPListItems::DetectListFormat(line, details);
    }
    // Splits at the first semicolon: for "data;4096" cut is 4, the name is the four characters
    // before it and the size is read from position 5. It relies on the line having a semicolon,
    // which DetectListFormat checks for the line it is given.
    void ParseCustomLine(TIdFTPListItem& entry) override {
        const auto cut = entry.LineText.find(';');
        entry.EntryName = entry.LineText.substr(0, cut);
        // std::stoll throws when no digits follow, so a malformed size ends the test instead of
        // passing as 0.
        entry.ByteSize = std::stoll(entry.LineText.substr(cut + 1));
    }
};

}   // namespace

TEST(FtpListingAccess, BuildsFromTheListingLinesOnceThroughTheApplicationsHooks) {
    TIdFTP ftp(nullptr);
    ftp.ListingLines() = {"readme;120", "data;4096"};
    int created = 0;
    // The hook receives the owning pointer by reference and fills it, so the client ends up
    // holding the subclass. All hooks are assigned before the first ListingItems call, because
    // that call does the building.
    ftp.OnCreateFTPList = [&](TIdFTP& sender, std::unique_ptr<TIdFTPListItems>& list) {
        EXPECT_EQ(&sender, &ftp);
        ++created;
        list = std::make_unique<TSemicolonListing>();
    };
    std::vector<std::pair<std::string, TIdFTPListFormat>> checked;
    // Records the format as detected and leaves the reference alone, so the detected value stays
    // in force.
    ftp.OnCheckListFormat = [&](TIdFTP&, const std::string& line, TIdFTPListFormat& format) {
        checked.emplace_back(line, format);
    };

    TIdFTPListItems& items = ftp.ListingItems();
    // The cast gives null for any other type, so this proves that the hook's object is used and
    // not a default one. It is an ASSERT because the checks below rely on the subclass's parsing.
    ASSERT_NE(dynamic_cast<TSemicolonListing*>(&items), nullptr);
    EXPECT_EQ(items.FormatInUse, flfCustom);
    ASSERT_EQ(items.Count(), 2);
    EXPECT_EQ(items.Items(1).EntryName, "data");
    EXPECT_EQ(items.Items(1).ByteSize, 4096);
    // Two lines were loaded but one pair is expected: the format is settled on the first line, and
    // "data;4096" is parsed without being checked.
    EXPECT_EQ(checked, (std::vector<std::pair<std::string, TIdFTPListFormat>>{{"readme;120", flfCustom}}));

    // Later accesses return the same collection, untouched by new lines.
    ftp.ListingLines() = {"other;1"};
    // Compares addresses, not contents: a rebuilt collection would be another object, and the
    // reference taken above would dangle.
    EXPECT_EQ(&ftp.ListingItems(), &items);
    EXPECT_EQ(items.Count(), 2);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(checked.size(), 1u);
}

TEST(FtpListingAccess, WithoutLinesTheCollectionStaysEmptyAndHoldsTheCustomParser) {
    TIdFTP ftp(nullptr);
    // FAIL() contains a return statement, so it needs a function returning void, as this lambda
    // is.
    ftp.OnCheckListFormat = [](TIdFTP&, const std::string&, TIdFTPListFormat&) { FAIL() << "no line to check"; };
    EXPECT_FALSE(ftp.OnParseCustomListFormat());
    TIdFTPListItems& items = ftp.ListingItems();
    EXPECT_EQ(items.Count(), 0);
    // With no line to detect from, the format reads flfUnix.
    EXPECT_EQ(items.FormatInUse, flfUnix);

    // The parser is set through the client after the collection exists, and must still reach it:
    // the LoadListing call below goes to the collection directly.
    ftp.SetOnParseCustomListFormat([](TIdFTPListItem& item) { item.EntryName = "custom " + item.LineText; });
    EXPECT_TRUE(ftp.OnParseCustomListFormat());
    // Chosen by hand, since this route has no format check to select it. With flfCustom in use,
    // "x" goes to the parser and comes out as "custom x".
    items.FormatInUse = flfCustom;
    items.LoadListing({"x"});
    ASSERT_EQ(items.Count(), 1);
    EXPECT_EQ(items.Items(0).EntryName, "custom x");
}

TEST(FtpListingAccess, EmptyListingIsBuiltOnceAndKept) {
    TIdFTP ftp(nullptr);
    int created = 0;
    // The hook counts the call and leaves the pointer unset; the client must then still provide a
    // collection of its own.
    ftp.OnCreateFTPList = [&](TIdFTP&, std::unique_ptr<TIdFTPListItems>&) { ++created; };
    TIdFTPListItems& first = ftp.ListingItems();
    // A well-formed Unix line, so the count of 0 below means that it was not loaded, not that it
    // failed to parse. An empty collection counts as built.
    ftp.ListingLines().Add("-rw-r--r--   1 a b 10 Jan  1  2020 late.txt");
    EXPECT_EQ(&ftp.ListingItems(), &first);
    EXPECT_EQ(first.Count(), 0);
    EXPECT_EQ(created, 1);
}

TEST(FtpListingAccess, HooksSupplyTheCollectionAndCorrectTheFormat) {
    TIdFTP ftp(nullptr);
    ftp.ListingLines().Add("12-31-20  10:00AM                  42 report.txt");
    ftp.ListingLines().Add("01-02-21  11:30PM       <DIR>          archive");
    TIdFTPListItems* supplied = nullptr;
    ftp.OnCreateFTPList = [&](TIdFTP&, std::unique_ptr<TIdFTPListItems>& list) {
        list = std::make_unique<TIdFTPListItems>();
        // Here the parser is put on the collection itself, not on the client; the last check of
        // this test reads it back through the client.
        list->OnParseCustomListFormat = [](TIdFTPListItem& item) {
            // Takes what follows the last space, so the first line yields "custom:report.txt". A
            // name containing spaces would lose all but its last word.
            item.EntryName = "custom:" + item.LineText.substr(item.LineText.rfind(' ') + 1);
        };
        // A plain pointer for comparing identity later; ownership stays with the unique_ptr.
        supplied = list.get();
    };
    std::string seenLine;
    // Starts at a value the DOS line should not produce, so finding flfDos later proves that the
    // hook ran.
    TIdFTPListFormat seenFormat = flfNone;
    ftp.OnCheckListFormat = [&](TIdFTP&, const std::string& line, TIdFTPListFormat& format) {
        seenLine = line;
        seenFormat = format;
        // Overrides the detection for the whole listing. The detected value has to be saved first,
        // as this assignment overwrites it.
        format = flfCustom;
    };

    TIdFTPListItems& items = ftp.ListingItems();

    EXPECT_EQ(&items, supplied);
    EXPECT_EQ(seenLine, ftp.ListingLines()[0]);
    EXPECT_EQ(seenFormat, flfDos);
    EXPECT_EQ(items.FormatInUse, flfCustom);
    ASSERT_EQ(items.Count(), 2);
    EXPECT_EQ(items.Items(0).EntryName, "custom:report.txt");
    // The <DIR> line takes the custom parser as well: the corrected format holds beyond the line
    // that was checked.
    EXPECT_EQ(items.Items(1).EntryName, "custom:archive");
    EXPECT_TRUE(static_cast<bool>(ftp.OnParseCustomListFormat()));
}

// A listing whose first line carries a set-id mode is still read as Unix, and
// a line in it that is no entry costs only itself.
TEST(FtpListingAccess, SetIdFirstLineAndAnOddLineStillGiveTheListing) {
    TIdFTP ftp(nullptr);
    ftp.ListingLines() = {"drwsr-sr-x  2 root staff 4096 Jan  3  2022 bin", "ls: ./lost+found: Permission denied",
                          "crw-rw----  1 root tty   4, 0 Feb  4  2023 tty0",
                          "-rw-r--r--  1 root staff   12 Mar  5  2024 notes.txt"};
    TIdFTPListItems& items = ftp.ListingItems();
    EXPECT_EQ(items.FormatInUse, flfUnix);
    // Four lines go in and three entries come out; the "ls:" message is dropped without ending the
    // load or shifting the names after it.
    ASSERT_EQ(items.Count(), 3);
    EXPECT_EQ(items.Items(0).EntryName, "bin");
    EXPECT_EQ(items.Items(0).EntryKind, EntryDirectory);
    // A device line has "4, 0" where other entries have a size, which adds a column; the name must
    // still be found behind it.
    EXPECT_EQ(items.Items(1).EntryName, "tty0");
    EXPECT_EQ(items.Items(2).EntryName, "notes.txt");
    EXPECT_EQ(items.Items(2).ByteSize, 12);
}
