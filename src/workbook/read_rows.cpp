#include "workbook/read_rows.hpp"

#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "workbook/merged_ranges.hpp"
#include "workbook/sheet_lookup.hpp"
#include "workbook/sheet_reader.hpp"

namespace tabulon {

namespace {

using package::PullTokenizer;
using package::sameName;
using Token = PullTokenizer::Token;

struct SheetSource {
    std::string_view xml;
    const SharedStrings* strings;
    std::string room;  // the JSON buffer for a large part's rows, when asked
};

// With jsonRoom, a part large enough to be read in halves gets its JSON buffer made while it is
// inflated.
Result<SheetSource> sheetSource(WorkbookSession& session, std::string_view sheetName, bool jsonRoom) {
    Result<const SheetInfo*> sheet = lookupWorksheet(session, sheetName);
    if (!sheet) return std::move(sheet).takeError();
    // The shared strings are inflated and parsed while the sheet part is inflated: the two parts
    // are independent, and on large workbooks each takes tens of milliseconds. A crafted package
    // may name one part for both; that part is read once, here.
    const std::string& sheetPart = (*sheet)->part;
    std::uint64_t declared = session.package().declaredSize(sheetPart);
    bool prepareRoom = jsonRoom && declared >= SheetReadOptions().splitFrom;
    SheetSource source;
    auto strings = std::async(session.package().samePart(sheetPart, session.sharedStringsPart()) ? std::launch::deferred
                                                                                                 : std::launch::async,
                              [&session] { return session.sharedStrings(); });
    // The buffer on a thread of its own: where fresh memory is slow to come by, its page faults
    // take as long as the inflation, and the system spreads the three tasks over the processors.
    auto room = prepareRoom ? std::async(std::launch::async, [declared] { return JsonRowsBuilder::roomFor(declared); })
                            : std::future<std::string>();
    Result<std::string_view> xml = session.package().part(sheetPart);
    Result<const SharedStrings*> table = strings.get();
    if (room.valid()) source.room = room.get();
    if (!xml) return std::move(xml).takeError();
    if (!table) return std::move(table).takeError();
    source.xml = *xml;
    source.strings = *table;
    return source;
}

// Where a second reader may start: a row start tag with its number, after the middle of the part.
std::optional<std::size_t> splitPoint(std::string_view xml) {
    std::size_t at = xml.find("<row r=\"", xml.size() / 2);
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

// The elements open inside the first <sheetData> when it starts before `before`; empty when not.
std::vector<std::string_view> openAtRows(std::string_view xml, std::size_t before) {
    PullTokenizer tokenizer(xml);
    while (tokenizer.position() < before) {
        Token token = tokenizer.next();
        if (token == Token::EndOfDocument || token == Token::Error) break;
        if (token == Token::StartElement && tokenizer.depth() == 2 && sameName(tokenizer.localName(), "sheetData"))
            return tokenizer.selfClosing() ? std::vector<std::string_view>() : tokenizer.openElements();
    }
    return {};
}

template <typename Builder>
using RowsOf = decltype(std::declval<Builder&>().finish());

// The rows or the part's error; nullopt when they must be read again in one pass that lays them
// out: a JsonRowsBuilder met rows or cells out of order, or the two halves hold rows in each
// other's range.
template <typename Builder>
using Outcome = std::optional<Result<RowsOf<Builder>>>;

template <typename Builder>
Outcome<Builder> finished(SheetReader<Builder>& reader, const Status& status) {
    if (!status) return Result<RowsOf<Builder>>(makeError(status.error()));
    if (reader.abandoned()) return std::nullopt;
    return Result<RowsOf<Builder>>(reader.builder().finish());
}

// One reader from the start up to the split, another from the split on, at once. The first
// confirms the split: it must reach it between two rows of the first <sheetData>; if the split
// lies elsewhere (say in a comment), the first reader simply reads on to the end.
template <typename Builder>
Outcome<Builder> readInHalves(std::string_view xml, std::size_t split, std::vector<std::string_view> open,
                              const SharedStrings& strings, CellFormats& formats, const SheetReadOptions& options,
                              Builder firstBuilder, Builder laterBuilder, std::vector<std::string>* mergedRanges) {
    if constexpr (requires { firstBuilder.lendRoom(laterBuilder, xml.size()); })
        firstBuilder.lendRoom(laterBuilder, xml.size() - split);
    CellFormats laterFormats = formats;  // formats are compiled on first use, so each reader has its own
    std::vector<std::string> laterRanges;
    SheetReader<Builder> later(xml, PullTokenizer(xml, split, std::move(open)), strings, laterFormats, options,
                               std::move(laterBuilder), mergedRanges ? &laterRanges : nullptr);
    Status laterStatus;
    // A jthread: joined also when the first reader throws (no memory), before `later` goes.
    std::jthread thread([&] { laterStatus = later.readFromRows(); });
    SheetReader<Builder> first(xml, strings, formats, options, std::move(firstBuilder), mergedRanges);
    first.stopAt(split);
    Status firstStatus = first.read();
    thread.join();

    Outcome<Builder> rows = finished(first, firstStatus);
    if (!rows || !*rows || !first.reachedStop()) return rows;
    Outcome<Builder> laterRows = finished(later, laterStatus);
    if (!laterRows || !*laterRows) return laterRows;
    if (!(*rows)->append(**laterRows)) return std::nullopt;
    if (mergedRanges) mergedRanges->insert(mergedRanges->end(), laterRanges.begin(), laterRanges.end());
    return rows;
}

// A large part in two halves at once, any other in one pass (with `firstBuilder`).
template <typename Builder>
Outcome<Builder> readInParts(std::string_view xml, const SharedStrings& strings, CellFormats& formats,
                             const SheetReadOptions& options, Builder firstBuilder, Builder laterBuilder,
                             std::vector<std::string>* mergedRanges = nullptr) {
    if (xml.size() >= options.splitFrom) {
        if (std::optional<std::size_t> split = splitPoint(xml)) {
            std::vector<std::string_view> open = openAtRows(xml, *split);
            if (!open.empty())
                return readInHalves(xml, *split, std::move(open), strings, formats, options, std::move(firstBuilder),
                                    std::move(laterBuilder), mergedRanges);
        }
    }
    SheetReader<Builder> reader(xml, strings, formats, options, std::move(firstBuilder), mergedRanges);
    Status status = reader.read();
    return finished(reader, status);
}

// The rows laid out by a SheetRowsBuilder, which takes any order; in one pass when the halves
// overlap.
Result<SheetRows> readLaidOut(std::string_view xml, const SharedStrings& strings, CellFormats& formats,
                              const SheetReadOptions& options, std::vector<std::string>* mergedRanges = nullptr) {
    if (Outcome<SheetRowsBuilder> rows =
            readInParts(xml, strings, formats, options, SheetRowsBuilder(), SheetRowsBuilder(), mergedRanges))
        return std::move(*rows);
    if (mergedRanges) mergedRanges->clear();
    SheetReader<SheetRowsBuilder> reader(xml, strings, formats, options, SheetRowsBuilder(), mergedRanges);
    if (Status status = reader.read(); !status) return makeError(status.error());
    return reader.builder().finish();
}

// The rows as JSON; when they need laying out, through a SheetRowsBuilder.
Result<JsonRows> readAsJson(std::string_view xml, const SharedStrings& strings, CellFormats& formats,
                            const SheetReadOptions& options, std::string room) {
    if (Outcome<JsonRowsBuilder> rows = readInParts(xml, strings, formats, options,
                                                    JsonRowsBuilder(false, std::move(room)), JsonRowsBuilder(true)))
        return std::move(*rows);
    Result<SheetRows> laidOut = readLaidOut(xml, strings, formats, options);
    if (!laidOut) return std::move(laidOut).takeError();
    return JsonRows::of(*laidOut);
}

}  // namespace

Result<JsonRows> readSheetRows(WorkbookSession& session, std::string_view sheetName) {
    Result<SheetSource> source = sheetSource(session, sheetName, true);
    if (!source) return std::move(source).takeError();
    return readAsJson(source->xml, *source->strings, session.cellFormats(), SheetReadOptions(),
                      std::move(source->room));
}

Result<SheetContents> readSheetContents(WorkbookSession& session, std::string_view sheetName) {
    Result<SheetSource> source = sheetSource(session, sheetName, false);
    if (!source) return std::move(source).takeError();
    std::vector<std::string> mergedRanges;
    Result<SheetRows> rows =
        readLaidOut(source->xml, *source->strings, session.cellFormats(), SheetReadOptions(), &mergedRanges);
    if (!rows) return std::move(rows).takeError();
    return SheetContents{std::move(rows).value(), combineMergedRanges(mergedRanges)};
}

Result<SheetRows> readSheetPart(std::string_view xml, const SharedStrings& strings, CellFormats& formats,
                                const SheetReadOptions& options) {
    return readLaidOut(xml, strings, formats, options);
}

Result<JsonRows> readSheetPartAsJson(std::string_view xml, const SharedStrings& strings, CellFormats& formats,
                                     const SheetReadOptions& options) {
    return readAsJson(xml, strings, formats, options,
                      xml.size() >= options.splitFrom ? JsonRowsBuilder::roomFor(xml.size()) : std::string());
}

}  // namespace tabulon
