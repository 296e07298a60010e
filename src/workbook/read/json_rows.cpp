#include "workbook/read/json_rows.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "json/empty_runs.hpp"
#include "json/writer.hpp"
#include "memory/memory_pages.hpp"
#include "memory/request_memory.hpp"

namespace tabulon {

namespace {

// Spare bytes for the reply's envelope around the rows, so that it needs no copy of them.
constexpr std::size_t envelopeRoom = 4096;

}  // namespace

std::string JsonRows::array(std::size_t begin, std::size_t end) && {
    lentRoom_ = std::string();
    if (begin < end && !borrowed_.data() && rowStarts_[begin] == 1 && rowStarts_[end] == this->end()) {
        // Every row ends with a comma; the last one's is where the bracket goes.
        text_.resize(rowStarts_[end]);
        text_.back() = ']';
        return std::move(text_);
    }
    return slice(begin, end);
}

std::string JsonRows::slice(std::size_t begin, std::size_t end) const {
    if (begin >= end) return "[]";
    std::size_t from = rowStarts_[begin], to = rowStarts_[end] - 1;
    std::string out;
    out.reserve(to - from + 2 + envelopeRoom);
    out += '[';
    out += text().substr(from, to - from);
    out += ']';
    return out;
}

std::size_t JsonRows::expandsBy(std::size_t begin, std::size_t end) const {
    if (expandsBy_ == 0 || begin >= end) return 0;
    if (begin == 0 && end == rowCount()) return expandsBy_;
    return json::markedExtra(text().substr(rowStarts_[begin], rowStarts_[end] - rowStarts_[begin]));
}

JsonRows JsonRows::keptWhole() && {
    JsonRows kept;
    kept.firstRow_ = firstRow_;
    kept.expandsBy_ = expandsBy_;
    kept.text_ = std::move(*this).array(0, rowCount());
    kept.rowStarts_ = std::move(rowStarts_);
    memory::releasePages(kept.text_.data() + kept.text_.size(), kept.text_.capacity() - kept.text_.size());
    return kept;
}

std::size_t JsonRows::memoryBytes() const {
    return text_.size() + lentRoom_.size() + rowStarts_.capacity() * sizeof(std::size_t);
}

Result<JsonRows> JsonRows::of(const SheetRows& rows) {
    JsonRows json;
    memory::GrowthCharge charge("writing rows");
    std::string& out = json.text_;
    out.reserve(rows.textBytes() + 4 * rows.storedCells() + 8 * rows.rowCount());
    json.rowStarts_.reserve(rows.rowCount() + 1);
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        json.rowStarts_.push_back(out.size());
        if (rows.isNullRow(r)) {
            out += "null,";
            continue;
        }
        out += '[';
        // The columns between stored cells are empty: a run, which may be a mark.
        std::size_t next = 0;
        rows.forEachCell(r, [&](std::size_t column, std::string_view text) {
            json.expandsBy_ += json::appendEmptyRun(out, column - next, json::EmptyElement::string);
            json::appendString(out, text);
            out += ',';
            next = column + 1;
        });
        out.back() = ']';
        out += ',';
        RETURN_IF_ERROR(charge.to(out.capacity()));
    }
    json.rowStarts_.push_back(out.size());
    return json;
}

