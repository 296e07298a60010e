/*
 * Checks how spreadsheet serial numbers become ISO 8601 text, as dates and times in one test and
 * as elapsed time in the other. Both run through a table of cases in which a null expected value
 * means that no text may be returned.
 */
#include "workbook/read/iso_date.hpp"

#include <gtest/gtest.h>

namespace tabulon {
namespace {

TEST(SerialToIsoText, ByDateSystemAndParts) {
    struct Case {
        double serial;
        // In the 1904 system the same day has a serial 1462 lower: 43894 + 1462 = 45356, both
        // 2024-03-05. The other two flags choose which parts are written.
        bool date1904, date, time;
        const char* expected;  // nullptr: none
    } cases[] = {
        {45356, false, true, false, "2024-03-05"},
        {45356.604166666664, false, true, true, "2024-03-05T14:30:00"},
        {0.604166666664, false, false, true, "14:30:00"},
        {45356.99999999, false, true, true, "2024-03-05T23:59:59.999"},  // never into the next day
        {45356.99999999, false, true, false, "2024-03-05"},
        {0.99999999, false, false, true, "23:59:59.999"},
        {45356.999999896, false, true, true, "2024-03-05T23:59:59.991"},
        {0.5 + 0.25 / 86400, false, false, true, "12:00:00.250"},  // milliseconds kept
        {0.5 + 0.0004 / 86400, false, false, true, "12:00:00"},    // below the millisecond
        {43894, true, true, false, "2024-03-05"},                  // 1904 system
        {1, false, true, false, "1900-01-01"},
        {59, false, true, false, "1900-02-28"},
        {60, false, true, false, "1900-02-29"},  // the day that never was, as the desktop shows it
        {60.5, false, true, true, "1900-02-29T12:00:00"},
        {61, false, true, false, "1900-03-01"},
        {60, true, true, false, "1904-03-01"},
        {-1, false, true, false, nullptr},
        {3e6, false, true, false, nullptr},
    };
    for (const Case& c : cases) {
        std::optional<std::string> text = serialToIsoText(c.serial, c.date1904, c.date, c.time);
        // A missing result is compared as "none", which matches no expected text and so fails with
        // a readable message.
        if (!c.expected)
            EXPECT_FALSE(text) << c.serial;
        else
            EXPECT_EQ(text.value_or("none"), c.expected) << c.serial;
    }
}

TEST(SerialToIsoDuration, HoursMinutesSeconds) {
    struct Case {
        double serial;
        // Hours are not carried into days, so 1.5 is PT36H. Zero parts are dropped, except that a
        // zero duration still needs PT0S.
        const char* expected;  // nullptr: none
    } cases[] = {
        {1.5, "PT36H"},
        {1.5 + 30.0 / 1440, "PT36H30M"},
        {2.0 / 86400, "PT2S"},
        {1 + 1.25 / 86400, "PT24H1.25S"},
        {10.0 / 1440 + 0.5 / 86400, "PT10M0.5S"},
        {-0.5, "-PT12H"},
        {0, "PT0S"},
        {1e-12, "PT0S"},
        {1e9, nullptr},
    };
    for (const Case& c : cases) {
        std::optional<std::string> text = serialToIsoDuration(c.serial);
        if (!c.expected)
            EXPECT_FALSE(text) << c.serial;
        else
            EXPECT_EQ(text.value_or("none"), c.expected) << c.serial;
    }
}

}  // namespace
}  // namespace tabulon
