#include "workbook/read/read_rows.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "memory/request_memory.hpp"
#include "workbook/read/merged_ranges.hpp"
#include "workbook/read/sheet_reader.hpp"
#include "workbook/sheet_lookup.hpp"

namespace tabulon {

namespace {

using xml::PullTokenizer;
using xml::sameName;
using Token = PullTokenizer::Token;

struct SheetSource {
    std::string_view xml;
    const SharedStrings* strings;
    std::string room;  // the JSON buffer for a large part's rows, when asked
};

// With jsonRoom, a part large enough to be read in pieces gets its JSON buffer made while it is
// inflated.
Result<SheetSource> sheetSource(WorkbookSession& session, std::string_view sheetName, bool jsonRoom) {
    Result<const SheetInfo*> sheet = lookupWorksheet(session, sheetName);
    RETURN_IF_ERROR(sheet);
    // The shared strings are inflated and parsed while the sheet part is inflated: the two parts
    // are independent, and on large workbooks each takes tens of milliseconds. A crafted package
    // may name one part for both; that part is read once, here.
    const std::string& sheetPart = (*sheet)->part;
    std::uint64_t declared = session.package().declaredSize(sheetPart);
    bool prepareRoom =
        jsonRoom && declared >= SheetReadOptions().splitFrom && session.package().plausibleSize(sheetPart);
    SheetSource source;
    auto strings = std::async(
        session.package().samePart(sheetPart, session.sharedStringsPart()) ? std::launch::deferred : std::launch::async,
        [&session, request = memory::currentRequest()] {
            const memory::JoinRequest joined(request);
            return session.sharedStrings();
        });
    // The buffer on a thread of its own: where fresh memory is slow to come by, its page faults
    // take as long as the inflation, and the system spreads the three tasks over the processors.
    auto room = prepareRoom ? std::async(std::launch::async,
                                         [declared, request = memory::currentRequest()] {
                                             const memory::JoinRequest joined(request);
                                             return JsonRowsBuilder::roomFor(declared);
                                         })
                            : std::future<std::string>();
    Result<std::string_view> xml = session.package().part(sheetPart);
    Result<const SharedStrings*> table = strings.get();
    if (room.valid()) source.room = room.get();
    RETURN_IF_ERROR(xml);
    RETURN_IF_ERROR(table);
    source.xml = *xml;
    source.strings = *table;
    return source;
}

// Where further readers may start: row start tags with their numbers, at about equal steps
// through the part; fewer where the rows are few.
std::vector<std::size_t> splitPoints(std::string_view xml, std::size_t pieces) {
    std::vector<std::size_t> points;
    for (std::size_t i = 1; i < pieces; ++i) {
        std::size_t from = xml.size() / pieces * i;
        if (!points.empty()) from = std::max(from, points.back() + 1);
        std::size_t at = xml.find("<row r=\"", from);
        if (at == std::string_view::npos) break;
        points.push_back(at);
    }
    return points;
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
// out: a JsonRowsBuilder met rows or cells out of order, or two pieces hold rows in each other's
// range.
template <typename Builder>
using Outcome = std::optional<Result<RowsOf<Builder>>>;

template <typename Builder>
Outcome<Builder> finished(SheetReader<Builder>& reader, const Status& status) {
    if (!status) return Result<RowsOf<Builder>>(makeError(status.error()));
    if (reader.abandoned()) return std::nullopt;
    return Result<RowsOf<Builder>>(reader.builder().finish());
}

// One reader from the start up to the first split, one from each split up to the next or the end,
// all at once. Each reader confirms the next one's start: it must reach it between two rows of
// the first <sheetData>; if that start lies elsewhere (say in a comment), the reader simply reads
// on to the end and the readers after it do not count.
template <typename Builder>
Outcome<Builder> readInPieces(std::string_view xml, const std::vector<std::size_t>& splits,
                              const std::vector<std::string_view>& open, const SharedStrings& strings,
                              CellFormats& formats, const SheetReadOptions& options, Builder firstBuilder,
                              const Builder& laterBuilder, std::vector<std::string>* mergedRanges) {
    const std::size_t count = splits.size() + 1;
    std::vector<Builder> builders(count, laterBuilder);
    builders[0] = std::move(firstBuilder);
    if constexpr (requires { builders[0].lendRoom(builders[1], xml.size(), xml.size()); }) {
        for (std::size_t i = count - 1; i > 0; --i)
            builders[0].lendRoom(builders[i], (i + 1 < count ? splits[i] : xml.size()) - splits[i - 1], xml.size());
    }
    struct Piece {
        CellFormats formats;  // formats are compiled on first use, so each reader has its own
        std::vector<std::string> ranges;
        std::optional<SheetReader<Builder>> reader;
        Status status;
    };
    std::vector<Piece> pieces(count);
    for (std::size_t i = 0; i < count; ++i) {
        Piece& piece = pieces[i];
        std::vector<std::string>* ranges = !mergedRanges ? nullptr : i == 0 ? mergedRanges : &piece.ranges;
        if (i == 0) {
            piece.reader.emplace(xml, strings, formats, options, std::move(builders[i]), ranges);
        } else {
            piece.formats = formats;
            piece.reader.emplace(xml, PullTokenizer(xml, splits[i - 1], open), strings, piece.formats, options,
                                 std::move(builders[i]), ranges);
        }
        if (i + 1 < count) piece.reader->stopAt(splits[i]);
    }
    std::atomic<std::size_t> next = 0;
    auto readPieces = [&] {
        for (std::size_t i; (i = next++) < count;)
            pieces[i].status = i == 0 ? pieces[i].reader->read() : pieces[i].reader->readFromRows();
    };
    {
        // jthreads: joined also when this thread's reading throws (no memory), before the pieces go.
        std::vector<std::jthread> helpers;
        const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, count);
        // Helpers reserve what their pieces grow to as the request's own.
        for (std::size_t t = 1; t < threads; ++t)
            helpers.emplace_back([&readPieces, request = memory::currentRequest()] {
                const memory::JoinRequest joined(request);
                readPieces();
            });
        readPieces();
    }

    Outcome<Builder> rows = finished(*pieces[0].reader, pieces[0].status);
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (!rows || !*rows || !pieces[i].reader->reachedStop()) return rows;
        Outcome<Builder> later = finished(*pieces[i + 1].reader, pieces[i + 1].status);
        if (!later || !*later) return later;
        if (!(*rows)->append(**later)) return std::nullopt;
        if (mergedRanges) {
            const std::vector<std::string>& ranges = pieces[i + 1].ranges;
            mergedRanges->insert(mergedRanges->end(), ranges.begin(), ranges.end());
        }
    }
    return rows;
}

// A large part in pieces at once, any other in one pass (with `firstBuilder`).
template <typename Builder>
Outcome<Builder> readInParts(std::string_view xml, const SharedStrings& strings, CellFormats& formats,
                             const SheetReadOptions& options, Builder firstBuilder, const Builder& laterBuilder,
                             std::vector<std::string>* mergedRanges = nullptr) {
    if (xml.size() >= options.splitFrom) {
        std::vector<std::size_t> splits = splitPoints(xml, options.pieces);
        if (!splits.empty()) {
            std::vector<std::string_view> open = openAtRows(xml, splits.front());
            if (!open.empty())
                return readInPieces(xml, splits, open, strings, formats, options, std::move(firstBuilder), laterBuilder,
                                    mergedRanges);
        }
    }
    SheetReader<Builder> reader(xml, strings, formats, options, std::move(firstBuilder), mergedRanges);
    Status status = reader.read();
    return finished(reader, status);
}

// The rows laid out by a builder that takes any order (SheetRowsBuilder, SheetOutlineBuilder); in
// one pass when the pieces overlap.
template <typename Builder>
Result<RowsOf<Builder>> readLaidOut(std::string_view xml, const SharedStrings& strings, CellFormats& formats,
                                    const SheetReadOptions& options, const Builder& builder,
                                    std::vector<std::string>* mergedRanges = nullptr) {
    if (Outcome<Builder> rows = readInParts(xml, strings, formats, options, builder, builder, mergedRanges))
        return std::move(*rows);
    if (mergedRanges) mergedRanges->clear();
    SheetReader<Builder> reader(xml, strings, formats, options, builder, mergedRanges);
    RETURN_IF_ERROR(reader.read());
    return reader.builder().finish();
}

// The rows as JSON; when they need laying out, through a SheetRowsBuilder.
Result<JsonRows> readAsJson(std::string_view xml, const SharedStrings& strings, CellFormats& formats,
                            const SheetReadOptions& options, std::string room) {
    if (Outcome<JsonRowsBuilder> rows =
            readInParts(xml, strings, formats, options, JsonRowsBuilder(false, std::move(room)), JsonRowsBuilder(true)))
        return std::move(*rows);
    Result<SheetRows> laidOut = readLaidOut(xml, strings, formats, options, SheetRowsBuilder());
    RETURN_IF_ERROR(laidOut);
    return JsonRows::of(*laidOut);
}

}  // namespace

