#include "workbook/read_rows.hpp"

#include <charconv>

#include "text/quote.hpp"
#include "workbook/cell_display.hpp"
#include "workbook/cell_ref.hpp"
#include "workbook/merged_ranges.hpp"
#include "workbook/package/pull_tokenizer.hpp"
#include "workbook/sheet_lookup.hpp"
#include "workbook/sheet_merges.hpp"

namespace tabulon {

namespace {

using package::PullTokenizer;
using package::sameName;
using Token = PullTokenizer::Token;

// Walks <worksheet><sheetData><row><c> (and <mergeCells> when asked); every other element is
// skipped whole.
class SheetReader {
public:
    // With mergedRanges, the merge cells are collected in the same pass.
    SheetReader(std::string_view xml, const SharedStrings& strings, CellFormats& formats,
                std::vector<std::string>* mergedRanges = nullptr)
        : tokenizer_(xml), strings_(strings), formats_(formats), mergedRanges_(mergedRanges) {
        builder_.reserveFor(xml.size());
    }

    Result<SheetRows> read() {
        for (;;) {
            Token token = tokenizer_.next();
            if (token == Token::EndOfDocument) return builder_.finish();
            if (token == Token::Error) return makeError(tokenizer_.error());
            if (token != Token::StartElement || tokenizer_.depth() != 2) continue;
            if (Status status = readTopLevelElement(); !status) return makeError(status.error());
        }
    }

private:
    Status syntaxError() { return makeError(tokenizer_.error()); }
    Status skip() { return tokenizer_.skipElement() ? Status() : syntaxError(); }

    // Reads the children of the element just started, calling onChild for each child element.
    template <typename OnChild>
    Status readChildren(OnChild onChild) {
        std::size_t depth = tokenizer_.depth();
        for (;;) {
            Token token = tokenizer_.next();
            if (token == Token::Error) return syntaxError();
            if (token == Token::EndElement && tokenizer_.depth() < depth) return {};
            if (token == Token::StartElement)
                if (Status status = onChild(); !status) return status;
        }
    }

    Status readTopLevelElement() {
        if (sameName(tokenizer_.localName(), "sheetData")) return readSheetData();
        if (mergedRanges_ && sameName(tokenizer_.localName(), "mergeCells"))
            return readMergeCells(tokenizer_, *mergedRanges_) ? Status() : syntaxError();
        return skip();
    }

    Status readSheetData() {
        return readChildren([this] { return sameName(tokenizer_.localName(), "row") ? readRow() : skip(); });
    }

    Status readRow() {
        if (auto r = tokenizer_.attribute("r")) {
            std::size_t number = 0;
            auto [end, error] = std::from_chars(r->data(), r->data() + r->size(), number);
            if (error != std::errc() || end != r->data() + r->size() || number == 0)
                return makeError("invalid row number " + text::quoteText(*r));
            if (number > static_cast<std::size_t>(maxRowNumber)) return makeError("row number exceeds maximum limit");
            rowNumber_ = number;
        } else {
            ++rowNumber_;
        }
        builder_.beginRow(rowNumber_);
        column_ = 0;
        Status status = readChildren([this] { return sameName(tokenizer_.localName(), "c") ? readCell() : skip(); });
        builder_.endRow();
        return status;
    }

    Status readCell() {
        if (auto r = tokenizer_.attribute("r")) {
            Result<CellCoordinates> ref = parseCellRef(*r);
            if (!ref) return makeError(ref.error());
            column_ = static_cast<std::size_t>(ref->column);
        } else {
            ++column_;
        }
        std::size_t style = 0;
        if (auto s = tokenizer_.attribute("s")) std::from_chars(s->data(), s->data() + s->size(), style);
        StoredKind kind = storedKindOf(tokenizer_.attribute("t").value_or(""));
        if (tokenizer_.failed()) return syntaxError();

        bool hasValue = false, hasFormula = false;
        value_.clear();
        Status status = readChildren([&]() -> Status {
            std::string_view child = tokenizer_.localName();
            if (sameName(child, "v")) {
                hasValue = true;
                return readText(value_);
            }
            if (sameName(child, "is")) {
                hasValue = true;
                if (kind != StoredKind::InlineString) return skip();
                return appendStringItem(tokenizer_, value_) ? Status() : syntaxError();
            }
            if (sameName(child, "f")) hasFormula = true;
            return skip();
        });
        if (!status) return status;
        display_.clear();
        if (hasValue) displayText(kind, value_, style, strings_, formats_, display_);
        builder_.addCell(column_, display_, hasFormula || !display_.empty());
        return {};
    }

    // The text inside the element just started; nested elements are skipped.
    Status readText(std::string& out) {
        if (tokenizer_.selfClosing()) return tokenizer_.next() == Token::EndElement ? Status() : syntaxError();
        std::size_t depth = tokenizer_.depth();
        for (;;) {
            Token token = tokenizer_.next();
            if (token == Token::Error) return syntaxError();
            if (token == Token::Text) out.append(tokenizer_.text());
            else if (token == Token::StartElement && !tokenizer_.skipElement()) return syntaxError();
            else if (token == Token::EndElement && tokenizer_.depth() < depth) return {};
        }
    }

    PullTokenizer tokenizer_;
    const SharedStrings& strings_;
    CellFormats& formats_;
    std::vector<std::string>* mergedRanges_;
    SheetRowsBuilder builder_;
    std::size_t rowNumber_ = 0;
    std::size_t column_ = 0;
    std::string value_;
    std::string display_;
};

struct SheetSource {
    std::string_view xml;
    const SharedStrings* strings;
};

Result<SheetSource> sheetSource(WorkbookSession& session, std::string_view sheetName) {
    Result<const SheetInfo*> sheet = lookupWorksheet(session, sheetName);
    if (!sheet) return std::move(sheet).takeError();
    Result<std::string_view> xml = session.package().part((*sheet)->part);
    if (!xml) return std::move(xml).takeError();
    Result<const SharedStrings*> strings = session.sharedStrings();
    if (!strings) return std::move(strings).takeError();
    return SheetSource{*xml, *strings};
}

}  // namespace

Result<SheetRows> readSheetRows(WorkbookSession& session, std::string_view sheetName) {
    Result<SheetSource> source = sheetSource(session, sheetName);
    if (!source) return std::move(source).takeError();
    return readSheetPart(source->xml, *source->strings, session.cellFormats());
}

Result<SheetContents> readSheetContents(WorkbookSession& session, std::string_view sheetName) {
    Result<SheetSource> source = sheetSource(session, sheetName);
    if (!source) return std::move(source).takeError();
    std::vector<std::string> mergedRanges;
    Result<SheetRows> rows = SheetReader(source->xml, *source->strings, session.cellFormats(), &mergedRanges).read();
    if (!rows) return std::move(rows).takeError();
    return SheetContents{std::move(rows).value(), combineMergedRanges(mergedRanges)};
}

Result<SheetRows> readSheetPart(std::string_view xml, const SharedStrings& strings, CellFormats& formats) {
    return SheetReader(xml, strings, formats).read();
}

}  // namespace tabulon