bool JsonRows::append(const JsonRows& later) {
    if (later.rowCount() == 0) return true;
    std::size_t next = firstRow_ + rowCount();
    if (later.firstRow_ < next) return false;
    std::string_view rows = later.text().substr(1);  // without its '['
    const std::size_t ownEnd = end();
    const std::size_t at = ownEnd + 5 * (later.firstRow_ - next);  // where they go, after the nulls
    const auto place = reinterpret_cast<std::uintptr_t>(rows.data()) - reinterpret_cast<std::uintptr_t>(text_.data());
    if (lending_ && place < text_.size() && place >= at) {
        // Written in room lent by this text: moved down, in place. The text keeps its size, for
        // the rows still waiting further on.
        std::memmove(text_.data() + at, rows.data(), rows.size());
    } else {
        if (lending_) {
            // Rows wait in room lent by this text, these ones among them perhaps: the text moves
            // out of their way.
            std::string own;
            memory::reserveInHugePages(own, at + rows.size() + envelopeRoom);
            own.assign(text_, 0, ownEnd);
            lentRoom_ = std::move(text_);
            text_ = std::move(own);
            lending_ = false;
        }
        text_.resize(at);
        text_.append(rows);
    }
    if (!rowStarts_.empty()) rowStarts_.pop_back();
    expandsBy_ += later.expandsBy_;
    for (std::size_t row = 0; row < later.firstRow_ - next; ++row) {
        rowStarts_.push_back(ownEnd + 5 * row);
        std::memcpy(text_.data() + ownEnd + 5 * row, "null,", 5);
    }
    for (std::size_t start : later.rowStarts_) rowStarts_.push_back(at - 1 + start);
    return true;
}

JsonRowsBuilder::JsonRowsBuilder(bool fromFirstStored, std::string room)
    : fromFirstStored_(fromFirstStored), charge_("writing rows", room.size()) {
    if (room.size() <= rows_.text_.size()) return;
    room[0] = '[';
    rows_.text_ = std::move(room);
}

std::string JsonRowsBuilder::roomFor(std::size_t xmlBytes) {
    // The texts of the reply take about half the bytes of their XML. Written once here, the room
    // takes its page faults here; the envelope's room stays beyond its size, in its capacity.
    std::string room;
    // Without its reservation the rows grow a text of their own, as when no room is prepared.
    if (!memory::reserveForRequest(xmlBytes / 2 + envelopeRoom, "writing rows")) return room;
    memory::reserveInHugePages(room, xmlBytes / 2 + envelopeRoom);
    room.resize(xmlBytes / 2);
    return room;
}

void JsonRowsBuilder::reserveFor(std::size_t xmlBytes) {
    // Reserved memory that is never written costs address space only; the text grows into it a
    // step at a time. A text whose room is lent stays where the later builders write: it moves
    // out only when its own share is full (grow).
    if (!borrowed_ && !lentFrom_) memory::reserveInHugePages(rows_.text_, xmlBytes / 2 + envelopeRoom);
    // Rows take hundreds of bytes of XML each in most sheets; more grow the list.
    rows_.rowStarts_.reserve(xmlBytes / 256);
}

void JsonRowsBuilder::lendRoom(JsonRowsBuilder& later, std::size_t laterXmlBytes, std::size_t xmlBytes) {
    std::string& text = rows_.text_;
    const std::size_t left = limit();
    const auto bytes = static_cast<std::size_t>(static_cast<double>(text.size()) * static_cast<double>(laterXmlBytes) /
                                                static_cast<double>(xmlBytes));
    // A room from roomFor is on the heap, so it keeps its place when the builder moves; a few
    // bytes held inside the string itself would not.
    if (borrowed_ || later.borrowed_ || later.used_ != 1 || text.capacity() < envelopeRoom || bytes < 2 ||
        left - used_ < bytes)
        return;
    lentFrom_ = left - bytes;
    later.borrowed_ = text.data() + lentFrom_;
    later.borrowedSize_ = bytes;
    later.borrowed_[0] = '[';
}

char* JsonRowsBuilder::room(std::size_t bytes) {
    if (limit() - used_ < bytes) grow(bytes);
    return base() + used_;
}

