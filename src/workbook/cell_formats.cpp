#include "workbook/cell_formats.hpp"

namespace tabulon {

const numfmt::NumberFormat& CellFormats::formatOf(int formatId) {
    auto found = compiled_.find(formatId);
    if (found != compiled_.end()) return found->second;
    auto custom = styles_.customCodes.find(formatId);
    std::string_view code = custom != styles_.customCodes.end() ? std::string_view(custom->second)
                                                                 : numfmt::builtinFormatCode(formatId);
    numfmt::NumberFormat format = code.empty() ? numfmt::NumberFormat() : numfmt::NumberFormat::compile(code);
    return compiled_.emplace(formatId, std::move(format)).first->second;
}

bool CellFormats::isGeneral(std::size_t styleIndex) {
    int formatId = styles_.formatIdOf(styleIndex);
    return formatId == 0 || formatOf(formatId).isGeneral();
}

void CellFormats::apply(std::size_t styleIndex, std::string& text, bool isNumber, double value) {
    if (isGeneral(styleIndex)) return;
    const numfmt::NumberFormat& format = formatOf(styles_.formatIdOf(styleIndex));
    text = format.render(text, isNumber, value, date1904_);
}

}  // namespace tabulon
