/*
 * Writes the stored cells of a rectangle as the JSON text of a list of lists. renderValues picks
 * and orders the cells, typedValue turns each into a JSON value, and ListsText appends the encoded
 * values while holding back empties until a value follows. Since the text is built in one pass,
 * cells must arrive with lists ascending and positions ascending within each list.
 */
#include "api/value_render.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "json/empty_runs.hpp"
#include "json/writer.hpp"
#include "memory/request_memory.hpp"

#include "formula/formula_shift.hpp"
#include "workbook/read/iso_date.hpp"

namespace tabulon {
namespace {

// A stored number as JSON: an integer when it is one, else a double.
json::Value numberValue(std::string_view stored) {
    double value = 0;
    auto [end, error] = std::from_chars(stored.data(), stored.data() + stored.size(), value);
    // A text that is not a number from end to end comes back as a string, which typedValue tests
    // for before it treats the result as a serial.
    if (error != std::errc() || end != stored.data() + stored.size()) return std::string(stored);
    // The bound is 2^53, below which a double holds each integer exactly: "3.0" becomes the
    // integer 3, while "3.5" stays a double, as do infinities, which pass the trunc test but not
    // the bound.
    if (std::trunc(value) == value && std::fabs(value) < 9007199254740992.0) return static_cast<std::int64_t>(value);
    return value;
}

std::string formulaText(const TypedCell& cell, const SheetCells& cells) {
    // A cell that only refers to a shared formula takes the anchor's text, moved by its distance
    // from the anchor: with the anchor at B2, cell B5 asks for a shift of 0 columns and 3 rows.
    if (cell.formula.empty() && !cell.formulaGroup.empty()) {
        auto anchor = cells.sharedFormulas.find(cell.formulaGroup);
        if (anchor != cells.sharedFormulas.end())
            return "=" + shiftFormula(anchor->second.formula, cell.column - anchor->second.at.column,
                                      cell.row - anchor->second.at.row);
    }
    return "=" + cell.formula;
}

json::Value typedValue(const TypedCell& cell, const SheetCells& cells, const RenderOptions& options,
                       WorkbookSession& session) {
    if (options.value == ValueRender::Formatted) return cell.display;
    // This comes before the hasValue test, so that a formula with no stored result still shows its
    // formula.
    if (options.value == ValueRender::Formula && cell.hasFormula) return formulaText(cell, cells);
    if (!cell.hasValue) return nullptr;
    switch (cell.kind) {
    case StoredKind::Boolean:
        if (cell.value == "1" || cell.value == "0") return cell.value == "1";
        return numberValue(cell.value);
    case StoredKind::Number:
    case StoredKind::Date: {
        std::string stored = cell.value;
        if (cell.kind == StoredKind::Date) {
            std::optional<double> serial = isoDateTimeToSerial(cell.value);
            // A stored date that cannot be turned into a serial is returned as its text, whichever
            // date rendering is asked for.
            if (!serial) return cell.value;
            if (options.dates == DateRender::Iso) return cell.value;
            char buffer[32];
            stored.assign(buffer, std::to_chars(buffer, buffer + sizeof buffer, *serial).ptr);
        }
        json::Value number = numberValue(stored);
        // Date cells wanted as ISO text have returned above, so only number cells go on from here;
        // whether they are dates is known only from their number format.
        if (options.dates != DateRender::Iso || number.is<std::string>()) return number;
        numfmt::NumberFormat::DateParts parts = session.cellFormats().dateParts(cell.style);
        if (!parts.date && !parts.time) return number;
        const double serial =
            number.is<double>() ? number.as<double>() : static_cast<double>(number.as<std::int64_t>());
        std::optional<std::string> iso = parts.elapsed
                                             ? serialToIsoDuration(serial)
                                             : serialToIsoText(serial, session.date1904(), parts.date, parts.time);
        // When the serial has no ISO form the plain number is returned instead.
        return iso ? json::Value(std::move(*iso)) : number;
    }
    default: return cell.value;  // texts, and error cells as their text
    }
}

bool isEmpty(const json::Value& value) {
    return value.is<std::nullptr_t>() || (value.is<std::string>() && value.as<std::string>().empty());
}

// The lists as JSON text, written as the cells come in list order. Empty cells wait until a
// value follows them in their list, so that trailing ones are left out; the gaps between cells
// are written as runs of empty elements.
class ListsText {
public:
    explicit ListsText(json::EmptyElement padding) : padding_(padding) {}

