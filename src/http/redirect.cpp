/*
 * Builds the redirect that adds or drops a path's trailing slash. The path is toggled, put behind
 * an optional forwarded prefix, normalised, given back the slash that normalising removes, and
 * joined with the query as it was sent. The Location header carries the result with non-ASCII
 * bytes percent-encoded, while the link in a GET reply carries it HTML-escaped.
 */
#include "http/redirect.hpp"

#include <vector>

namespace tabulon::http {
namespace {

bool isPrefixCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-';
}

// X-Forwarded-Prefix reduced to letters, digits, '/' and '-', with single slashes.
std::string safePrefix(std::string_view header) {
    const std::string cleaned = cleanPath(header);
    // An empty header, or one that resolves to nothing such as "a/..", adds no prefix at all, not
    // even a slash.
    if (cleaned == ".") return {};
    std::string out;
    for (char c : cleaned) {
        if (!isPrefixCharacter(c)) continue;
        // Dropping a character can bring two slashes together: in "/a/%/b" the slash after the
        // dropped '%' is skipped, giving "/a/b".
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    return out + "/";
}

std::string htmlEscape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&#34;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string percentEncodeNonAscii(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are read as unsigned so that the comparison and the shift hold from 0x80 up; 0xC3
    // becomes %C3.
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

}  // namespace

std::string cleanPath(std::string_view path) {
    if (path.empty()) return ".";
    const bool rooted = path.front() == '/';
    std::vector<std::string_view> segments;
    std::size_t leadingParents = 0;
    std::size_t start = 0;
    // With no slash left, end is the path's size and start moves one past it, which ends the loop.
    // A trailing slash leads to one last empty segment, which is ignored.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        // A parent segment cancels the one before it. With nothing to cancel, a rooted path drops
        // it, while a relative path counts it for the front: "a/../../b" becomes "../b".
        if (segment == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            } else if (!rooted) {
                ++leadingParents;
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < leadingParents; ++i) out += i == 0 ? ".." : "/..";
    for (std::string_view segment : segments) {
        if (!out.empty() && out.back() != '/') out += '/';
        out += segment;
    }
    return out.empty() ? "." : out;
}

Reply trailingSlashRedirect(const Request& request, std::string_view path) {
    std::string newPath(path);
    if (newPath.size() > 1 && newPath.back() == '/') {
        newPath.pop_back();
    } else {
        newPath += '/';
    }
    if (const auto prefix = request.find("X-Forwarded-Prefix"); prefix != request.end()) {
        newPath = safePrefix(prefix->value()) + newPath;
    }
    // Noted before cleanPath, which drops a trailing slash; the root keeps its own and gets no
    // second one.
    const bool trailing = newPath.back() == '/';
    std::string target = cleanPath(newPath);
    if (trailing && target.back() != '/') target += '/';
    const std::string_view rawTarget = request.target();
    if (const std::size_t mark = rawTarget.find('?'); mark != std::string_view::npos) {
        target += rawTarget.substr(mark);
    }

    // A 307 has the client repeat the same method and body, whereas after a 301 clients may turn a
    // POST into a GET.
    const bool get = request.method() == bhttp::verb::get;
    Reply reply{get ? bhttp::status::moved_permanently : bhttp::status::temporary_redirect, request.version()};
    reply.set(bhttp::field::location, percentEncodeNonAscii(target));
    if (get) {
        reply.set(bhttp::field::content_type, "text/html; charset=utf-8");
        reply.body().text = "<a href=\"" + htmlEscape(target) + "\">Moved Permanently</a>.\n\n";
    }
    return reply;
}

}  // namespace tabulon::http
