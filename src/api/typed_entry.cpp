/*
 * Reads text as a user would type it into a cell and gives a value with a matching number format.
 * readTypedEntry trims the text, then tries error literals, numbers, dates and lone times; the
 * first to accept wins, and nullopt means none did. Each reader must account for its whole text or
 * refuse it. The take helpers cut what they recognise off a string_view, so the next check sees
 * only what is left.
 */
#include "api/typed_entry.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "workbook/read/iso_date.hpp"

namespace tabulon {
namespace {

// Built-in number formats a typed entry takes.
constexpr int thousandsFormat = 3, thousandsDecimalsFormat = 4, percentFormat = 9, percentDecimalsFormat = 10,
              dateFormat = 14, clockTimeFormat = 18, clockTimeSecondsFormat = 19, timeFormat = 20,
              timeSecondsFormat = 21, dateTimeFormat = 22, elapsedFormat = 46;

// The symbols are UTF-8 and differ in byte length, so they are matched and removed as strings, not
// as single chars.
constexpr std::array<std::string_view, 4> currencySymbols = {"$", "\xE2\x82\xAC", "\xC2\xA3", "\xC2\xA5"};

constexpr std::array<std::string_view, 7> errorLiterals = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                                           "#NAME?", "#NUM!",   "#N/A"};

// Compares against ASCII directly, so the result depends on no locale and bytes of multi-byte
// characters are simply not digits.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsIgnoringCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (upper(text[i]) != upper(word[i])) return false;
    return true;
}

// Only spaces and tabs go; a line break stays in the text and makes the readers refuse it.
std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The currency symbol at the start (or end) of `text`, taken off it.
std::string_view takeCurrency(std::string_view& text, bool atEnd) {
    for (std::string_view symbol : currencySymbols) {
        if (atEnd ? text.ends_with(symbol) : text.starts_with(symbol)) {
            atEnd ? text.remove_suffix(symbol.size()) : text.remove_prefix(symbol.size());
            return symbol;
        }
    }
    // An empty result means no symbol was found and the text is unchanged.
    return {};
}

// The flags record how the number was written; they choose the format and do not affect the value.
struct Digits {
    double value = 0;
    bool separated = false, point = false;
};

// "1234.5", "1,234.5", ".5", "1e3": thousands separators only in groups of three before the point,
// and then no exponent.
std::optional<Digits> readDigits(std::string_view text) {
    Digits read;
    std::string plain;
    std::size_t i = 0, group = 0;
    bool whole = false;
    for (; i < text.size() && (isDigit(text[i]) || text[i] == ','); ++i) {
        if (text[i] == ',') {
            // A comma needs a digit before it, and a later comma needs exactly three digits since
            // the last one: "1,234,567" passes, "1,23,456" fails at its second comma.
            if (!whole || (read.separated && group != 3)) return std::nullopt;
            read.separated = true;
            group = 0;
            continue;
        }
        whole = true;
        ++group;
        plain.push_back(text[i]);
    }
    // The loop checks a group only when another comma follows, so the last one is checked here:
    // "1,23" is refused.
    if (read.separated && group != 3) return std::nullopt;
    bool fraction = false;
    if (i < text.size() && text[i] == '.') {
        read.point = true;
        plain.push_back(text[i++]);
        for (; i < text.size() && isDigit(text[i]); ++i, fraction = true) plain.push_back(text[i]);
        // A point must have a digit after it, so "5." is refused while ".5" passes.
        if (!fraction) return std::nullopt;
    }
    if (!whole && !fraction) return std::nullopt;
    // After separators the exponent is left unread, and the leftover check below then refuses
    // "1,234e5".
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E') && !read.separated) {
        plain.push_back(text[i++]);
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain.push_back(text[i++]);
        if (i == text.size()) return std::nullopt;
        for (; i < text.size() && isDigit(text[i]); ++i) plain.push_back(text[i]);
    }
    if (i != text.size()) return std::nullopt;
    // The commas were left out of plain, so it parses in one go. An exponent too large for a
    // double, as in "1e999", is reported as an error and refused.
    auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), read.value);
    if (error != std::errc() || end != plain.data() + plain.size() || !std::isfinite(read.value)) return std::nullopt;
    return read;
}

