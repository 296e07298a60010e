#pragma once
// A list of records of texts (the write route's table), kept as the JSON text it was bound from
// and read one record at a time: a table of a million texts costs no more than its text.
#include "json/reader.hpp"
#include "result.hpp"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tabulon::json {

// One record of texts in the order its keys first appeared.
using TextRecord = std::vector<std::pair<std::string, std::string>>;
using TextRecordView = std::span<const std::pair<std::string, std::string>>;

class TextRecords {
public:
    TextRecords() = default;
    // A list the binder checked: `start` is at its "[", each element null or an object whose
    // members are texts or null. The text must outlive the list.
    TextRecords(Cursor start, std::size_t count) : start_(start), count_(count), present_(true) {}

    // Absent (null or not given) is distinct from an empty list.
    bool present() const { return present_; }
    std::size_t size() const { return count_; }

    // The first record; empty for an empty list or a null first element. A repeated key keeps its
    // first place and takes the later value; a null value is an empty text. Values keep their first
    // `keptBytes` bytes only (a cut may fall inside a character), for callers that use no more.
    TextRecord front(std::size_t keptBytes = std::string::npos) const;
    // Hands every record to `visit` in order (a null element as an empty record); the view lasts
    // until the next call. Stops at the first failure and returns it. Values as front() keeps them.
    Status forEach(const std::function<Status(TextRecordView)>& visit, std::size_t keptBytes = std::string::npos) const;

private:
    Cursor start_{""};
    std::size_t count_ = 0;
    bool present_ = false;
};

}  // namespace tabulon::json
