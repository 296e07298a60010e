#include "api/value_render.hpp"

#include <charconv>
#include <cmath>

#include "workbook/read/iso_date.hpp"
#include "workbook/write/formula_shift.hpp"

namespace tabulon {
namespace {

// A stored number as JSON: an integer when it is one, else a double.
json::Value numberValue(std::string_view stored) {
    double value = 0;
    auto [end, error] = std::from_chars(stored.data(), stored.data() + stored.size(), value);
    if (error != std::errc() || end != stored.data() + stored.size()) return std::string(stored);
    if (std::trunc(value) == value && std::fabs(value) < 9007199254740992.0) return static_cast<std::int64_t>(value);
    return value;
}

std::string formulaText(const TypedCell& cell, const SheetCells& cells) {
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
            if (!serial) return cell.value;
            if (options.dates == DateRender::Iso) return cell.value;
            char buffer[32];
            stored.assign(buffer, std::to_chars(buffer, buffer + sizeof buffer, *serial).ptr);
        }
        json::Value number = numberValue(stored);
        if (options.dates != DateRender::Iso || number.is<std::string>()) return number;
        numfmt::NumberFormat::DateParts parts = session.cellFormats().dateParts(cell.style);
        if (!parts.date && !parts.time) return number;
        const double serial =
            number.is<double>() ? number.as<double>() : static_cast<double>(number.as<std::int64_t>());
        std::optional<std::string> iso = parts.elapsed
                                             ? serialToIsoDuration(serial)
                                             : serialToIsoText(serial, session.date1904(), parts.date, parts.time);
        return iso ? json::Value(std::move(*iso)) : number;
    }
    default: return cell.value;  // texts, and error cells as their text
    }
}

bool isEmpty(const json::Value& value) {
    return value.is<std::nullptr_t>() || (value.is<std::string>() && value.as<std::string>().empty());
}

// Trailing empty cells of each list, then trailing empty lists, left out.
void trim(json::Array& lists) {
    for (json::Value& list : lists) {
        json::Array& cells = list.as<json::Array>();
        while (!cells.empty() && isEmpty(cells.back())) cells.pop_back();
    }
    while (!lists.empty() && lists.back().as<json::Array>().empty()) lists.pop_back();
}

}  // namespace

json::Array renderValues(const SheetCells& cells, CellCoordinates first, CellCoordinates last,
                         const RenderOptions& options, WorkbookSession& session) {
    const json::Value empty = options.value == ValueRender::Formatted ? json::Value("") : json::Value(nullptr);
    const int rows = last.row - first.row + 1, columns = last.column - first.column + 1;
    const int lists = options.byColumns ? columns : rows;
    json::Array values(static_cast<std::size_t>(std::max(lists, 0)), json::Value(json::Array()));
    for (const TypedCell& cell : cells.cells) {
        if (cell.row < first.row || cell.row > last.row || cell.column < first.column || cell.column > last.column)
            continue;
        const int list = options.byColumns ? cell.column - first.column : cell.row - first.row;
        const int position = options.byColumns ? cell.row - first.row : cell.column - first.column;
        json::Array& target = values[static_cast<std::size_t>(list)].as<json::Array>();
        if (target.size() < static_cast<std::size_t>(position) + 1)
            target.resize(static_cast<std::size_t>(position) + 1, empty);
        target[static_cast<std::size_t>(position)] = typedValue(cell, cells, options, session);
    }
    trim(values);
    return values;
}

}  // namespace tabulon
