#pragma once
// The rows of a sheet as the JSON text of the read reply, written while the sheet is read: a
// copy of every text as its own string would cost several times the memory and time of the
// reply itself on sheets of millions of cells.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "memory/request_memory.hpp"
#include "result.hpp"
#include "workbook/read/sheet_rows.hpp"

namespace tabulon {

class JsonRows {
public:
    std::size_t rowCount() const { return rowStarts_.empty() ? 0 : rowStarts_.size() - 1; }
    // The JSON array of the rows [begin, end), 0-based: an array of texts per row, null for a
    // row without cells. All rows are handed over without a copy, which leaves this empty.
    std::string array(std::size_t begin, std::size_t end) &&;
    // The same array as a copy, leaving the rows as they are.
    std::string slice(std::size_t begin, std::size_t end) const;
    // What the marks of empty runs (json/empty_runs.hpp) in the rows [begin, end) add once
    // expanded: cells padded out before a far column are held as marks.
    std::size_t expandsBy(std::size_t begin, std::size_t end) const;
    // All rows kept a while, without a copy where the text is its own: it becomes the JSON array
    // of all rows, and the room the reading left past it goes back to the system.
    JsonRows keptWhole() &&;
    // The JSON array of all rows, of rows made by keptWhole.
    std::string_view wholeArray() const { return text_; }
    // What stays in memory: room past the text is given back when rows are kept.
    std::size_t memoryBytes() const;

    // The same text for rows read into a SheetRows; fails when it does not fit the memory the
    // request may hold.
    static Result<JsonRows> of(const SheetRows& rows);
    // `later` holds the rows read after these from a later place of the same sheet; both end up
    // here, with null for the rows between them. False, and nothing changed, when `later` starts
    // at or before the last row here.
    bool append(const JsonRows& later);

private:
    friend class JsonRowsBuilder;
    std::size_t end() const { return rowStarts_.empty() ? 1 : rowStarts_.back(); }
    // The text of the rows, wherever it was written.
    std::string_view text() const { return borrowed_.data() ? borrowed_ : std::string_view(text_).substr(0, end()); }

    std::string text_ = "[";              // '[', then every row's JSON followed by a comma; runs on
                                          // past end() into room lent to later builders, if lending_
    std::vector<std::size_t> rowStarts_;  // where each row begins in the text, then its end
    std::size_t firstRow_ = 1;            // the number of the first row held
    std::size_t expandsBy_ = 0;           // what the marks of empty runs in the text add
    std::string_view borrowed_;           // the text, when written in room lent by another builder
    bool lending_ = false;
    std::string lentRoom_;  // room lent to later builders, kept here once the text moved out
};

// Writes rows as a SheetRowsBuilder lays them out, for sheets that store rows and cells in
// order. It gives up (abandoned()) at the first row or cell out of order; the caller then reads
// the sheet with a SheetRowsBuilder.
class JsonRowsBuilder {
public:
    // Rows from 1 on; with `fromFirstStored`, the rows start at the first stored row that has a
    // cell, for rows read from the middle of a sheet. `room` is a buffer from roomFor, or none.
    explicit JsonRowsBuilder(bool fromFirstStored = false, std::string room = {});

    // The buffer reserveFor would reserve for that many bytes of XML, already written once: made
    // beside the inflation of a large part, it spares the readers the page faults.
    static std::string roomFor(std::size_t xmlBytes);
    // Called by the reader once the room is lent, which it leaves where it is, however small.
    void reserveFor(std::size_t xmlBytes);
    // Readers of one sheet share one buffer: `later`, which has written nothing yet, writes its
    // rows (read from laterXmlBytes of the xmlBytes of the sheet) into the end of what is left of
    // this builder's room for as long as they fit there, and append() joins the texts in place.
    // Lent to the readers of later pieces first.
    void lendRoom(JsonRowsBuilder& later, std::size_t laterXmlBytes, std::size_t xmlBytes);
    void beginRow(std::size_t rowNumber);
    void addCell(std::size_t column, std::string_view text, bool counts);
    void endRow();
    bool abandoned() const { return abandoned_; }
    // Makes the builder done() at the end of the first row numbered `row` or later, whether it
    // had a cell that counts or not.
    void stopAfterRow(std::size_t row) { stopAfterRow_ = row; }
    bool done() const { return done_; }
    // Fails once the text no longer fits the memory the request may hold.
    const Status& failure() const { return failure_; }
    JsonRows finish();

private:
    void startRow(std::size_t column);
    char* base() { return borrowed_ ? borrowed_ : rows_.text_.data(); }
    std::size_t limit() const { return borrowed_ ? borrowedSize_ : lentFrom_ ? lentFrom_ : rows_.text_.size(); }
    // Makes room for that many bytes after the text written so far; gives where they go.
    char* room(std::size_t bytes);
    void grow(std::size_t bytes);
    // Once the rows have failed, the room is written over rather than grown.
    bool overwriteAfterFailure(std::size_t bytes);
    void put(std::string_view bytes);
    void putString(std::string_view text);
    void putEmptyRun(std::size_t count);

    JsonRows rows_;
    std::size_t used_ = 1;      // the bytes of the text written, its '[' included; the rest is room
    char* borrowed_ = nullptr;  // the room lent by another builder, when written there
    std::size_t borrowedSize_ = 0;
    std::size_t lentFrom_ = 0;  // where the room lent to later builders starts in rows_.text_, when lent
    bool fromFirstStored_;
    bool abandoned_ = false;
    std::size_t stopAfterRow_ = static_cast<std::size_t>(-1);
    bool done_ = false;
    std::size_t lastRow_ = 0;  // the last row with a cell that counts
    std::size_t rowNumber_ = 0;
    std::size_t column_ = 0;
    bool rowStarted_ = false;           // the current row has a cell that counts
    std::size_t countedEnd_ = 0;        // the end of the current row's last cell that counts
    std::size_t countedExpandsBy_ = 0;  // rows_.expandsBy_ there
    memory::GrowthCharge charge_;       // the room it was given is reserved already
    Status failure_;
};

}  // namespace tabulon
