#pragma once
// The JSON value model that handlers build replies from.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tabulon::json {

// A date-time in its own zone: local calendar fields plus the zone's offset from UTC.
struct DateTime {
    int year = 1;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int nanosecond = 0;
    int offsetSeconds = 0;
};

// Encoded text kept elsewhere (rows a cache holds), alive as long as its owner.
struct KeptText {
    std::shared_ptr<const void> owner;
    std::string_view text;
};

// JSON text that is already encoded, written as it stands: `text`, or `kept` when it has an owner.
// Either may hold marks of empty runs (json/empty_runs.hpp), which add `expandsBy` bytes when
// expanded.
struct RawJson {
    std::string text;
    KeptText kept{};
    std::size_t expandsBy = 0;
};

class Value;
using Array = std::vector<Value>;
// std::map over std::string orders keys by their bytes, which is the wire order.
using Object = std::map<std::string, Value>;

class Value {
public:
    using Storage =
        std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object, DateTime, RawJson>;

    Value() : storage_(nullptr) {}
    Value(std::nullptr_t) : storage_(nullptr) {}
    Value(bool b) : storage_(b) {}
    template <typename I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    Value(I i) : storage_(static_cast<std::int64_t>(i)) {}
    Value(double d) : storage_(d) {}
    Value(std::string s) : storage_(std::move(s)) {}
    Value(const char* s) : storage_(std::string(s)) {}
    Value(std::string_view s) : storage_(std::string(s)) {}
    Value(Array a) : storage_(std::move(a)) {}
    Value(Object o) : storage_(std::move(o)) {}
    Value(DateTime t) : storage_(t) {}
    Value(RawJson r) : storage_(std::move(r)) {}

    const Storage& storage() const { return storage_; }
    Storage& storage() { return storage_; }

    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(storage_);
    }
    template <typename T>
    const T& as() const {
        return std::get<T>(storage_);
    }
    template <typename T>
    T& as() {
        return std::get<T>(storage_);
    }

private:
    Storage storage_;
};

}  // namespace tabulon::json
