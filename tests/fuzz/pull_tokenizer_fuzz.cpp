// Feeds arbitrary bytes to the pull tokenizer, then reads them as a worksheet part with a small
// shared-string table and a few number formats.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "workbook/package/pull_tokenizer.hpp"
#include "workbook/read_rows.hpp"

using tabulon::package::PullTokenizer;

namespace {

const tabulon::SharedStrings& strings() {
    static const tabulon::SharedStrings table =
        tabulon::SharedStrings::parse("<sst><si><t>a</t></si><si><r><t>b</t></r><rPh><t>x</t></rPh></si></sst>").value();
    return table;
}

tabulon::Styles styles() {
    return tabulon::Styles::parse(
               "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"0.00;[Red]-0.00;&quot;z&quot;;@&quot;!&quot;\"/>"
               "</numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"10\"/>"
               "</cellXfs></styleSheet>")
        .value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view xml(reinterpret_cast<const char*>(data), size);
    PullTokenizer tokenizer(xml);
    std::string value;
    for (;;) {
        PullTokenizer::Token token = tokenizer.next();
        if (token == PullTokenizer::Token::EndOfDocument || token == PullTokenizer::Token::Error) break;
        if (token == PullTokenizer::Token::StartElement)
            for (const auto& attribute : tokenizer.attributes()) tokenizer.decodeAttribute(attribute.rawValue, value);
    }
    tabulon::CellFormats formats(styles(), size % 2 == 1);
    tabulon::Result<tabulon::SheetRows> rows = tabulon::readSheetPart(xml, strings(), formats);
    if (rows) {
        for (std::size_t r = 0; r < rows->rowCount(); ++r)
            for (std::size_t c = 0; c < rows->cellCount(r); ++c) value = rows->cell(r, c);
    }
    return 0;
}
