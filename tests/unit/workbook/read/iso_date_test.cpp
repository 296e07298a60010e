#include "workbook/read/iso_date.hpp"

#include <gtest/gtest.h>

namespace tabulon {
namespace {

TEST(SerialToIsoText, ByDateSystemAndParts) {
    struct Case {
        double serial;
        bool date1904, date, time;
        const char* expected;  // nullptr: none
    } cases[] = {
        {45356, false, true, false, "2024-03-05"},
        {45356.604166666664, false, true, true, "2024-03-05T14:30:00"},
        {0.604166666664, false, false, true, "14:30:00"},
        {45356.99999999, false, true, true, "2024-03-06T00:00:00"},  // rounded to the second
        {43894, true, true, false, "2024-03-05"},                    // 1904 system
        {1, false, true, false, "1900-01-01"},
        {59, false, true, false, "1900-02-28"},
        {61, false, true, false, "1900-03-01"},  // past the day that never was
        {-1, false, true, false, nullptr},
        {3e6, false, true, false, nullptr},
    };
    for (const Case& c : cases) {
        std::optional<std::string> text = serialToIsoText(c.serial, c.date1904, c.date, c.time);
        if (!c.expected)
            EXPECT_FALSE(text) << c.serial;
        else
            EXPECT_EQ(text.value_or("none"), c.expected) << c.serial;
    }
}

}  // namespace
}  // namespace tabulon