void JsonRowsBuilder::grow(std::size_t bytes) {
    constexpr std::size_t step = std::size_t{1} << 20;
    std::string& text = rows_.text_;
    if (overwriteAfterFailure(bytes)) return;
    if (borrowed_ || lentFrom_) {
        // This builder's share of a room is full: the text moves to a buffer of its own, and the
        // room stays where the other builders write.
        std::string own;
        memory::reserveInHugePages(own, 2 * used_ + bytes + step);
        own.assign(base(), used_);
        if (lentFrom_) rows_.lentRoom_ = std::move(text);
        text = std::move(own);
        borrowed_ = nullptr;
        lentFrom_ = 0;
    }
    const std::size_t size = std::max(used_ + bytes, text.size() + step);
    // While a text moves, its old buffer and the new one are both held.
    const std::size_t capacity = size > text.capacity() ? std::max(size, 2 * text.capacity()) : text.capacity();
    if (failure_) failure_ = charge_.to(capacity == text.capacity() ? size : text.capacity() + capacity);
    if (overwriteAfterFailure(bytes)) return;
    text.reserve(capacity);
    text.resize(size);
}

bool JsonRowsBuilder::overwriteAfterFailure(std::size_t bytes) {
    // What is written until the reader stops is thrown away: over the text from its start, which
    // so grows no further.
    if (failure_ || bytes >= limit()) return false;
    used_ = 1;
    return true;
}

void JsonRowsBuilder::put(std::string_view bytes) {
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    used_ += bytes.size();
}

void JsonRowsBuilder::putString(std::string_view text) {
    char* start = room(json::maxStringBytes(text.size()));
    used_ += static_cast<std::size_t>(json::writeString(start, text) - start);
}

void JsonRowsBuilder::beginRow(std::size_t rowNumber) {
    rowNumber_ = rowNumber;
    column_ = 0;
    rowStarted_ = false;
}

void JsonRowsBuilder::startRow(std::size_t column) {
    // Empty rows before this one become null; a row read again, or one before the last, needs
    // the rows laid out again.
    if (rowNumber_ <= lastRow_) {
        abandoned_ = true;
        return;
    }
    if (fromFirstStored_ && rows_.rowStarts_.empty()) {
        rows_.firstRow_ = rowNumber_;
    } else {
        for (std::size_t row = lastRow_ + 1; row < rowNumber_; ++row) {
            rows_.rowStarts_.push_back(used_);
            put("null,");
        }
    }
    rows_.rowStarts_.push_back(used_);
    put("[");
    putEmptyRun(column - 1);
    rowStarted_ = true;
}

void JsonRowsBuilder::addCell(std::size_t column, std::string_view text, bool counts) {
    if (abandoned_) return;
    if (column <= column_) {
        abandoned_ = true;
        return;
    }
    if (!rowStarted_) {
        // Cells before the first one that counts are empty; they are written with it.
        if (!counts) {
            column_ = column;
            return;
        }
        startRow(column);
        if (abandoned_) return;
    } else {
        put(",");
        putEmptyRun(column - column_ - 1);
    }
    putString(text);
    column_ = column;
    if (counts) {
        countedEnd_ = used_;
        countedExpandsBy_ = rows_.expandsBy_;
    }
}

void JsonRowsBuilder::putEmptyRun(std::size_t count) {
    char* start = room(json::emptyRunRoom(count, json::EmptyElement::string));
    used_ += static_cast<std::size_t>(json::writeEmptyRun(start, count, json::EmptyElement::string) - start);
    rows_.expandsBy_ += json::emptyRunExtra(count, json::EmptyElement::string);
}

void JsonRowsBuilder::endRow() {
    done_ = rowNumber_ >= stopAfterRow_;
    if (abandoned_ || !rowStarted_) return;
    used_ = countedEnd_;
    rows_.expandsBy_ = countedExpandsBy_;
    put("],");
    lastRow_ = rowNumber_;
}

JsonRows JsonRowsBuilder::finish() {
    if (borrowed_)
        rows_.borrowed_ = std::string_view(borrowed_, used_);
    else if (!lentFrom_)
        rows_.text_.resize(used_);
    rows_.lending_ = lentFrom_ != 0;
    rows_.rowStarts_.push_back(used_);
    if (rows_.rowStarts_.size() == 1) rows_.rowStarts_.clear();
    return std::move(rows_);
}

}  // namespace tabulon
