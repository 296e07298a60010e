#pragma once
// Opened workbooks kept between requests, so that an unchanged workbook is read and parsed once.
// An entry is found by the cleaned path and used only while the file's identity is the one it
// was read with; what the routes compute from it (rows, cells, summaries) is kept beside it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>

#include "cache/charged_lru.hpp"
#include "files/file_identity.hpp"
#include "result.hpp"
#include "workbook/session.hpp"

namespace tabulon {

class WorkbookCache;

// One workbook and its products. Its mutex guards all of it: a session parses parts, compiles
// formats and reads shared strings on first use.
struct CachedWorkbook {
    struct Product {
        std::shared_ptr<const void> value;
        std::size_t bytes = 0;
    };
    std::mutex mutex;
    std::string key;                         // the cleaned path
    std::optional<WorkbookSession> session;  // empty while it opens, and when that failed
    FileIdentity identity;                   // of the file as it was read
    std::unordered_map<std::string, Product> products;
    std::size_t productBytes = 0;
};

// A workbook held for one request, locked until the lease ends; products taken from it stay usable
// after.
class WorkbookLease {
public:
    WorkbookLease(std::shared_ptr<CachedWorkbook> entry, std::unique_lock<std::mutex> lock, WorkbookCache* cache)
        : entry_(std::move(entry)), lock_(std::move(lock)), cache_(cache) {}

    WorkbookSession& session() { return *entry_->session; }
    // Whether the workbook stays in the cache after this request, and its products with it.
    bool kept() const { return cache_ != nullptr; }

    // The product of type T kept under `name` (a part's name, say); null when there is none.
    template <typename T>
    std::shared_ptr<const T> find(std::string_view name) const {
        auto found = entry_->products.find(productKey<T>(name));
        return found == entry_->products.end() ? nullptr : std::static_pointer_cast<const T>(found->second.value);
    }
    // The product of type T kept under `name`, else the one `make()` gives (a Result<T>), kept
    // when the workbook is kept and it leaves the workbook within the budget, charged at
    // `bytesOf(product)`. It stands for the sheet part `part` (may be empty), whose inflated bytes
    // are then let go.
    template <typename T, typename Make, typename Bytes>
    Result<std::shared_ptr<const T>> getOrMake(std::string_view name, std::string_view part, Make make, Bytes bytesOf) {
        if (std::shared_ptr<const T> kept = find<T>(name)) return kept;
        Result<T> made = make();
        RETURN_IF_ERROR(made);
        const std::size_t bytes = bytesOf(*made);
        auto value = std::make_shared<const T>(std::move(made).value());
        if (kept()) store(productKey<T>(name), value, bytes, part);
        return std::shared_ptr<const T>(std::move(value));
    }

private:
    void store(const std::string& key, std::shared_ptr<const void> value, std::size_t bytes, std::string_view part);
    // Products are found by their type and name together, so that a cast back is always right.
    template <typename T>
    static std::string productKey(std::string_view name) {
        return std::string(typeid(T).name()).append(1, '\0').append(name);
    }

    std::shared_ptr<CachedWorkbook> entry_;
    std::unique_lock<std::mutex> lock_;
    WorkbookCache* cache_;  // null when the cache is off
};

class WorkbookCache {
public:
    // Opens the workbook and fills in the identity of the file it read.
    using Opener = std::function<Result<WorkbookSession>(FileIdentity& identity)>;

    // 0 turns the cache off: every open then reads the file for that request alone.
    void setBudget(std::uint64_t bytes);

    // The workbook under the cleaned path, whose stat gave `seen`: the kept one when it was read
    // from a file of that identity, else opened by `open`. Requests that ask at once for a
    // workbook being opened wait for that open instead of repeating it.
    Result<WorkbookLease> open(const std::string& cleaned, const FileIdentity& seen, const Opener& open);
    // Drops the path's entry, after a save of ours replaced the file.
    void forget(const std::string& cleaned);
    std::uint64_t budget() const { return budget_; }

private:
    friend class WorkbookLease;
    // Charges the locked entry for what it holds now, and puts out what goes over the budget.
    void recharge(CachedWorkbook& entry);
    std::optional<WorkbookLease> waitFor(std::shared_ptr<CachedWorkbook> entry, const FileIdentity& seen);
    void dropIfStill(const std::shared_ptr<CachedWorkbook>& entry);

    std::mutex mutex_;  // taken after an entry's mutex, never before waiting for one
    std::uint64_t budget_ = 0;
    std::unordered_map<std::string, std::shared_ptr<CachedWorkbook>> entries_;
    ChargedLru lru_{0};
};

// The process's cache, off until the service sets its budget.
WorkbookCache& workbookCache();

}  // namespace tabulon
