// Feeds arbitrary bytes to the JSON reader, the request binding and the writer.
#include "api/requests.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "text/utf8.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace tabulon;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = text::validSequenceLength(bytes + i, text.size() - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

template <typename Record>
void bindAgreesWithScan(std::string_view text, const Result<std::size_t>& scanned) {
    Record record;
    Status status = json::bindRecord(text, record);
    if (!scanned) check(!status.ok() && status.error() == scanned.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Result<std::size_t> scanned = json::scanValue(text);
    if (scanned) check(*scanned <= text.size());
    bindAgreesWithScan<ReadRequest>(text, scanned);
    bindAgreesWithScan<WriteRequest>(text, scanned);
    bindAgreesWithScan<ChartRequest>(text, scanned);

    // Whatever the reader makes of the text, the writer's text reads back to the same.
    if (Result<json::Value> value = json::readValue(text)) {
        Result<std::string> first = json::encode(*value);
        check(first.ok());
        Result<json::Value> again = json::readValue(*first);
        check(again.ok());
        Result<std::string> second = json::encode(*again);
        check(second.ok() && *second == *first);
    }

    // Any bytes written as a string scan as exactly one value and read back intact when valid UTF-8.
    std::string quoted;
    json::appendString(quoted, text);
    const Result<std::size_t> quotedEnd = json::scanValue(quoted);
    check(quotedEnd.ok() && *quotedEnd == quoted.size());
    Result<json::Value> back = json::readValue(quoted);
    check(back.ok() && back->is<std::string>());
    if (isValidUtf8(text)) check(back->as<std::string>() == text);
    return 0;
}