Result<JsonRows> readSheetRows(WorkbookSession& session, std::string_view sheetName) {
    Result<SheetSource> source = sheetSource(session, sheetName, true);
    RETURN_IF_ERROR(source);
    return readAsJson(source->xml, *source->strings, session.cellFormats(), SheetReadOptions(),
                      std::move(source->room));
}

Result<SheetOutlineContents> readSheetOutline(WorkbookSession& session, std::string_view sheetName,
                                              std::size_t leadingRows) {
    Result<SheetSource> source = sheetSource(session, sheetName, false);
    RETURN_IF_ERROR(source);
    std::vector<std::string> mergedRanges;
    Result<SheetOutline> outline = readLaidOut(source->xml, *source->strings, session.cellFormats(), SheetReadOptions(),
                                               SheetOutlineBuilder(leadingRows), &mergedRanges);
    RETURN_IF_ERROR(outline);
    return SheetOutlineContents{std::move(outline).value(), combineMergedRanges(mergedRanges)};
}

Result<SheetRows> readSheetPart(std::string_view xml, const SharedStrings& strings, CellFormats& formats,
                                const SheetReadOptions& options) {
    return readLaidOut(xml, strings, formats, options, SheetRowsBuilder());
}

Result<SheetOutline> readSheetPartOutline(std::string_view xml, const SharedStrings& strings, CellFormats& formats,
                                          std::size_t leadingRows, const SheetReadOptions& options) {
    return readLaidOut(xml, strings, formats, options, SheetOutlineBuilder(leadingRows));
}

Result<JsonRows> readSheetPartAsJson(std::string_view xml, const SharedStrings& strings, CellFormats& formats,
                                     const SheetReadOptions& options) {
    return readAsJson(xml, strings, formats, options,
                      xml.size() >= options.splitFrom ? JsonRowsBuilder::roomFor(xml.size()) : std::string());
}

}  // namespace tabulon
