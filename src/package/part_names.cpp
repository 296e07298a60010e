/*
 * Turns part names and relationship targets into slash-separated text without a leading slash, and
 * leads back from part names to relative targets. Everything here works on text alone: nothing is
 * shared between calls, and whether a part exists is not asked. Paths are cut into views by
 * splitPath, folded or compared piece by piece, then joined into a new string. Case folding
 * touches only A to Z, so other bytes, UTF-8 ones included, must match exactly.
 */
#include "package/part_names.hpp"

#include <algorithm>
#include <vector>

namespace tabulon::package {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The pieces are views into path, so its text must outlive them. Empty pieces are kept, but a
// trailing slash adds none: "a//b/" gives "a", "" and "b".
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> pieces;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        pieces.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return pieces;
}

std::string_view folderOf(std::string_view part) {
    std::size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : part.substr(0, slash);
}

}  // namespace

std::string normalizePartName(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    std::size_t start = out.find_first_not_of('/');
    return start == std::string::npos ? std::string() : out.substr(start);
}

bool partNamesEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

std::string partNameKey(std::string_view name) {
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(), lowerAscii);
    return key;
}

std::string relationshipsPartName(std::string_view sourcePart) {
    std::size_t slash = sourcePart.rfind('/');
    // Unlike folderOf, this keeps the slash, so a source at the root gets no leading one.
    std::string_view folder = slash == std::string_view::npos ? std::string_view{} : sourcePart.substr(0, slash + 1);
    std::string_view file = sourcePart.substr(folder.size());
    return std::string(folder).append("_rels/").append(file).append(".rels");
}

std::string resolveTarget(std::string_view sourcePart, std::string_view target) {
    std::string cleanTarget(target);
    std::replace(cleanTarget.begin(), cleanTarget.end(), '\\', '/');
    // A fragment or query is not part of the part name.
    cleanTarget = cleanTarget.substr(0, cleanTarget.find_first_of("#?"));
    std::string joined;
    if (cleanTarget.starts_with('/')) {
        joined = cleanTarget;
    } else {
        // For a source at the root this starts with '/'; the empty piece it makes is skipped
        // below.
        joined.assign(folderOf(sourcePart)).append("/").append(cleanTarget);
    }
    std::vector<std::string_view> stack;
    for (std::string_view piece : splitPath(joined)) {
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            // A ".." at the root is dropped: "../../a.xml" from "xl/workbook.xml" gives "a.xml".
            if (!stack.empty()) stack.pop_back();
            continue;
        }
        stack.push_back(piece);
    }
    std::string out;
    for (std::string_view piece : stack) {
        if (!out.empty()) out.push_back('/');
        out.append(piece);
    }
    return out;
}

std::string relativeTarget(std::string_view sourcePart, std::string_view targetPart) {
    std::vector<std::string_view> from = splitPath(folderOf(sourcePart));
    std::vector<std::string_view> to = splitPath(targetPart);
    // Only folders count as common, hence the + 1 that spares the target's file name. From
    // "xl/worksheets/s.xml" to "xl/media/a.png" one folder is shared, which gives
    // "../media/a.png".
    std::size_t common = 0;
    while (common < from.size() && common + 1 < to.size() && from[common] == to[common]) ++common;
    std::string out;
    for (std::size_t i = common; i < from.size(); ++i) out.append("../");
    for (std::size_t i = common; i < to.size(); ++i) {
        out.append(to[i]);
        if (i + 1 < to.size()) out.push_back('/');
    }
    return out;
}

std::string partExtension(std::string_view name) {
    std::size_t slash = name.rfind('/');
    std::size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder, so "a.b/c" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return partNameKey(name.substr(dot + 1));
}

}  // namespace tabulon::package
