#pragma once
// Reading a worksheet part row by row into a builder (SheetRowsBuilder or JsonRowsBuilder); used by
// read_rows.cpp.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/cell_ref.hpp"
#include "result.hpp"
#include "text/quote.hpp"
#include "workbook/read/cell_display.hpp"
#include "workbook/read/merged_ranges.hpp"
#include "workbook/read/plain_row_scanner.hpp"
#include "workbook/read/sheet_read_options.hpp"
#include "workbook/read/stored_value.hpp"
#include "workbook/shared_strings.hpp"
#include "xml/pull_tokenizer.hpp"

namespace tabulon {

// Walks <worksheet><sheetData><row><c> (and <mergeCells> when asked); every other element is
// skipped whole.
template <typename Builder>
class SheetReader {
    using PullTokenizer = xml::PullTokenizer;
    using Token = PullTokenizer::Token;
    static bool sameName(std::string_view a, std::string_view b) { return xml::sameName(a, b); }
    // A builder that takes the stored values (StoredCellsBuilder) gets them as they are, formula
    // texts included, in place of display texts.
    static constexpr bool keepsStoredValues = requires(Builder & b, const StoredValue& v) { b.addStoredCell(0, v); };

public:
    // Reads from the start of the part. With mergedRanges, the merge cells are collected in the
    // same pass.
    SheetReader(std::string_view xml, const SharedStrings& strings, CellFormats& formats,
                const SheetReadOptions& options, Builder builder = Builder(),
                std::vector<std::string>* mergedRanges = nullptr)
        : SheetReader(xml, PullTokenizer(xml), strings, formats, options, std::move(builder), mergedRanges) {}

    // Reads from inside the sheet's rows: `tokenizer` stands at a row start tag in the first
    // <sheetData> (so the reader counts that one as met).
    SheetReader(std::string_view xml, PullTokenizer tokenizer, const SharedStrings& strings, CellFormats& formats,
                const SheetReadOptions& options, Builder builder, std::vector<std::string>* mergedRanges = nullptr)
        : xml_(xml), tokenizer_(std::move(tokenizer)), scan_(options.scanPlainRows), strings_(strings),
          formats_(formats), mergedRanges_(mergedRanges), builder_(std::move(builder)),
          sheetDataCount_(tokenizer_.depth() >= 2 ? 1 : 0) {
        builder_.reserveFor(xml.size() - tokenizer_.position());
    }

    // The rest of the part. Stops early, successfully, when the builder gives up or at the stop;
    // fails with the builder's failure when it could not hold what it was given.
    Status read() { return orBuilderFailure(readRest()); }

    // The rest of the part for a reader made inside the rows.
    Status readFromRows() {
        if (Status status = readSheetData(); !status || stopped()) return orBuilderFailure(std::move(status));
        return read();
    }

    // Makes the reader stop when the next row of the first <sheetData> starts at `pos`.
    void stopAt(std::size_t pos) { stopAt_ = pos; }
    bool reachedStop() const { return reachedStop_; }
    bool stopped() const { return reachedStop_ || abandoned() || builderDone() || builderFailed(); }
    // The builder gave up (rows out of order for a JsonRowsBuilder).
    bool abandoned() const {
        if constexpr (requires(const Builder& b) { b.abandoned(); })
            return builder_.abandoned();
        else
            return false;
    }
    // The builder has all it wants (a JsonRowsBuilder past the row it was to stop after).
    bool builderDone() const {
        if constexpr (requires(const Builder& b) { b.done(); })
            return builder_.done();
        else
            return false;
    }
    Builder& builder() { return builder_; }

private:
    bool builderFailed() const {
        if constexpr (requires(const Builder& b) { b.failure(); })
            return !builder_.failure();
        else
            return false;
    }
    Status orBuilderFailure(Status status) const {
        if constexpr (requires(const Builder& b) { b.failure(); })
            if (status) return builder_.failure();
        return status;
    }

    Status readRest() {
        for (;;) {
            Token token = tokenizer_.next();
            if (token == Token::EndOfDocument) return {};
            if (token == Token::Error) return syntaxError();
            if (token != Token::StartElement || tokenizer_.depth() != 2) continue;
            if (Status status = readTopLevelElement(); !status || stopped()) return status;
        }
    }

    bool atStop() {
        if (stopAt_ == std::string_view::npos || sheetDataCount_ != 1) return false;
        std::size_t pos = tokenizer_.position();
        while (pos < xml_.size() && (xml_[pos] == ' ' || xml_[pos] == '\t' || xml_[pos] == '\n' || xml_[pos] == '\r'))
            ++pos;
        reachedStop_ = pos == stopAt_;
        return reachedStop_;
    }

    Status syntaxError() { return makeError(tokenizer_.error()); }
    Status skip() { return tokenizer_.skipElement() ? Status() : syntaxError(); }

    Status readTopLevelElement() {
        if (sameName(tokenizer_.localName(), "sheetData")) {
            ++sheetDataCount_;
            return readSheetData();
        }
        if (mergedRanges_ && sameName(tokenizer_.localName(), "mergeCells"))
            return readMergeCells(tokenizer_, *mergedRanges_) ? Status() : syntaxError();
        return skip();
    }

    Status readSheetData() {
        // Plain rows go through the scanner; the tokenizer takes every other child and what is
        // around the rows.
        bool scan = scan_ && !tokenizer_.selfClosing();
        std::size_t depth = tokenizer_.depth();
        for (;;) {
            if (atStop() || stopped()) return {};
            while (scan && scanner_.scan(xml_, tokenizer_.position(), plainRow_)) {
                RETURN_IF_ERROR(readPlainRow());
                tokenizer_.resumeAt(plainRow_.end);
                if (atStop() || stopped()) return {};
            }
            Token token = tokenizer_.next();
            if (token == Token::Error) return syntaxError();
            if (token == Token::EndElement && tokenizer_.depth() < depth) return {};
            if (token != Token::StartElement) continue;
            RETURN_IF_ERROR(sameName(tokenizer_.localName(), "row") ? readRow() : skip());
        }
    }

