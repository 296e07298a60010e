/*
 * Finds the number format of a cell style in two steps, style index to format id and format id to
 * compiled format, and remembers the result of each. Styles that share a format id share one
 * compiled format. Even a mere lookup may fill these caches.
 */
#include "workbook/cell_formats.hpp"

namespace tabulon {

// Goes through a copy and then a move, so that byStyle_ starts out empty: its pointers lead into
// the other object's compiled_ and must not be copied.
CellFormats& CellFormats::operator=(const CellFormats& other) {
    if (this != &other) *this = CellFormats(other);
    return *this;
}

const numfmt::NumberFormat& CellFormats::formatOf(int formatId) {
    auto found = compiled_.find(formatId);
    if (found != compiled_.end()) return found->second;
    auto custom = styles_.customCodes.find(formatId);
    // A custom code wins over a built-in one with the same id.
    std::string_view code =
        custom != styles_.customCodes.end() ? std::string_view(custom->second) : numfmt::builtinFormatCode(formatId);
    numfmt::NumberFormat format = code.empty() ? numfmt::NumberFormat() : numfmt::NumberFormat::compile(code);
    return compiled_.emplace(formatId, std::move(format)).first->second;
}

const numfmt::NumberFormat* CellFormats::formatFor(std::size_t styleIndex) {
    // Style indexes beyond the table all mean General; only those in it are remembered.
    if (styleIndex >= styles_.cellFormatIds.size()) return nullptr;
    if (byStyle_.size() != styles_.cellFormatIds.size()) byStyle_.resize(styles_.cellFormatIds.size());
    Known& known = byStyle_[styleIndex];
    if (!known.looked) {
        int formatId = styles_.formatIdOf(styleIndex);
        const numfmt::NumberFormat* format = formatId == 0 ? nullptr : &formatOf(formatId);
        // A compiled format that turns out to be General is also kept as nullptr, so show returns
        // the text untouched.
        known = {true, format && !format->isGeneral() ? format : nullptr};
    }
    return known.format;
}

std::string_view CellFormats::show(std::size_t styleIndex, std::string_view text, bool isNumber, double value,
                                   std::string& scratch) {
    const numfmt::NumberFormat* format = formatFor(styleIndex);
    if (!format) return text;
    format->render(text, isNumber, value, date1904_, scratch);
    return scratch;
}

}  // namespace tabulon