// A number with its sign, a minus as parentheses, a currency symbol before or after, or a percent sign.
std::optional<TypedEntry> readNumber(std::string_view text) {
    // Takes off one surrounding pair; the size test leaves "()" alone, which then fails for lack
    // of digits.
    auto parentheses = [&text] {
        const bool around = text.size() > 2 && text.front() == '(' && text.back() == ')';
        if (around) text = text.substr(1, text.size() - 2);
        return around;
    };
    bool parenthesised = parentheses();
    bool negative = false, signed_ = false;
    // Takes one sign at most. It runs before and after a leading symbol, so "-$5" and "$-5" both
    // work, while in "-$-5" the second minus stays and readDigits refuses it.
    auto takeSign = [&] {
        if (signed_ || text.empty() || (text.front() != '-' && text.front() != '+')) return;
        negative = text.front() == '-';
        signed_ = true;
        text.remove_prefix(1);
    };
    takeSign();
    std::string_view symbol = takeCurrency(text, false);
    const bool symbolFirst = !symbol.empty();
    bool spaced = false, percent = false;
    if (symbolFirst) {
        takeSign();
        spaced = text.starts_with(' ');
        text = trimSpaces(text);
        if (!parenthesised) parenthesised = parentheses();  // "$(1.20)", as accounting formats show it
    } else if (text.ends_with('%')) {
        percent = true;
        text.remove_suffix(1);
    } else if (!(symbol = takeCurrency(text, true)).empty()) {
        spaced = text.ends_with(' ');
        text = trimSpaces(text);
    }
    // Parentheses already mean minus, so a sign as well, as in "(-5)", is refused.
    if (parenthesised && signed_) return std::nullopt;
    std::optional<Digits> digits = readDigits(text);
    if (!digits) return std::nullopt;
    TypedEntry entry;
    // "-0" is stored as 0.
    entry.value = (negative || parenthesised) && digits->value != 0 ? -digits->value : digits->value;
    if (percent) {
        // "12.5%" is stored as 0.125 with the two-decimal percent format, "12%" as 0.12 with the
        // whole one.
        entry.value /= 100;
        entry.builtinFormat = digits->point ? percentDecimalsFormat : percentFormat;
    } else if (!symbol.empty()) {
        // The symbol is quoted so the format shows it as literal text: "$1,234.50" gives
        // "$"#,##0.00. A space typed between symbol and number is kept in the format.
        const std::string quoted = "\"" + std::string(symbol) + "\"", space = spaced ? " " : "";
        const std::string number = digits->point ? "#,##0.00" : "#,##0";
        entry.formatCode = symbolFirst ? quoted + space + number : number + space + quoted;
    } else if (digits->separated) {
        entry.builtinFormat = digits->point ? thousandsDecimalsFormat : thousandsFormat;
    }
    // A plain number such as "42" gets here with no format chosen.
    return entry;
}

// Up to `maxDigits` digits, taken off the front of `text`.
std::optional<int> takeNumber(std::string_view& text, std::size_t maxDigits) {
    // The digit limit also keeps value within an int, as callers ask for four at most. Further
    // digits stay in the text, so the caller's separator check refuses "123/4/2024" as a date.
    std::size_t count = 0;
    int value = 0;
    while (count < text.size() && count < maxDigits && isDigit(text[count])) value = value * 10 + (text[count++] - '0');
    if (count == 0) return std::nullopt;
    text.remove_prefix(count);
    return value;
}

// "14:30", "14:30:15", "2:30 PM", "2:30:15.5pm" as a fraction of a day; "36:00" as days and a
// fraction (a span, as an elapsed-time format shows it).
std::optional<TypedEntry> readTime(std::string_view text) {
    std::optional<int> hour = takeNumber(text, 4);
    if (!hour || !text.starts_with(':')) return std::nullopt;
    text.remove_prefix(1);
    // Minutes need two digits, so "2:5" is refused; the size test must come before text[1] is
    // read.
    std::optional<int> minute = text.size() >= 2 && isDigit(text[1]) ? takeNumber(text, 2) : std::nullopt;
    if (!minute || *minute > 59) return std::nullopt;
    double second = 0;
    bool withSeconds = false;
    if (text.starts_with(':')) {
        text.remove_prefix(1);
        std::optional<int> whole = text.size() >= 2 && isDigit(text[1]) ? takeNumber(text, 2) : std::nullopt;
        if (!whole || *whole > 59) return std::nullopt;
        second = *whole;
        withSeconds = true;
        if (text.starts_with('.')) {
            std::size_t end = 1;
            while (end < text.size() && isDigit(text[end])) ++end;
            if (end == 1) return std::nullopt;
            double fraction = 0;
            // The range starts at the point, so ".5" parses as 0.5 and is added to the whole
            // seconds.
            std::from_chars(text.data(), text.data() + end, fraction);
            second += fraction;
            text.remove_prefix(end);
        }
    }
    text = trimSpaces(text);
    const bool clock = equalsIgnoringCase(text, "AM") || equalsIgnoringCase(text, "PM");
    if (!clock && !text.empty()) return std::nullopt;
    if (clock && (*hour < 1 || *hour > 12)) return std::nullopt;
    // Twelve wraps to zero before the PM half-day is added: "12:15 AM" is hour 0, "12:15 PM" hour
    // 12, "2:30 PM" hour 14.
    const int hours = clock ? *hour % 12 + (upper(text.front()) == 'P' ? 12 : 0) : *hour;
    TypedEntry entry;
    // "14:30" gives 52200 / 86400, about 0.604; "36:00" gives 1.5 and, being over 23 hours, the
    // elapsed format.
    entry.value = (hours * 3600 + *minute * 60 + second) / 86400.0;
    entry.builtinFormat = clock        ? (withSeconds ? clockTimeSecondsFormat : clockTimeFormat)
                          : hours > 23 ? elapsedFormat
                                       : (withSeconds ? timeSecondsFormat : timeFormat);
    entry.time = true;
    return entry;
}