    Status readPlainRow() {
        RETURN_IF_ERROR(placeRow(plainRow_.number));
        builder_.beginRow(rowNumber_);
        column_ = 0;
        for (const StoredCell& cell : plainRow_.cells) {
            RETURN_IF_ERROR(placeCell(cell.ref));
            addCell(storedKindOf(cell.type), styleIndex(cell.style), cell.value, cell.hasValue, cell.hasFormula);
        }
        builder_.endRow();
        return {};
    }

    Status readRow() {
        RETURN_IF_ERROR(placeRow(tokenizer_.attribute("r")));
        builder_.beginRow(rowNumber_);
        column_ = 0;
        Status status = xml::forEachChildElement(
            tokenizer_, [this] { return sameName(tokenizer_.localName(), "c") ? readCell() : skip(); });
        builder_.endRow();
        return status;
    }

    // The row's number from its r attribute, else the one after the previous row.
    Status placeRow(std::optional<std::string_view> r) {
        if (!r) {
            ++rowNumber_;
            return {};
        }
        std::size_t number = 0;
        auto [end, error] = std::from_chars(r->data(), r->data() + r->size(), number);
        if (error != std::errc() || end != r->data() + r->size() || number == 0)
            return makeError("invalid row number " + text::quoteText(*r));
        if (number > static_cast<std::size_t>(maxRowNumber)) return makeError("row number exceeds maximum limit");
        rowNumber_ = number;
        return {};
    }

    // The cell's column from its r attribute, else the one after the previous cell.
    Status placeCell(std::optional<std::string_view> r) {
        if (!r) {
            ++column_;
            return {};
        }
        if (std::optional<CellCoordinates> plain = plainCellRef(*r)) {
            column_ = static_cast<std::size_t>(plain->column);
            return {};
        }
        Result<CellCoordinates> ref = parseCellRef(*r);
        RETURN_IF_ERROR(ref);
        column_ = static_cast<std::size_t>(ref->column);
        return {};
    }

    static std::size_t styleIndex(std::optional<std::string_view> s) {
        std::size_t style = 0;
        if (s) std::from_chars(s->data(), s->data() + s->size(), style);
        return style;
    }

    void addCell(StoredKind kind, std::size_t style, std::string_view value, bool hasValue, bool hasFormula) {
        if constexpr (keepsStoredValues) {
            builder_.addStoredCell(
                column_, StoredValue{kind, style, value, hasValue, hasFormula, formula_, formulaType_, formulaGroup_});
        } else {
            addDisplayCell(kind, style, value, hasValue, hasFormula);
        }
    }

    void addDisplayCell(StoredKind kind, std::size_t style, std::string_view value, bool hasValue, bool hasFormula) {
        std::string_view text = hasValue ? displayText(kind, value, style, strings_, formats_, display_) : "";
        builder_.addCell(column_, text, hasFormula || !text.empty());
    }

    Status readCell() {
        RETURN_IF_ERROR(placeCell(tokenizer_.attribute("r")));
        std::size_t style = styleIndex(tokenizer_.attribute("s"));
        StoredKind kind = storedKindOf(tokenizer_.attribute("t").value_or(""));
        if (tokenizer_.failed()) return syntaxError();

        bool hasValue = false, hasFormula = false;
        value_.clear();
        if constexpr (keepsStoredValues) {
            formula_.clear();
            formulaType_.clear();
            formulaGroup_.clear();
        }
        Status status = xml::forEachChildElement(tokenizer_, [&]() -> Status {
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
            if (sameName(child, "f")) {
                hasFormula = true;
                if constexpr (keepsStoredValues) {
                    formulaType_ = tokenizer_.attribute("t").value_or("");
                    formulaGroup_ = tokenizer_.attribute("si").value_or("");
                    return readText(formula_);
                }
            }
            return skip();
        });
        RETURN_IF_ERROR(status);
        addCell(kind, style, value_, hasValue, hasFormula);
        return {};
    }

    // The text inside the element just started; nested elements are skipped.
    Status readText(std::string& out) {
        if (tokenizer_.selfClosing()) return tokenizer_.next() == Token::EndElement ? Status() : syntaxError();
        std::size_t depth = tokenizer_.depth();
        for (;;) {
            Token token = tokenizer_.next();
            if (token == Token::Error) return syntaxError();
            if (token == Token::Text)
                out.append(tokenizer_.text());
            else if (token == Token::StartElement && !tokenizer_.skipElement())
                return syntaxError();
            else if (token == Token::EndElement && tokenizer_.depth() < depth)
                return {};
        }
    }

    std::string_view xml_;
    PullTokenizer tokenizer_;
    bool scan_;
    PlainRowScanner scanner_;
    PlainRow plainRow_;
    const SharedStrings& strings_;
    CellFormats& formats_;
    std::vector<std::string>* mergedRanges_;
    Builder builder_;
    std::size_t stopAt_ = std::string_view::npos;
    bool reachedStop_ = false;
    std::size_t sheetDataCount_ = 0;
    std::size_t rowNumber_ = 0;
    std::size_t column_ = 0;
    std::string value_;
    std::string display_;
    std::string formula_, formulaType_, formulaGroup_;  // for a builder that keeps stored values
};

}  // namespace tabulon
