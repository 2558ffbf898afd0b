#include "platform/DateTime.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>

#include "platform/CodePage.h"
#include "platform/Exception.h"

namespace {

constexpr std::int64_t MSecsPerDay = 86400000;
// Days from 1 January 0001 to 30 December 1899, the zero of TDateTime.
constexpr int DateDelta = 693594;

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month must be 1 to 12, since it indexes the table directly.
int DaysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Whole days and milliseconds of the day. The fraction counts forward from
// midnight also for negative values, as the days-since-1899 form defines.
struct TDayAndTime {
    std::int64_t day;
    std::int64_t msec;
};

TDayAndTime SplitDateTime(TDateTime value) {
    const double whole = std::trunc(value);
    TDayAndTime split{static_cast<std::int64_t>(whole), std::llround(std::fabs(value - whole) * MSecsPerDay)};
    if (split.msec >= MSecsPerDay) {   // rounded up to the next midnight
        split.msec -= MSecsPerDay;
        split.day += 1;
    }
    return split;
}

}   // namespace

TDateTime CombineDateTime(TDateTime date, TDateTime time) { return date >= 0 ? date + time : date - time; }

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    std::int64_t days = day;
    for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
    const std::int64_t y = year - 1;
    days += y * 365 + y / 4 - y / 100 + y / 400;
    value = static_cast<TDateTime>(days - DateDelta);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& value) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
        millisecond > 999)
        return false;
    const std::int64_t msec = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
    value = static_cast<TDateTime>(msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime value = 0;
    if (!TryEncodeDate(year, month, day, value)) throw EConvertError("Invalid argument to date encode");
    return value;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    TDateTime value = 0;
    if (!TryEncodeTime(hour, minute, second, millisecond, value))
        throw EConvertError("Invalid argument to time encode");
    return value;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    // Civil-from-days over the proleptic Gregorian calendar, counted from 1 March 0000.
    std::int64_t z = SplitDateTime(value).day + DateDelta + 305;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
    const std::int64_t msec = SplitDateTime(value).msec;
    hour = static_cast<int>(msec / 3600000);
    minute = static_cast<int>(msec / 60000 % 60);
    second = static_cast<int>(msec / 1000 % 60);
    millisecond = static_cast<int>(msec % 1000);
}

TFormatSettings& FormatSettings() {
    // One object is created at the first call and shared by all callers, so a change affects later
    // FormatDateTime calls that use the default settings.
    static TFormatSettings settings;
    return settings;
}

namespace {

// The width is a minimum: 5 at width 2 gives "05", while 12 at width 1 stays "12".
void AppendNumber(std::string& out, int number, size_t width) {
    std::string digits = std::to_string(number);
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out += digits;
}

// The length of the run of `letter` (either case) at `pos`, at most `limit`.
size_t RunLength(std::string_view format, size_t pos, char letter, size_t limit) {
    size_t length = 0;
    while (pos + length < format.size() && length < limit && (format[pos + length] | 0x20) == letter) ++length;
    return length;
}

}   // namespace

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings) {
    int year, month, day, hour, minute, second, msec;
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
    std::string out;
    bool afterHour = false;   // "m" after an hour token means minutes
    for (size_t pos = 0; pos < format.size();) {
        const char letter = static_cast<char>(format[pos] | 0x20);
        size_t length = 1;
        if (letter == 'y' && RunLength(format, pos, 'y', 4) == 4) {
            length = 4;
            AppendNumber(out, year, 4);
        } else if (letter == 'y' && RunLength(format, pos, 'y', 2) == 2) {
            length = 2;
            AppendNumber(out, year % 100, 2);
        } else if (letter == 'm' || letter == 'd' || letter == 'h' || letter == 'n' || letter == 's') {
            length = RunLength(format, pos, letter, 2);
            int number = letter == 'd'                ? day
                         : letter == 'h'              ? hour
                         : letter == 's'              ? second
                         : letter == 'n' || afterHour ? minute
                                                      : month;
            AppendNumber(out, number, length);
            afterHour = letter == 'h';
            pos += length;
            continue;
        } else if (format[pos] == '/') {
            out += settings.DateSeparator;
        } else if (format[pos] == ':') {
            out += settings.TimeSeparator;
        } else {
            out += format[pos];
        }
        pos += length;
    }
    return out;
}

