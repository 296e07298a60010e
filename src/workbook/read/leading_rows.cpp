#include "workbook/read/leading_rows.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "workbook/read/sheet_reader.hpp"
#include "workbook/sheet_lookup.hpp"

namespace tabulon {

namespace {

// The first pass, on stored values: where the rows end that the window needs, and how many
// shared-string items they use.
class StringUse {
public:
    explicit StringUse(std::size_t throughRow) : throughRow_(throughRow) {}
    void reserveFor(std::size_t) {}
    void beginRow(std::size_t rowNumber) {
        row_ = rowNumber;
        rowHasValue_ = false;
    }
    void addStoredCell(std::size_t, const StoredValue& cell) {
        rowHasValue_ = rowHasValue_ || cell.hasValue || cell.hasFormula;
        if (cell.kind != StoredKind::SharedString || !cell.hasValue) return;
        // An index past the table shows the value as it stands, as does one past any table.
        if (std::optional<std::size_t> index = stringIndex(cell.value))
            items_ = std::max(items_, std::min(*index, std::numeric_limits<std::size_t>::max() - 1) + 1);
    }
    void endRow() {
        if (row_ >= throughRow_ && rowHasValue_) lastRow_ = row_;
    }
    bool done() const { return lastRow_ != 0; }
    // The first row from throughRow on with a value or a formula: only such a row can count.
    std::size_t lastRow() const { return lastRow_; }
    std::size_t items() const { return items_; }

private:
    std::size_t throughRow_;
    std::size_t row_ = 0;
    bool rowHasValue_ = false;
    std::size_t lastRow_ = 0;
    std::size_t items_ = 0;
};

std::optional<StringUse> scanLeadingRows(std::string_view xml, std::size_t throughRow, CellFormats& formats) {
    SharedStrings none;
    SheetReader<StringUse> reader(xml, none, formats, SheetReadOptions(), StringUse(throughRow));
    // A prefix cut inside a row fails there; only a row ended before the cut is of use.
    if (Status status = reader.read(); !status || !reader.builder().done()) return std::nullopt;
    return reader.builder();
}

// The number in the r attribute of the last row start tag of a prefix, when it is plain to see:
// a cheap guess at how far the prefix reaches, before parsing it.
std::optional<std::size_t> lastRowNumber(std::string_view xml) {
    std::size_t at = xml.rfind("<row ");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view tag = xml.substr(at, xml.find('>', at) - at);
    std::size_t r = tag.find(" r=\"");
    if (r == std::string_view::npos) return std::nullopt;
    std::string_view digits = tag.substr(r + 4);
    std::size_t quote = digits.find('"');
    if (quote == std::string_view::npos) return std::nullopt;
    std::size_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + quote, number);
    if (error != std::errc() || end != digits.data() + quote) return std::nullopt;
    return number;
}

// Parse attempts on a growing prefix, each on at least twice the bytes of the last, so that a
// prefix that keeps falling short costs about two parses of the last one.
class Attempts {
public:
    bool due(std::size_t bytes) {
        if (bytes < next_) return false;
        next_ = 2 * bytes;
        return true;
    }

private:
    std::size_t next_ = 0;
};

// The table as far as `items` reach, from the leading bytes of its part, which `bytes` keeps.
Result<SharedStrings> leadingStrings(package::Package& package, const std::string& part, std::size_t items,
                                     std::optional<package::PartPrefix>& bytes) {
    Attempts attempts;
    Result<package::PartPrefix> prefix = package.leadingBytes(part, [&](std::string_view xml) {
        if (!attempts.due(xml.size())) return false;
        Result<SharedStrings> strings = SharedStrings::parseLeading(xml, items);
        return strings && strings->size() == items;
    });
    RETURN_IF_ERROR(prefix);
    bytes = std::move(prefix).value();
    return SharedStrings::parseLeading(bytes->bytes(), items);
}

Result<std::optional<JsonRows>> wholeSheetNeeded() { return std::optional<JsonRows>(); }

}  // namespace

Result<std::optional<JsonRows>> readLeadingRows(WorkbookSession& session, std::string_view sheetName,
                                                std::size_t throughRow) {
    Result<const SheetInfo*> sheet = lookupWorksheet(session, sheetName);
    RETURN_IF_ERROR(sheet);
    package::Package& package = session.package();
    const std::string& sheetPart = (*sheet)->part;
    const std::string& stringsPart = session.sharedStringsPart();
    if (throughRow == 0 || throughRow > static_cast<std::size_t>(maxRowNumber)) return wholeSheetNeeded();
    if (!stringsPart.empty() && (!package.hasPart(stringsPart) || package.samePart(sheetPart, stringsPart)))
        return wholeSheetNeeded();

    // Rows of similar size put the wanted row about throughRow / n of the way from a prefix that
    // reaches row n. Where that is late in the part (or past its end), the whole read, in pieces
    // at once, is done first.
    const auto lateFrom = static_cast<double>(package.declaredSize(sheetPart)) / 3;
    bool givenUp = false, inflatedHere = false;
    Attempts attempts;
    std::optional<StringUse> use;
    Result<package::PartPrefix> xml = package.leadingBytes(sheetPart, [&](std::string_view prefix) {
        inflatedHere = true;
        std::optional<std::size_t> reached = lastRowNumber(prefix);
        if (reached && *reached <= throughRow) {
            givenUp = static_cast<double>(prefix.size()) * static_cast<double>(throughRow) /
                          static_cast<double>(std::max<std::size_t>(*reached, 1)) >
                      lateFrom;
            return givenUp;
        }
        if (!attempts.due(prefix.size())) return false;
        use = scanLeadingRows(prefix, throughRow, session.cellFormats());
        return use.has_value();
    });
    // A part inflated here to its end is kept for the whole read; one held before, or small
    // enough to come in one piece, is still read only as far as the window.
    if (!xml || givenUp || (xml->isWhole() && inflatedHere)) return wholeSheetNeeded();
    if (!use) use = scanLeadingRows(xml->bytes(), throughRow, session.cellFormats());
    if (!use) return wholeSheetNeeded();

    // A table held whole is used as it is; a leading one stays here, where nothing else sees it.
    const SharedStrings* strings = session.heldSharedStrings();
    std::optional<package::PartPrefix> stringBytes;
    Result<SharedStrings> leading = SharedStrings();
    if (!strings) {
        if (use->items() > 0 && !stringsPart.empty())
            leading = leadingStrings(package, stringsPart, use->items(), stringBytes);
        if (!leading) return wholeSheetNeeded();
        strings = &*leading;
    }

    JsonRowsBuilder builder;
    builder.stopAfterRow(use->lastRow());
    SheetReader<JsonRowsBuilder> reader(xml->bytes(), *strings, session.cellFormats(), SheetReadOptions(),
                                        std::move(builder));
    if (Status status = reader.read(); !status || !reader.builder().done() || reader.abandoned())
        return wholeSheetNeeded();
    JsonRows rows = reader.builder().finish();
    // The row had values, but none that shows (an empty text, a format that hides it).
    if (rows.rowCount() != use->lastRow()) return wholeSheetNeeded();
    return std::optional<JsonRows>(std::move(rows));
}

}  // namespace tabulon
