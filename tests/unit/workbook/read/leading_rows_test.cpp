/*
 * Reads the first rows of a sheet through readLeadingRows and checks them against a read of the
 * whole sheet by readSheetRows in a second session. The same window is read from a session that
 * has loaded nothing beforehand, its shared strings, or its sheet part, and the JSON must not
 * differ. A sheet name that is not in the workbook must give the same error from both reads.
 */
#include "workbook/read/leading_rows.hpp"

#include <gtest/gtest.h>

#include <string>

#include "workbook/read/read_rows.hpp"

namespace tabulon {
namespace {

std::string corpusFile(const char* name) { return std::string(TABULON_DATA_DIR) + "/corpus/" + name; }

// What the session already holds when the window is read: a session kept between requests may
// hold the sheet part or the whole shared-string table, and then they are used as they are.
enum class Held { nothing, sharedStrings, sheetPart };

TEST(LeadingRows, TheWholeReadsRowsWhateverTheSessionHolds) {
    struct Case {
        const char* file;
        std::size_t throughRow;
    } cases[] = {
        {"excel-long-7577-rows.xlsx", 1},
        {"excel-long-7577-rows.xlsx", 500},
        {"excel-long-7577-rows.xlsx", 2000},
        {"x-prefix-no-cell-refs.xlsx", 2},
    };
    for (const Case& c : cases) {
        for (Held held : {Held::nothing, Held::sharedStrings, Held::sheetPart}) {
            SCOPED_TRACE(std::string(c.file) + " through " + std::to_string(c.throughRow) + ", held " +
                         std::to_string(static_cast<int>(held)));
            // Opened anew for each state, since a part loaded for one state would still be held in
            // the next.
            WorkbookSession session = WorkbookSession::open(corpusFile(c.file)).value();
            const std::string sheet = resolveSheetName("", session);
            if (held == Held::sharedStrings) {
                ASSERT_TRUE(session.sharedStrings());
            } else if (held == Held::sheetPart) {
                ASSERT_TRUE(session.package().part(session.sheets().front().part));
            }
            Result<std::optional<JsonRows>> leading = readLeadingRows(session, sheet, c.throughRow);
            // The outer Result carries an error, the inner optional is empty when the window gives
            // no rows; both are ruled out before the rows are used.
            ASSERT_TRUE(leading);
            ASSERT_TRUE(leading->has_value()) << "the window stops early";
            // The window may hold more rows than asked for, so array() below cuts both texts to
            // the same range.
            ASSERT_GE((*leading)->rowCount(), c.throughRow);

            WorkbookSession fresh = WorkbookSession::open(corpusFile(c.file)).value();
            JsonRows whole = readSheetRows(fresh, sheet).value();
            EXPECT_EQ(std::move(**leading).array(0, c.throughRow), std::move(whole).array(0, c.throughRow));
        }
    }
}

// Both reads use one session, so the failed window must leave it able to report the same error
// again.
TEST(LeadingRows, AMissingSheetFailsAsTheWholeReadDoes) {
    WorkbookSession session = WorkbookSession::open(corpusFile("excel-long-7577-rows.xlsx")).value();
    Result<std::optional<JsonRows>> leading = readLeadingRows(session, "No such sheet", 10);
    Result<JsonRows> whole = readSheetRows(session, "No such sheet");
    ASSERT_FALSE(leading);
    ASSERT_FALSE(whole);
    EXPECT_EQ(leading.error(), whole.error());
}

}  // namespace
}  // namespace tabulon
