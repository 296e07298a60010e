#include "http/request_target.hpp"

#include <optional>

namespace tabulon::http {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Result<std::string> percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        const int h = i + 1 < s.size() ? hexValue(s[i + 1]) : -1;
        const int l = i + 2 < s.size() ? hexValue(s[i + 2]) : -1;
        if (h < 0 || l < 0) return makeError("invalid URL escape");
        out += static_cast<char>(h << 4 | l);
        i += 2;
    }
    return out;
}

// The path-and-query part of the target, or nothing when the form is not accepted.
std::optional<std::string_view> pathAndQuery(std::string_view target) {
    if (target == "*" || target.starts_with('/')) return target;
    const std::size_t scheme = target.find("://");
    if (scheme == std::string_view::npos || scheme == 0) return std::nullopt;
    for (char c : target.substr(0, scheme)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '+' || c == '-' || c == '.';
        if (!ok) return std::nullopt;
    }
    const std::string_view rest = target.substr(scheme + 3);
    const std::size_t end = rest.find_first_of("/?");
    return end == std::string_view::npos ? std::string_view() : rest.substr(end);
}

}  // namespace

Result<RequestTarget> parseRequestTarget(std::string_view target) {
    const auto part = pathAndQuery(target);
    if (!part) return makeError("invalid request target");
    RequestTarget out;
    std::string_view path = *part;
    if (const std::size_t mark = path.find('?'); mark != std::string_view::npos) {
        out.hasQuery = true;
        out.rawQuery = std::string(path.substr(mark + 1));
        path = path.substr(0, mark);
    }
    Result<std::string> decoded = percentDecode(path);
    if (!decoded) return std::move(decoded).takeError();
    out.path = std::move(decoded).value();
    return out;
}

}  // namespace tabulon::http
