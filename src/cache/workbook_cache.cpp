#include "cache/workbook_cache.hpp"

#include <vector>

#include "metrics/metrics.hpp"

namespace tabulon {

void WorkbookLease::store(const std::string& key, std::shared_ptr<const void> value, std::size_t bytes,
                          std::string_view part) {
    WorkbookSession& workbook = session();
    // The shared strings read their texts where their part's XML stands, so that part stays.
    if (!part.empty() && !workbook.package().samePart(part, workbook.sharedStringsPart()))
        workbook.package().releasePart(part);
    // A product that would take the workbook over the whole budget serves this request only, so
    // that the workbook and its other products stay.
    if (workbook.memoryBytes() + entry_->productBytes + bytes <= cache_->budget()) {
        CachedWorkbook::Product& slot = entry_->products[key];
        entry_->productBytes = entry_->productBytes - slot.bytes + bytes;
        slot = {std::move(value), bytes};
    }
    cache_->recharge(*entry_);
}

void WorkbookCache::setBudget(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    budget_ = bytes;
    entries_.clear();
    lru_ = ChargedLru(bytes);
}

Result<WorkbookLease> WorkbookCache::open(const std::string& cleaned, const FileIdentity& seen, const Opener& open) {
    std::unique_lock map(mutex_);
    if (budget_ == 0) {
        map.unlock();
        auto entry = std::make_shared<CachedWorkbook>();
        Result<WorkbookSession> session = open(entry->identity);
        RETURN_IF_ERROR(session);
        entry->session.emplace(std::move(session).value());
        std::unique_lock lock(entry->mutex);
        return WorkbookLease(std::move(entry), std::move(lock), nullptr);
    }
    // An entry found stale is put out and looked for once more; past that, this request opens
    // its own, for a file that keeps changing under the readers.
    for (int look = 0; look < 2; ++look) {
        auto found = entries_.find(cleaned);
        if (found == entries_.end()) break;
        std::shared_ptr<CachedWorkbook> entry = found->second;
        map.unlock();
        if (std::optional<WorkbookLease> lease = waitFor(entry, seen)) return std::move(*lease);
        map.lock();
    }
    auto entry = std::make_shared<CachedWorkbook>();
    entry->key = cleaned;
    // Locked before anyone else can find it, so that they wait for the open. Nobody holds a fresh
    // entry's lock, so it is taken without waiting: the map's lock is never held waiting for an
    // entry's, which others hold while they take the map's.
    std::unique_lock lock(entry->mutex, std::try_to_lock);
    entries_.insert_or_assign(cleaned, entry);
    lru_.touch(cleaned);
    map.unlock();
    metrics::recordCacheLookup(false);

    Result<WorkbookSession> session = open(entry->identity);
    if (!session) {
        dropIfStill(entry);
        return makeError(session.error());
    }
    entry->session.emplace(std::move(session).value());
    recharge(*entry);
    return WorkbookLease(std::move(entry), std::move(lock), this);
}

std::optional<WorkbookLease> WorkbookCache::waitFor(std::shared_ptr<CachedWorkbook> entry, const FileIdentity& seen) {
    std::unique_lock lock(entry->mutex);
    if (!entry->session || entry->identity != seen) {
        dropIfStill(entry);
        return std::nullopt;
    }
    metrics::recordCacheLookup(true);
    {
        std::lock_guard map(mutex_);
        if (lru_.holds(entry->key)) lru_.touch(entry->key);
    }
    return WorkbookLease(std::move(entry), std::move(lock), this);
}

void WorkbookCache::dropIfStill(const std::shared_ptr<CachedWorkbook>& entry) {
    std::lock_guard map(mutex_);
    auto found = entries_.find(entry->key);
    if (found == entries_.end() || found->second != entry) return;
    entries_.erase(found);
    lru_.remove(entry->key);
}

void WorkbookCache::forget(const std::string& cleaned) {
    std::shared_ptr<CachedWorkbook> gone;  // freed after the map's lock is let go
    std::lock_guard map(mutex_);
    auto found = entries_.find(cleaned);
    if (found == entries_.end()) return;
    gone = std::move(found->second);
    entries_.erase(found);
    lru_.remove(cleaned);
}

void WorkbookCache::recharge(CachedWorkbook& entry) {
    const std::size_t bytes = entry.session->memoryBytes() + entry.productBytes;
    std::vector<std::shared_ptr<CachedWorkbook>> gone;  // freed after the map's lock is let go
    std::lock_guard map(mutex_);
    auto found = entries_.find(entry.key);
    if (found == entries_.end() || found->second.get() != &entry) return;
    for (const std::string& key : lru_.charge(entry.key, bytes)) {
        auto put = entries_.find(key);
        gone.push_back(std::move(put->second));
        entries_.erase(put);
    }
}

WorkbookCache& workbookCache() {
    static WorkbookCache cache;
    return cache;
}

}  // namespace tabulon
