// The FTP client's listing collection: built once, from ListingLines, with
// the application's hooks.
#include <gtest/gtest.h>

#include "ftp/IdFTP.h"

TEST(FtpListingAccess, EmptyListingIsBuiltOnceAndKept) {
    TIdFTP ftp(nullptr);
    int created = 0;
    ftp.OnCreateFTPList = [&](TIdFTP&, std::unique_ptr<TIdFTPListItems>&) { ++created; };
    TIdFTPListItems& first = ftp.ListingItems();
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
        list->OnParseCustomListFormat = [](TIdFTPListItem& item) {
            item.EntryName = "custom:" + item.LineText.substr(item.LineText.rfind(' ') + 1);
        };
        supplied = list.get();
    };
    std::string seenLine;
    TIdFTPListFormat seenFormat = flfNone;
    ftp.OnCheckListFormat = [&](TIdFTP&, const std::string& line, TIdFTPListFormat& format) {
        seenLine = line;
        seenFormat = format;
        format = flfCustom;
    };

    TIdFTPListItems& items = ftp.ListingItems();

    EXPECT_EQ(&items, supplied);
    EXPECT_EQ(seenLine, ftp.ListingLines()[0]);
    EXPECT_EQ(seenFormat, flfDos);
    EXPECT_EQ(items.FormatInUse, flfCustom);
    ASSERT_EQ(items.Count(), 2);
    EXPECT_EQ(items.Items(0).EntryName, "custom:report.txt");
    EXPECT_EQ(items.Items(1).EntryName, "custom:archive");
    EXPECT_TRUE(static_cast<bool>(ftp.OnParseCustomListFormat()));
}
