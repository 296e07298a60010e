/*
 * Normalises paths as text alone and words errors from errno values. cleanPath first collects the
 * elements that survive, then joins them behind the root slash or the leftover parents. fileError
 * does not clean the path it is given, so that is up to its caller.
 */
#include "files/clean_path.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

namespace tabulon {

std::string cleanPath(std::string_view path) {
    const bool rooted = path.starts_with('/');
    std::vector<std::string_view> kept;
    std::size_t leadingParents = 0;  // ".." elements of a relative path that nothing can absorb

    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view element = path.substr(pos, end - pos);
        pos = end + 1;

        if (element.empty() || element == ".") continue;
        if (element != "..") {
            kept.push_back(element);
        } else if (!kept.empty()) {
            // A parent cancels the name before it: "a/../../b" drops "a", counts one leading
            // parent and ends as "../b".
            kept.pop_back();
        } else if (!rooted) {
            // Above the root there is nothing, so "/../a" gives "/a".
            ++leadingParents;
        }
    }

    std::string out;
    out.reserve(path.size());
    if (rooted) out += '/';
    for (std::size_t i = 0; i < leadingParents; ++i) {
        if (i > 0) out += '/';
        out += "..";
    }
    for (std::string_view element : kept) {
        if (!out.empty() && out.back() != '/') out += '/';
        out += element;
    }
    return out.empty() ? "." : out;
}

Error fileError(std::string_view operation, std::string_view path, int errorNumber) {
    std::string reason = std::generic_category().message(errorNumber);
    // Lowers ASCII letters only, whatever the locale.
    std::transform(reason.begin(), reason.end(), reason.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    std::string text;
    text.reserve(operation.size() + path.size() + reason.size() + 3);
    text.append(operation).append(" ").append(path).append(": ").append(reason);
    return makeError(std::move(text));
}

}  // namespace tabulon
