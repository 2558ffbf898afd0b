#pragma once
// Date-time values: days since 30 December 1899 plus the fraction of the day.
#include <ctime>
#include <string>
#include <string_view>

using TDateTime = double;

// Raise EConvertError for a date or time that does not exist.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& value);
// A date (EncodeDate) and a time of day (EncodeTime) as one value. Before
// 30 December 1899 the fraction still counts forward from the day's
// midnight, so there the time is subtracted rather than added.
TDateTime CombineDateTime(TDateTime date, TDateTime time);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);

// The process-wide date and time conversion settings, filled at start.
struct TFormatSettings {
    char DateSeparator = '/';
    std::string ShortDateFormat = "M/d/yyyy";
    std::string LongDateFormat = "dddd, MMMM d, yyyy";
    char TimeSeparator = ':';
    std::string ShortTimeFormat = "h:mm AMPM";
    std::string LongTimeFormat = "h:mm:ss AMPM";
};
TFormatSettings& FormatSettings();

// Formats with the tokens yyyy, yy, M, MM, m, mm, d, dd, h, hh, n, nn, s, ss
// in either letter case (m/mm right after an hour token means minutes; the
// two-letter forms pad to two digits), "/" and ":" for the
// settings' separators, and any other byte as it stands.
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& settings = FormatSettings());

// The local date and time now.
TDateTime Now();
// The moment's local calendar time, as the system's time zone has it.
std::tm LocalCalendarTime(std::time_t moment);

// Parses month/day/year with "/" between the numbers, then an optional time
// hours:minutes[:seconds] and an optional AM/PM (with it the hour is 1 to 12;
// 12 AM is 0 hours, 12 PM is 12, PM adds 12 to 1-11). A year of one or two
// digits is the year of the hundred years from (year of `now` - 50) to (year
// of `now` + 49) that ends in those digits. Text after a valid time is
// ignored; other text after the date is not. Uses no process-wide setting and
// changes none. False when the text cannot be parsed.
bool TryParseMonthDayYear(std::string_view text, TDateTime now, TDateTime& value);
