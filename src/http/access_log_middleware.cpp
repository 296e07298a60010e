/*
 * Times each request around the rest of the handler chain and writes its log entry to standard
 * output once that chain returns. The middleware gathers path, status, latency, client and errors
 * into a record, which goes either to the JSON formatter or to the text formatter here. The text
 * form pads its columns to fixed widths and puts each recorded error on a line of its own below.
 */
#include "http/middleware.hpp"

#include "http/client_address.hpp"
#include "http/duration_text.hpp"
#include "http/process_log.hpp"
#include "text/quote.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tabulon::http {
namespace {

constexpr std::string_view reset = "\x1b[0m";

std::string_view statusColour(int status) {
    if (status >= 200 && status < 300) return "\x1b[97;42m";
    // 2xx has already returned above, so this range leaves 1xx and 3xx. A status below 100 falls
    // through to the last colour, together with 500 and up.
    if (status >= 100 && status < 400) return "\x1b[90;47m";
    if (status >= 400 && status < 500) return "\x1b[90;43m";
    return "\x1b[97;41m";
}

std::string_view methodColour(std::string_view method) {
    if (method == "GET") return "\x1b[97;44m";
    if (method == "POST") return "\x1b[97;46m";
    if (method == "PUT") return "\x1b[90;43m";
    if (method == "DELETE") return "\x1b[97;41m";
    if (method == "PATCH") return "\x1b[97;42m";
    if (method == "HEAD") return "\x1b[97;45m";
    if (method == "OPTIONS") return "\x1b[90;47m";
    return reset;
}

// Widths count characters, not bytes.
std::size_t characterCount(std::string_view s) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter counts
    // once.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

void padLeft(std::string& out, std::string_view value, std::size_t width) {
    const std::size_t n = characterCount(value);
    // A value wider than its column is written whole and shifts the rest of the line. The test
    // also keeps the unsigned subtraction from wrapping.
    if (n < width) out.append(width - n, ' ');
    out += value;
}

void padRight(std::string& out, std::string_view value, std::size_t width) {
    out += value;
    const std::size_t n = characterCount(value);
    if (n < width) out.append(width - n, ' ');
}

}  // namespace

std::string formatAccessLine(const AccessRecord& record, bool coloured) {
    const std::string_view statusOn = coloured ? statusColour(record.status) : "";
    const std::string_view methodOn = coloured ? methodColour(record.method) : "";
    // Without colour all three sequences are empty, so both forms share the layout code below.
    const std::string_view off = coloured ? reset : "";
    char status[16];
    std::snprintf(status, sizeof status, "%3d", record.status);
    std::string path = record.path;
    if (!record.rawQuery.empty()) path += "?" + record.rawQuery;

    std::string line = "[TABULON] ";
    line += formatLocalTime(record.completed, " - ");
    line += " |";
    line += statusOn;
    line += ' ';
    line += status;
    line += ' ';
    line += off;
    line += "| ";
    padLeft(line, formatDuration(record.latency), 13);
    line += " | ";
    padLeft(line, record.client, 15);
    line += " |";
    line += methodOn;
    line += ' ';
    padRight(line, record.method, 7);
    line += ' ';
    line += off;
    line += ' ';
    line += text::quoteText(path);
    line += '\n';
    for (std::size_t i = 0; i < record.errors.size(); ++i) {
        char number[32];
        // Numbers start at 1 and take at least two digits, as in "Error #01: ".
        std::snprintf(number, sizeof number, "Error #%02zu: ", i + 1);
        line += number;
        line += record.errors[i];
        line += '\n';
    }
    return line;
}

bool standardOutputTakesColour() {
    const char* term = std::getenv("TERM");
    // An unset TERM does not rule colour out; only the value "dumb" does.
    return ::isatty(STDOUT_FILENO) == 1 && !(term && std::string_view(term) == "dumb");
}

HandlerFunc accessLogMiddleware(bool coloured, AccessLogFormat format, std::vector<AddressRange> trustedProxies) {
    // The handler owns its copy of the proxy list, since it is called long after this function has
    // returned.
    return [coloured, format, trustedProxies = std::move(trustedProxies)](Context& ctx) {
        const auto start = std::chrono::steady_clock::now();
        AccessRecord record;
        // Path and query are copied before the handlers run, so the entry shows them as they were
        // on arrival.
        record.path = ctx.path();
        record.rawQuery = ctx.rawQuery();
        ctx.next();
        auto latency = std::chrono::steady_clock::now() - start;
        // Beyond one minute the fraction is dropped: 61.7 s is logged as 61 s, in JSON as 61000
        // ms.
        if (latency > std::chrono::minutes(1)) latency = std::chrono::floor<std::chrono::seconds>(latency);
        record.completed = std::chrono::system_clock::now();
        // Status and errors are read only after next(), because the later handlers set them.
        record.status = ctx.status();
        record.latency = std::chrono::duration_cast<std::chrono::nanoseconds>(latency);
        record.client =
            clientAddress(ctx.peerAddress(), ctx.header("X-Forwarded-For"), ctx.header("X-Real-IP"), trustedProxies);
        record.method = std::string(ctx.method());
        record.errors = ctx.errors();
        if (format == AccessLogFormat::json) {
            // These four fields appear only in the JSON form, so the text form does not fetch
            // them.
            record.requestId = ctx.requestId();
            record.route = ctx.route();
            record.filePath = ctx.filePath();
            record.errorText = ctx.errorText();
            return writeStandardOutput(formatAccessJson(record));
        }
        writeStandardOutput(formatAccessLine(record, coloured));
    };
}

}  // namespace tabulon::http