TDateTime Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::tm local = LocalCalendarTime(now.tv_sec);
    return CombineDateTime(EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                           EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                                      static_cast<int>(now.tv_nsec / 1000000)));
}

namespace {

// A cursor over the text being parsed.
class TScanner {
public:
    explicit TScanner(std::string_view text) : text_(text) {}

    void SkipBlanks() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }
    bool AtEnd() const { return pos_ == text_.size(); }
    bool Take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Decimal digits; `digits` gives how many were read (0: no number).
    int Number(int& digits) {
        int value = 0;
        digits = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            // Only the first nine digits enter the value, which keeps it within int. All of them
            // are still counted, so callers can refuse a number by its length.
            if (digits < 9) value = value * 10 + (text_[pos_] - '0');
            ++digits;
            ++pos_;
        }
        return value;
    }
    bool TakeWord(std::string_view word) {
        // Near the end of the text substr returns a shorter view, which cannot equal the word. The
        // position moves only on a match.
        if (!SameTextAnsi(text_.substr(pos_, word.size()), word)) return false;
        pos_ += word.size();
        return true;
    }
    size_t Position() const { return pos_; }
    void Rewind(size_t pos) { pos_ = pos; }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// One or two digits name the year of the hundred years around `nowYear`.
int WindowYear(int year, int digits, int nowYear) {
    if (digits > 2) return year;
    // With nowYear 2024 the window starts at 1974. Year 74 gives 1974, while 30 first gives 1930,
    // lies before the window and becomes 2030.
    const int windowStart = nowYear - 50;
    int windowed = windowStart - windowStart % 100 + year;
    if (windowed < windowStart) windowed += 100;
    return windowed;
}

bool ParseDate(TScanner& scan, int nowYear, TDateTime& date) {
    int digits = 0;
    const int month = scan.Number(digits);
    if (digits == 0 || digits > 2 || !scan.Take('/')) return false;
    const int day = scan.Number(digits);
    if (digits == 0 || digits > 2 || !scan.Take('/')) return false;
    const int year = scan.Number(digits);
    if (digits == 0 || digits > 4) return false;
    // TryEncodeDate makes the final check, so 2/30 or year 0000 fails here although its digits
    // were accepted.
    return TryEncodeDate(WindowYear(year, digits, nowYear), month, day, date);
}

// hours:minutes[:seconds] [AM|PM]; false when no valid time starts here.
bool ParseTime(TScanner& scan, TDateTime& time) {
    int digits = 0;
    int hour = scan.Number(digits);
    if (digits == 0 || digits > 2 || !scan.Take(':')) return false;
    const int minute = scan.Number(digits);
    if (digits == 0 || digits > 2) return false;
    int second = 0;
    const size_t beforeSeconds = scan.Position();
    if (scan.Take(':')) {
        second = scan.Number(digits);
        if (digits == 0)
            scan.Rewind(beforeSeconds);   // trailing text, ignored
        else if (digits > 2)
            return false;
    }
    scan.SkipBlanks();
    const bool am = scan.TakeWord("AM");
    const bool pm = !am && scan.TakeWord("PM");
    if (am || pm) {
        if (hour < 1 || hour > 12) return false;
        hour = hour % 12 + (pm ? 12 : 0);
    }
    return TryEncodeTime(hour, minute, second, 0, time);
}

}   // namespace

// Works on local variables and writes value last, so a failed parse leaves the caller's value
// unchanged. Only the year of now matters, for placing short years.
bool TryParseMonthDayYear(std::string_view text, TDateTime now, TDateTime& value) {
    int nowYear, nowMonth, nowDay;
    DecodeDate(now, nowYear, nowMonth, nowDay);
    TScanner scan(text);
    scan.SkipBlanks();
    TDateTime date = 0;
    if (!ParseDate(scan, nowYear, date)) return false;
    scan.SkipBlanks();
    TDateTime time = 0;
    // A date alone keeps time 0, which is midnight. Anything else after the date must begin with a
    // valid time, or the whole text is refused.
    if (!scan.AtEnd() && !ParseTime(scan, time)) return false;
    value = CombineDateTime(date, time);
    return true;
}