// The 1900 system's serial of a calendar date, which counts a 29 February 1900 (serial 60).
std::optional<double> dateSerial(int year, int month, int day) {
    if (year < 1900 || year > 9999) return std::nullopt;
    // This day is not in the real calendar, so it is answered before the ISO conversion.
    if (year == 1900 && month == 2 && day == 29) return 60;
    char iso[16];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", year, month, day);
    std::optional<double> days = isoDateTimeToSerial(iso);
    if (!days) return std::nullopt;
    // Serials below 61 fall before 1 March 1900 and move down by one to leave 60 free: 60 from the
    // conversion becomes 59.
    return *days < 61 ? *days - 1 : *days;
}

// "1/15/2024" or "1/15/24" (years 00-29 in this century, 30-99 in the last), or "2024-01-15".
std::optional<double> readDate(std::string_view text) {
    // The length is tested first, so indexes 4 and 7 exist.
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        std::string_view rest = text;
        std::optional<int> year = takeNumber(rest, 4);
        // Six characters left, as "-01-15", proves that all four year digits were read; the check
        // for three does the same for the month.
        if (!year || rest.size() != 6) return std::nullopt;
        rest.remove_prefix(1);
        std::optional<int> month = takeNumber(rest, 2);
        if (!month || rest.size() != 3) return std::nullopt;
        rest.remove_prefix(1);
        std::optional<int> day = takeNumber(rest, 2);
        return day && rest.empty() ? dateSerial(*year, *month, *day) : std::nullopt;
    }
    std::optional<int> month = takeNumber(text, 2);
    if (!month || !text.starts_with('/')) return std::nullopt;
    text.remove_prefix(1);
    std::optional<int> day = takeNumber(text, 2);
    if (!day || !text.starts_with('/')) return std::nullopt;
    text.remove_prefix(1);
    // Counted before takeNumber shortens the text, since the value alone cannot tell "24" from
    // "0024".
    const std::size_t yearDigits = text.size();
    std::optional<int> year = takeNumber(text, 4);
    if (!year || !text.empty() || (yearDigits != 2 && yearDigits != 4)) return std::nullopt;
    if (yearDigits == 2) *year += *year < 30 ? 2000 : 1900;
    return dateSerial(*year, *month, *day);
}

// A date, alone or with a time after a space ("T" as well in the ISO form).
std::optional<TypedEntry> readDateTime(std::string_view text) {
    // The first space splits, so in "1/15/2024 2:30 PM" the time part keeps its own space. With no
    // split, substr takes the whole text as the date.
    std::size_t split = text.find(' ');
    if (split == std::string_view::npos && text.size() > 10 && text[4] == '-' && text[10] == 'T') split = 10;
    std::optional<double> date = readDate(text.substr(0, split));
    if (!date) return std::nullopt;
    TypedEntry entry;
    entry.value = *date;
    entry.builtinFormat = dateFormat;
    entry.date = true;
    if (split == std::string_view::npos) return entry;
    std::optional<TypedEntry> time = readTime(trimSpaces(text.substr(split + 1)));
    std::optional<double> iso;  // "2024-01-15T10:11:12.5Z", its zone not applied
    // readTime refuses a trailing zone, so the full ISO text is converted instead. Only the
    // fraction of the day is taken, as the date part already comes from readDate.
    if (!time && split == 10 && (iso = isoDateTimeToSerial(text))) {
        time.emplace();
        time->value = *iso - std::floor(*iso);
    }
    // A time of a full day or more, such as "24:00", would shift the date, so it is refused here
    // though it is valid alone.
    if (!time || time->value >= 1) return std::nullopt;
    entry.value += time->value;
    entry.builtinFormat = dateTimeFormat;
    entry.time = true;
    return entry;
}

}  // namespace

std::optional<TypedEntry> readTypedEntry(std::string_view text) {
    text = trimSpaces(text);
    if (text.empty()) return std::nullopt;
    for (std::string_view literal : errorLiterals)
        if (equalsIgnoringCase(text, literal)) {
            TypedEntry error;
            error.kind = TypedEntry::Kind::Error;
            // The table's spelling is stored, so "#n/a" yields "#N/A".
            error.error = literal;
            return error;
        }
    if (std::optional<TypedEntry> number = readNumber(text)) return number;
    if (std::optional<TypedEntry> date = readDateTime(text)) return date;
    return readTime(text);
}

}  // namespace tabulon
