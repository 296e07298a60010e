/*
 * Decides from the text alone whether a workbook may be saved under a path: the length and
 * extension checks run on the path as given, and only a path that passes both is cleaned.
 */
#include "files/save_path.hpp"

#include <algorithm>

#include "files/clean_path.hpp"

namespace tabulon {

bool sameExtension(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view pathExtension(std::string_view path) {
    // The index runs one ahead of the character it reads, so an empty path skips the loop. "a.b/c"
    // meets the slash first and gives nothing.
    for (std::size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (c == '/') break;
        if (c == '.') return path.substr(i - 1);
    }
    return {};
}

Result<SaveTarget> checkSavePath(std::string_view path) {
    if (path.size() > maxWorkbookPathBytes) {
        return makeError("file path length exceeds maximum limit " + std::to_string(maxWorkbookPathBytes) +
                         " characters");
    }
    const std::string_view extension = pathExtension(path);
    // A path without an extension is refused here too, as an empty text differs in length from
    // every known one.
    if (std::none_of(workbookExtensions.begin(), workbookExtensions.end(),
                     [&](std::string_view known) { return sameExtension(extension, known); }))
        return makeError("unsupported workbook file format");
    return SaveTarget{cleanPath(path), std::string(extension)};
}

}  // namespace tabulon
