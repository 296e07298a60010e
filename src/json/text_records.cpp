#include "json/text_records.hpp"

#include <unordered_map>

namespace tabulon::json {

namespace {

// Reads records into the same storage again and again, so that the texts of a long list need no
// allocation each. Wide records get an index so that duplicates stay cheap to find.
class RecordReader {
public:
    explicit RecordReader(std::size_t keptBytes) : keptBytes_(keptBytes) {}

    TextRecordView read(Cursor& cursor) {
        used_ = 0;
        index_.clear();
        if (cursor.peek() == Cursor::Kind::null) {
            cursor.readNull();
            return {};
        }
        cursor.enterObject();
        while (cursor.nextMember(key_)) {
            std::string& value = slotFor();
            if (cursor.peek() == Cursor::Kind::null) {
                cursor.readNull();
                value.clear();
            } else {
                cursor.readString(value, keptBytes_);
            }
        }
        return {record_.data(), used_};
    }

private:
    static constexpr std::size_t indexFrom = 16;

    // The value of key_'s member, added after the others when the key is new.
    std::string& slotFor() {
        if (index_.empty()) {
            for (std::size_t i = 0; i < used_; ++i)
                if (record_[i].first == key_) return record_[i].second;
        } else if (auto found = index_.find(key_); found != index_.end()) {
            return record_[found->second].second;
        }
        if (used_ == record_.size()) record_.emplace_back();
        auto& [key, value] = record_[used_++];
        key.swap(key_);
        if (used_ > indexFrom) {
            index_.emplace(key, used_ - 1);
        } else if (used_ == indexFrom) {
            for (std::size_t i = 0; i < used_; ++i) index_.emplace(record_[i].first, i);
        }
        return value;
    }

    std::size_t keptBytes_;
    TextRecord record_;  // the first used_ members are the record's
    std::size_t used_ = 0;
    std::string key_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace

TextRecord TextRecords::front(std::size_t keptBytes) const {
    if (count_ == 0) return {};
    Cursor cursor = start_;
    cursor.enterArray();
    cursor.nextElement();
    RecordReader reader(keptBytes);
    TextRecordView first = reader.read(cursor);
    return TextRecord(first.begin(), first.end());
}

Status TextRecords::forEach(const std::function<Status(TextRecordView)>& visit, std::size_t keptBytes) const {
    if (!present_) return {};
    Cursor cursor = start_;
    cursor.enterArray();
    RecordReader reader(keptBytes);
    while (cursor.nextElement()) RETURN_IF_ERROR(visit(reader.read(cursor)));
    return {};
}

}  // namespace tabulon::json
