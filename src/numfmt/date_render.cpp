// Dates and times from serial numbers: days since the epoch of the workbook's date system, the time
// of day as the fraction. The 1900 system keeps its 29 February 1900, so serial 60 is that day.
#include "numfmt/format_section.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace tabulon::numfmt {
namespace {

constexpr int64_t lastSerial1900 = 2958465;  // 31 December 9999
// 1462 less than the 1900 limit, the same distance as between the two epochs, so both name the
// same last day.
constexpr int64_t lastSerial1904 = 2957003;
// Fits the serials after the fictitious leap day: 61 gives -25508, which is 1 March 1900.
constexpr int64_t epoch1900 = -25569;  // 30 December 1899, in days since 1 January 1970
constexpr int64_t epoch1904 = -24107;  // 1 January 1904

constexpr std::string_view monthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                           "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view dayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

struct CivilDate {
    int64_t year;
    int month;
    int day;
};

// Counts in years that start on 1 March, so that a leap day comes last and month lengths follow
// one formula. 719468 moves day 0 to 1 March of year 0, and 146097 is the days in 400 years. For z
// = 0: era 4, doe 135080, yoe 369, doy 306, mp 10, which gives 1 January, and the month <= 2
// correction turns 1969 into 1970.
CivilDate civilFromDays(int64_t z) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2), month, day};
}

CivilDate dateOfSerial(int64_t serial, bool date1904) {
    if (date1904) return civilFromDays(epoch1904 + serial);
    // Serial 0 is shown as day 0 of January 1900, which no calendar computation would give.
    if (serial == 0) return {1900, 1, 0};
    if (serial == 60) return {1900, 2, 29};
    // Before the fictitious leap day the serials are one day further from the epoch.
    return civilFromDays(epoch1900 + serial + (serial < 60 ? 1 : 0));
}

// Pads with zeros on the left and does not cut: 7 with two digits is "07", 123 stays "123".
void appendNumber(int64_t n, int minDigits, std::string& out) {
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    for (auto length = end - buf; length < minDigits; ++length) out += '0';
    out.append(buf, end);
}

struct Moment {
    int64_t days;
    int64_t secondOfDay;
    int64_t subSecond;  // in units of the section's sub-second precision
    CivilDate date;
    int weekday;  // 0 is Sunday
};

// Writes one date or time field; the width is the number of letters in the format. For months, 3
// is the short name, 5 the first letter, and 4 or more than 5 the full name.
void appendPart(const Item& item, const Section& s, const Moment& m, std::string& out) {
    int w = item.width;
    switch (item.field) {
    case DateField::Year:
        if (w <= 2)
            appendNumber(m.date.year % 100, 2, out);
        else
            appendNumber(m.date.year, 4, out);
        break;
    case DateField::Month:
        if (w <= 2)
            appendNumber(m.date.month, w, out);
        else if (w == 3)
            out.append(monthNames[m.date.month - 1].substr(0, 3));
        else if (w == 5)
            out += monthNames[m.date.month - 1][0];
        else
            out.append(monthNames[m.date.month - 1]);
        break;
    case DateField::Day:
        if (w <= 2)
            appendNumber(m.date.day, w, out);
        else if (w == 3)
            out.append(dayNames[m.weekday].substr(0, 3));
        else
            out.append(dayNames[m.weekday]);
        break;
    case DateField::Hour: {
        int64_t hour = m.secondOfDay / 3600;
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        if (s.twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
        appendNumber(hour, w >= 2 ? 2 : 1, out);
        break;
    }
    case DateField::Minute: appendNumber(m.secondOfDay / 60 % 60, w >= 2 ? 2 : 1, out); break;
    case DateField::Second: appendNumber(m.secondOfDay % 60, w >= 2 ? 2 : 1, out); break;
    case DateField::SubSecond: {
        // subSecond is split into all digits of the section's precision, then cut to this item's
        // width. With three digits 45 becomes "045", and an item of width 1 shows "0". The
        // compiler takes at most three digits, which is what the buffer holds.
        char digits[3];
        int64_t rest = m.subSecond;
        for (int i = s.subSecondDigits - 1; i >= 0; --i, rest /= 10) digits[i] = static_cast<char>('0' + rest % 10);
        out.append(digits, static_cast<size_t>(w));
        break;
    }
    // Elapsed fields count whole days in: serial 1.5 is 36 hours.
    case DateField::ElapsedHours: appendNumber(m.days * 24 + m.secondOfDay / 3600, w, out); break;
    case DateField::ElapsedMinutes: appendNumber(m.days * 1440 + m.secondOfDay / 60, w, out); break;
    case DateField::ElapsedSeconds: appendNumber(m.days * 86400 + m.secondOfDay, w, out); break;
    }
}

void appendAmPm(const Item& item, const Moment& m, std::string& out) {
    bool pm = m.secondOfDay >= 12 * 3600L;
    switch (item.placeholder) {
    case 'F': out += pm ? "PM" : "AM"; break;
    case 'a': out += pm ? 'p' : 'a'; break;
    default: out += pm ? 'P' : 'A'; break;
    }
}

}  // namespace

// Both failing returns come before the first append, so on false `out` is unchanged.
bool renderDate(const Section& s, std::string_view literals, double value, bool date1904, std::string& out) {
    int64_t lastSerial = date1904 ? lastSerial1904 : lastSerial1900;
    // Written as negated comparisons so that NaN is refused as well.
    if (!(value >= 0) || !(value < static_cast<double>(lastSerial + 1))) return false;
    int64_t perSecond = 1;
    for (int i = 0; i < s.subSecondDigits; ++i) perSecond *= 10;
    // The whole serial is rounded before it is split, so a carry reaches every field. At whole
    // seconds 0.999999 is 86399.91 units, rounds to 86400 and becomes day 1 at 0:00:00, not
    // 23:59:60.
    int64_t perDay = 86400 * perSecond;
    // Times are shown rounded to the precision the section writes (whole seconds at least).
    auto units = static_cast<int64_t>(std::floor(value * static_cast<double>(perDay) + 0.5));
    Moment m{};
    m.days = units / perDay;
    // Rounding can carry a time late on the last day past the limit.
    if (m.days > lastSerial) return false;
    int64_t rest = units % perDay;
    m.secondOfDay = rest / perSecond;
    m.subSecond = rest % perSecond;
    m.date = dateOfSerial(m.days, date1904);
    // Counted straight through serial 60, so weekdays run on without a gap: 59 is Tuesday, 60
    // Wednesday, 61 Thursday. In the 1904 system serial 0 is a Friday.
    m.weekday = static_cast<int>((m.days + (date1904 ? 5 : 6)) % 7);
    for (const Item& item : s.items) {
        switch (item.kind) {
        case ItemKind::Literal: out.append(literals.substr(item.offset, item.length)); break;
        case ItemKind::DatePart: appendPart(item, s, m, out); break;
        case ItemKind::AmPm: appendAmPm(item, m, out); break;
        default: break;
        }
    }
    return true;
}

}  // namespace tabulon::numfmt
