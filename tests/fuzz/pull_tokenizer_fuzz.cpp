// Feeds arbitrary bytes to the pull tokenizer, then reads them as a worksheet part with a small
// shared-string table and a few number formats, in every way the service reads a part; all ways
// must give the same rows or the same error. Read as a shared-string table, each text the table
// keeps must be its item's text read whole.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "workbook/read/read_rows.hpp"
#include "workbook/shared_strings.hpp"
#include "xml/pull_tokenizer.hpp"

using tabulon::xml::PullTokenizer;

namespace {

// Parsed once and shared by all inputs. The second item has a rich run and a phonetic run, so both
// item shapes can be referenced.
const tabulon::SharedStrings& strings() {
    static const tabulon::SharedStrings table =
        tabulon::SharedStrings::parse("<sst><si><t>a</t></si><si><r><t>b</t></r><rPh><t>x</t></rPh></si></sst>")
            .value();
    return table;
}

// Returns a new object on each call, as every CellFormats below is given its own.
tabulon::Styles styles() {
    return tabulon::Styles::parse(
               "<styleSheet><numFmts><numFmt numFmtId=\"164\" "
               "formatCode=\"0.00;[Red]-0.00;&quot;z&quot;;@&quot;!&quot;\"/>"
               "</numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"10\"/>"
               "</cellXfs></styleSheet>")
        .value();
}

// Walks the same bytes a second time with the tokenizer and compares item by item with the table.
void checkSharedStrings(std::string_view xml) {
    tabulon::Result<tabulon::SharedStrings> table = tabulon::SharedStrings::parse(xml);
    if (!table) return;
    PullTokenizer tokenizer(xml);
    std::size_t index = 0;
    for (;;) {
        PullTokenizer::Token token = tokenizer.next();
        if (token == PullTokenizer::Token::EndOfDocument || token == PullTokenizer::Token::Error) break;
        // Depth counts the element just started, so 2 means a direct child of the root.
        if (token != PullTokenizer::Token::StartElement || tokenizer.depth() != 2) continue;
        if (tokenizer.localName() != "si") {
            // The table has accepted this document, so a syntax error inside a skipped element
            // would be a disagreement.
            if (!tokenizer.skipElement()) __builtin_trap();
            continue;
        }
        std::string text;
        // The order matters: the item is read first, then index is checked against the size before
        // at() uses it and moves it on.
        if (!tabulon::appendStringItem(tokenizer, text) || index >= table->size() || table->at(index++) != text)
            __builtin_trap();
    }
    // Catches a table that holds more items than the walk found.
    if (index != table->size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view xml(reinterpret_cast<const char*>(data), size);
    PullTokenizer tokenizer(xml);
    std::string value;
    // A plain pass over the tokens, decoding every attribute; the decoded values are not compared
    // with anything.
    for (;;) {
        PullTokenizer::Token token = tokenizer.next();
        if (token == PullTokenizer::Token::EndOfDocument || token == PullTokenizer::Token::Error) break;
        if (token == PullTokenizer::Token::StartElement)
            for (const auto& attribute : tokenizer.attributes()) tokenizer.decodeAttribute(attribute.rawValue, value);
    }
    // Taken from the input's length, so a given input always runs with the same date system.
    bool date1904 = size % 2 == 1;
    std::optional<std::string> expected;
    // The first result becomes the reference for the other seven: two scan settings, two split
    // settings and two readers make eight.
    auto same = [&](const std::string& got) {
        if (!expected) expected = got;
        if (got != *expected) __builtin_trap();
    };
    for (bool scan : {false, true}) {
        for (std::size_t splitFrom : {SIZE_MAX, std::size_t{0}}) {
            tabulon::SheetReadOptions options{.scanPlainRows = scan, .splitFrom = splitFrom};
            // Formats are made anew for each read, so nothing kept from one read can influence the
            // next.
            tabulon::CellFormats formats(styles(), date1904);
            tabulon::Result<tabulon::SheetRows> rows = tabulon::readSheetPart(xml, strings(), formats, options);
            // Rows and errors are both reduced to a string, so a read that fails where another
            // succeeds shows up as a difference too.
            same(rows ? tabulon::JsonRows::of(*rows).value().array(0, rows->rowCount()) : rows.error());
            tabulon::CellFormats jsonFormats(styles(), date1904);
            tabulon::Result<tabulon::JsonRows> json =
                tabulon::readSheetPartAsJson(xml, strings(), jsonFormats, options);
            // The move is only a cast, so rowCount() is still read from the intact rows before
            // array() runs.
            same(json ? std::move(*json).array(0, json->rowCount()) : json.error());
        }
    }
    checkSharedStrings(xml);
    return 0;
}
