/*
 * Converts between ISO 8601 texts and serials, which count days with the time as a fraction.
 * Reading goes through Cursor field by field and gives up at the first one that does not fit;
 * writing splits the serial into whole days and milliseconds. Both directions share day numbers
 * relative to 1970-01-01, with daysFromCivil and civilFromDays as each other's inverse, and each
 * date system enters as the day number of its first day.
 */
#include "workbook/read/iso_date.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tabulon {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // Years are counted from 1 March, which puts the leap day last; January and February so belong
    // to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted to round down: year -1 falls
    // in era -1 as its year 399.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yearOfEra = y - era * 400;
    // The 153 formula gives the days before a month counted from March: 31 for April, 61 for May.
    std::int64_t dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and the day in it 135080,
    // and 584388 + 135080 - 719468 is 0.
    return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
    std::int64_t year;
    int month, day;
};

// The proleptic Gregorian date of a count of days from 1970-01-01.
CivilDate civilFromDays(std::int64_t z) {
    z += 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t dayOfEra = z - era * 146097;
    // Takes out the leap days before dividing by 365. The last term matters on the era's final
    // day: 146096 would otherwise give year 400 instead of 399.
    std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Undoes the month formula: day 31 gives 1, which is April, and the next line makes it the
    // 1st.
    std::int64_t mp = (5 * dayOfYear + 2) / 153;
    int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yearOfEra + era * 400 + (month <= 2), month, day};
}

// m must be 1 to 12, as it indexes the table; isoDateTimeToSerial checks the month before it
// calls.
int daysInMonth(std::int64_t y, int m) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}
    bool atEnd() const { return pos_ == text_.size(); }
    bool take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool peekAny(std::string_view set) const {
        return pos_ < text_.size() && set.find(text_[pos_]) != std::string_view::npos;
    }
    // Reads exactly count digits. On a wrong character the position has already moved, so the
    // caller cannot retry from the same place.
    std::optional<int> digits(int count) {
        if (pos_ + static_cast<std::size_t>(count) > text_.size()) return std::nullopt;
        int value = 0;
        for (int i = 0; i < count; ++i) {
            char c = text_[pos_++];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    }
    double fraction() {
        double value = 0, scale = 0.1;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value += (text_[pos_++] - '0') * scale;
            scale /= 10;
        }
        return value;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<double> isoDateTimeToSerial(std::string_view text) {
    Cursor in(text);
    auto year = in.digits(4);
    if (!year || !in.take('-')) return std::nullopt;
    auto month = in.digits(2);
    if (!month || !in.take('-') || *month < 1 || *month > 12) return std::nullopt;
    auto day = in.digits(2);
    if (!day || *day < 1 || *day > daysInMonth(*year, *month)) return std::nullopt;
    double seconds = 0;
    // The time is optional, but once the separator is taken an hour and a minute must follow.
    if (in.take('T') || in.take(' ')) {
        auto hour = in.digits(2);
        if (!hour || !in.take(':') || *hour > 23) return std::nullopt;
        auto minute = in.digits(2);
        if (!minute || *minute > 59) return std::nullopt;
        seconds = *hour * 3600.0 + *minute * 60.0;
        if (in.take(':')) {
            auto second = in.digits(2);
            if (!second || *second > 59) return std::nullopt;
            seconds += *second;
            if (in.take('.')) {
                if (!in.peekAny("0123456789")) return std::nullopt;
                seconds += in.fraction();
            }
        }
        // Z, a signed offset or neither may end the time; the offset is read for its form alone.
        if (!in.take('Z') && in.peekAny("+-")) {
            in.take('+') || in.take('-');
            auto offsetHours = in.digits(2);
            if (!offsetHours || !in.take(':') || !in.digits(2)) return std::nullopt;
        }
    }
    if (!in.atEnd()) return std::nullopt;
    // The difference of two day numbers moves the origin from 1970: 2024-05-06 gives 45418, and
    // noon on that day 45418.5.
    double days = static_cast<double>(daysFromCivil(*year, *month, *day) - daysFromCivil(1899, 12, 30));
    return days + seconds / 86400.0;
}

std::optional<std::string> serialToIsoText(double serial, bool date1904, bool date, bool time) {
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466) return std::nullopt;
    const double whole = std::floor(serial);
    const auto days = static_cast<std::int64_t>(whole);
    // To the millisecond, but never into the next day: the date shown is the serial's own.
    const std::int64_t milliseconds = std::min<std::int64_t>(std::llround((serial - whole) * 86400000.0), 86399999);
    char text[40];
    int length = 0;
    if (date) {
        CivilDate civil{1900, 2, 29};  // the 1900 system's day that never was, as the desktop shows it
        if (date1904 || days != 60) {
            // Serials below 60 count from 31 December 1899 and those above from the 30th, which
            // makes room for the extra day: 59 is 1900-02-28 and 61 is 1900-03-01.
            const std::int64_t epoch =
                date1904 ? daysFromCivil(1904, 1, 1) : daysFromCivil(1899, 12, days < 60 ? 31 : 30);
            civil = civilFromDays(epoch + days);
        }
        // The range check at the top is not enough here: in the 1904 system 9999-12-31 is already
        // serial 2957003.
        if (civil.year > 9999) return std::nullopt;
        length =
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(civil.year), civil.month, civil.day);
    }
    // With neither part asked for, the time is still written, so a result is never empty.
    if (time || !date) {
        const auto seconds = static_cast<int>(milliseconds / 1000);
        length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "%s%02d:%02d:%02d",
                                date ? "T" : "", seconds / 3600, seconds / 60 % 60, seconds % 60);
        if (milliseconds % 1000)
            length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ".%03d",
                                    static_cast<int>(milliseconds % 1000));
    }
    return std::string(text, static_cast<std::size_t>(length));
}

std::optional<std::string> serialToIsoDuration(double serial) {
    if (!std::isfinite(serial) || std::fabs(serial) > 2958466) return std::nullopt;
    // Rounds the size of the span and leaves the sign to the text, so a span and its negative show
    // the same digits.
    const std::int64_t milliseconds = std::llround(std::fabs(serial) * 86400000.0);
    const std::int64_t hours = milliseconds / 3600000, minutes = milliseconds / 60000 % 60,
                       seconds = milliseconds / 1000 % 60, fraction = milliseconds % 1000;
    // A negative span that rounds to zero loses its sign and becomes PT0S.
    std::string text = serial < 0 && milliseconds ? "-PT" : "PT";
    if (hours) text += std::to_string(hours) + "H";
    if (minutes) text += std::to_string(minutes) + "M";
    // Parts that are zero are left out, except that a zero span needs one. 90500 milliseconds give
    // PT1M30.5S.
    if (seconds || fraction || milliseconds == 0) {
        text += std::to_string(seconds);
        if (fraction) {
            char digits[8];
            std::snprintf(digits, sizeof digits, ".%03d", static_cast<int>(fraction));
            // The fraction is not zero here, so trimming its zeros stops at a digit: .250 becomes
            // .25.
            std::string_view shown(digits);
            while (shown.back() == '0') shown.remove_suffix(1);
            text += shown;
        }
        text += "S";
    }
    return text;
}

}  // namespace tabulon
