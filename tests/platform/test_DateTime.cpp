/*
 * Checks the day-number form of dates and times: encoding, decoding, formatting, the clock reading
 * and the parser for month/day/year listing dates. A TDateTime counts days from 1899-12-30 and
 * carries the time of day as a fraction, so a date and a time are joined by adding them. Decode
 * turns such a value back into calendar fields for comparison. The parser takes the current time
 * as an argument, which lets the tests fix the window that gives two-digit years their century.
 */
#include <gtest/gtest.h>

#include "platform/DateTime.h"
#include "platform/Exception.h"

namespace {

struct TStamp {
    int year, month, day, hour, minute, second, msec;
    bool operator==(const TStamp&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TStamp& s) {
    return out << s.year << '-' << s.month << '-' << s.day << ' ' << s.hour << ':' << s.minute << ':' << s.second << '.'
               << s.msec;
}

TStamp Decode(TDateTime value) {
    TStamp s{};
    DecodeDate(value, s.year, s.month, s.day);
    DecodeTime(value, s.hour, s.minute, s.second, s.msec);
    return s;
}

TEST(DateTime, EncodesDaysSinceTheEndOf1899) {
    struct Case {
        int year, month, day;
        double days;
    };
    const Case cases[] = {
        {1899, 12, 30, 0},    {1900, 1, 1, 2},         {1899, 12, 29, -1},
        {2000, 2, 29, 36585}, {9999, 12, 31, 2958465}, {1, 1, 1, -693593},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.days) << c.year << '-' << c.month;
        EXPECT_EQ(Decode(c.days), (TStamp{c.year, c.month, c.day, 0, 0, 0, 0}));
    }
    EXPECT_EQ(EncodeTime(18, 0, 0, 0), 0.75);
    // The fraction for 23:59:59.999 has no exact binary form, so decoding has to round to the
    // nearest millisecond without losing one or carrying into the next day.
    EXPECT_EQ(Decode(EncodeDate(2026, 12, 22) + EncodeTime(23, 59, 59, 999)), (TStamp{2026, 12, 22, 23, 59, 59, 999}));
    // Before 1899 the fraction still counts forward from midnight.
    EXPECT_EQ(Decode(-1.75), (TStamp{1899, 12, 29, 18, 0, 0, 0}));
}

TEST(DateTime, RefusesDatesAndTimesThatDoNotExist) {
    const int badDates[][3] = {{2023, 2, 29}, {1900, 2, 29}, {2026, 13, 1}, {2026, 0, 1},
                               {2026, 4, 31}, {0, 1, 1},     {10000, 1, 1}, {2026, 1, 0}};
    for (const auto& d : badDates)
        EXPECT_THROW(EncodeDate(d[0], d[1], d[2]), EConvertError) << d[0] << '-' << d[1] << '-' << d[2];
    const int badTimes[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
    for (const auto& t : badTimes)
        EXPECT_THROW(EncodeTime(t[0], t[1], t[2], t[3]), EConvertError) << t[0] << ':' << t[1];
}

TEST(DateTime, FormatsWithTheSettingsSeparators) {
    TFormatSettings settings;
    settings.DateSeparator = '-';
    settings.TimeSeparator = ':';
    const TDateTime value = EncodeDate(2026, 3, 7) + EncodeTime(9, 5, 4, 0);
    struct Case {
        const char* format;
        const char* expected;
    };
    // A slash in the format stands for the date separator, here a dash. Single letters drop the
    // leading zero, mm means the month unless an hour token came before it, and quoted text is
    // copied with its quotes.
    const Case cases[] = {
        {"yyyy-MM-dd", "2026-03-07"}, {"yyyy/mm/dd", "2026-03-07"},
        {"hh:mm:ss", "09:05:04"},     {"h:n:s", "9:5:4"},
        {"M/d/yy", "3-7-26"},         {"HH:MM", "09:05"},   // minutes after an hour token, either case
        {"hh 'at' dd", "09 'at' 07"}, {"\xD7\xA8 yyyy", "\xD7\xA8 2026"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, value, settings), c.expected) << c.format;
}

TEST(DateTime, NowIsTheLocalClock) {
    // Read before Now(), so the tested clock can be a day ahead of this reading but not behind it.
    const time_t seconds = time(nullptr);
    tm local{};
#ifdef _WIN32
    // The Windows function takes the result first and the time second, the reverse of localtime_r.
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    int year, month, day;
    DecodeDate(Now(), year, month, day);
    // Around midnight the two readings may straddle a day; allow the next one.
    const TDateTime expected = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    const TDateTime got = EncodeDate(year, month, day);
    EXPECT_TRUE(got == expected || got == expected + 1);
}

TEST(MonthDayYear, ParsesListingDatesAgainstAFixedClock) {
    const TDateTime now = EncodeDate(2026, 6, 15) + EncodeTime(12, 0, 0, 0);
    struct Case {
        const char* text;
        bool valid;
        TStamp stamp;
    };
    // On the twelve-hour clock 12:00AM is hour 0 and 12:15PM stays hour 12, so hours 0 and 13 are
    // refused beside AM or PM. Text after a complete time is ignored, as in "07:08 rest", but text
    // where the time should stand makes the whole entry invalid.
    const Case cases[] = {
        {"12/25/98 10:30AM", true, {1998, 12, 25, 10, 30, 0, 0}},
        {"12/25/98 10:30PM", true, {1998, 12, 25, 22, 30, 0, 0}},
        {"01/02/03 12:00AM", true, {2003, 1, 2, 0, 0, 0, 0}},
        {"01/02/03 12:15PM", true, {2003, 1, 2, 12, 15, 0, 0}},
        {"01/02/03 12:15 pm", true, {2003, 1, 2, 12, 15, 0, 0}},
        {"1/2/75 ", true, {2075, 1, 2, 0, 0, 0, 0}},   // window ends at now + 49
        {"1/2/76", true, {1976, 1, 2, 0, 0, 0, 0}},    // and starts at now - 50
        {"1/2/5 23:59:58", true, {2005, 1, 2, 23, 59, 58, 0}},
        {"02/29/2024 07:08 rest", true, {2024, 2, 29, 7, 8, 0, 0}},
        {"02/29/1900", false, {}},
        {"13/01/98", false, {}},
        {"12/25/98 13:00PM", false, {}},
        {"12/25/98 0:30AM", false, {}},
        {"12/25/98 24:00", false, {}},
        {"12/25/98 10:60", false, {}},
        {"12/25/98 junk", false, {}},
        {"12-25-98", false, {}},
        {"12/25", false, {}},
        {"", false, {}},
    };
    // A copy of the global settings, to show afterwards that parsing with slashes did not alter
    // them.
    const TFormatSettings before = FormatSettings();
    for (const Case& c : cases) {
        TDateTime value = -12345;
        ASSERT_EQ(TryParseMonthDayYear(c.text, now, value), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(Decode(value), c.stamp) << c.text;
        }
    }
    EXPECT_EQ(FormatSettings().ShortDateFormat, before.ShortDateFormat);
    EXPECT_EQ(FormatSettings().DateSeparator, before.DateSeparator);
}

TEST(MonthDayYear, WindowMovesWithTheClock) {
    TDateTime value = 0;
    // With the clock in 2000 the window runs from 1950 to 2049, so 50 falls at its start and 49 at
    // its end.
    ASSERT_TRUE(TryParseMonthDayYear("1/1/50", EncodeDate(2000, 1, 1), value));
    EXPECT_EQ(value, EncodeDate(1950, 1, 1));
    ASSERT_TRUE(TryParseMonthDayYear("1/1/49", EncodeDate(2000, 1, 1), value));
    EXPECT_EQ(value, EncodeDate(2049, 1, 1));
}

}   // namespace