    void addEmpty(int list, int position, std::string encoded) {
        // Empties still waiting from an earlier list were its trailing ones, so they are dropped
        // here.
        if (list != pendingList_) pending_.clear();
        pendingList_ = list;
        pending_.emplace_back(position, std::move(encoded));
    }

    void addValue(int list, int position, std::string_view encoded) {
        if (list != pendingList_) pending_.clear();
        pendingList_ = list;
        if (list != openList_) open(list);
        // With a value at 0, an empty at 1 and a value at 3, the waiting empty is put first with
        // no gap, then the value with a gap of one.
        for (const auto& [at, empty] : pending_) put(at, empty);
        pending_.clear();
        put(position, encoded);
    }

    std::size_t bytes() const { return text_.size(); }

    json::RawJson finish() && {
        if (openList_ >= 0) close();
        // Only the opening bracket means that no value came, and the result is "[]"; otherwise the
        // last character is the comma after the closed list, and the outer bracket replaces it.
        if (text_.size() == 1)
            text_ += ']';
        else
            text_.back() = ']';
        return json::RawJson{std::move(text_), {}, expandsBy_};
    }

private:
    void open(int list) {
        if (openList_ >= 0) close();
        // Lists without a value still need their place: after list 0, opening list 3 writes "[],"
        // for lists 1 and 2.
        for (; nextList_ < list; ++nextList_) text_ += "[],";
        text_ += '[';
        openList_ = list;
        nextPosition_ = 0;
    }
    void close() {
        // The last character is the comma that put leaves after each element; addValue puts an
        // element right after opening a list, so an open list is not without one.
        text_.back() = ']';
        text_ += ',';
        nextList_ = openList_ + 1;
    }
    void put(int position, std::string_view encoded) {
        // Positions must rise within a list, as a lower one would wrap to a huge gap in the
        // unsigned type.
        const auto gap = static_cast<std::size_t>(position - nextPosition_);
        expandsBy_ += json::appendEmptyRun(text_, gap, padding_);
        text_ += encoded;
        text_ += ',';
        nextPosition_ = position + 1;
    }

    json::EmptyElement padding_;
    std::string text_ = "[";
    std::size_t expandsBy_ = 0;
    int openList_ = -1;
    int nextList_ = 0;
    int nextPosition_ = 0;
    int pendingList_ = -1;
    std::vector<std::pair<int, std::string>> pending_;
};

}  // namespace

Result<json::RawJson> renderValues(const SheetCells& cells, CellCoordinates first, CellCoordinates last,
                                   const RenderOptions& options, WorkbookSession& session) {
    std::vector<const TypedCell*> inRange;
    for (const TypedCell& cell : cells.cells)
        if (cell.row >= first.row && cell.row <= last.row && cell.column >= first.column && cell.column <= last.column)
            inRange.push_back(&cell);
    // Reading by columns needs a sort by column, then row; reading by rows takes the cells in the
    // order they are stored, which therefore has to be row by row.
    if (options.byColumns)
        std::stable_sort(inRange.begin(), inRange.end(), [](const TypedCell* a, const TypedCell* b) {
            return a->column != b->column ? a->column < b->column : a->row < b->row;
        });
    ListsText lists(options.value == ValueRender::Formatted ? json::EmptyElement::string : json::EmptyElement::null);
    memory::GrowthCharge charge("writing values");
    std::string encoded;
    for (const TypedCell* cell : inRange) {
        const int list = options.byColumns ? cell->column - first.column : cell->row - first.row;
        const int position = options.byColumns ? cell->row - first.row : cell->column - first.column;
        const json::Value value = typedValue(*cell, cells, options, session);
        encoded.clear();
        RETURN_IF_ERROR(json::appendValue(encoded, value));
        if (isEmpty(value))
            lists.addEmpty(list, position, encoded);
        else
            lists.addValue(list, position, encoded);
        RETURN_IF_ERROR(charge.to(2 * lists.bytes()));  // the text's old buffer too while it moves
    }
    return std::move(lists).finish();
}

}  // namespace tabulon
