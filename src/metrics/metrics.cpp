/*
 * Keeps process-wide counters of requests, bytes, saves, lock waits and cache lookups, and writes
 * them out as Prometheus text. A route gets its slot number from routeSlot, under a mutex;
 * recordRequest then indexes the route array with that number and adds with relaxed atomics.
 * exposition reads the same counters while other threads go on adding, so the figures in one reply
 * may be a few updates apart. The release store of the route count pairs with the acquire load in
 * exposition, which is what lets it read route names without the mutex.
 */
#include "metrics/metrics.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#ifndef TABULON_VERSION
#error "TABULON_VERSION comes from the build"
#endif

namespace tabulon::metrics {
namespace {

using Counter = std::atomic<std::uint64_t>;

// Upper bounds of the latency buckets in seconds, as written in the "le" label.
constexpr std::array<std::string_view, 14> bucketBounds = {
    "0.0005", "0.001", "0.0025", "0.005", "0.01", "0.025", "0.05", "0.1", "0.25", "0.5", "1", "2.5", "10", "60"};
// Must stay parallel to bucketBounds and ascending: recordRequest stops at the first bound the
// latency does not exceed, and requestFamilies labels that same index from bucketBounds.
constexpr std::array<std::int64_t, 14> bucketNanoseconds = {
    500'000,     1'000'000,   2'500'000,   5'000'000,     10'000'000,    25'000'000,     50'000'000,
    100'000'000, 250'000'000, 500'000'000, 1'000'000'000, 2'500'000'000, 10'000'000'000, 60'000'000'000};

// Codes index the array directly, so 0 to 599 have a counter; recordRequest leaves any other code
// out of this count.
constexpr std::size_t statusCodes = 600;
constexpr std::size_t routeSlots = 32;  // the last one takes what matches no route

// One cache line each, so that requests on different routes never contend.
struct alignas(64) Route {
    // The names are written before the slot is published and not changed afterwards, because
    // readers take no lock.
    std::string method;
    std::string path;
    std::array<Counter, statusCodes> byStatus{};
    std::array<Counter, bucketBounds.size() + 1> buckets{};  // not cumulative; the last is +Inf
    Counter nanoseconds{0};
};

// Same order as Store::locks, where recordLockWait uses 0 for the process lock and 1 for the file
// lock.
constexpr std::array<std::string_view, 2> lockLabels = {"lock=\"process\"", "lock=\"file\""};

struct LockCounters {
    Counter waits{0};
    Counter nanoseconds{0};
};

// Each aligned member starts a cache line, so adding to received does not slow adding to sent.
// saves and savedBytes may share a line, as recordSave updates both.
struct Store {
    std::mutex registering;
    std::atomic<std::size_t> routes{0};
    std::array<Route, routeSlots> route;
    alignas(64) Counter received{0};
    alignas(64) Counter sent{0};
    alignas(64) std::atomic<long> inFlight{0};
    alignas(64) Counter saves{0};
    Counter savedBytes{0};
    std::array<LockCounters, 2> locks;
    Counter cacheHits{0};
    Counter cacheMisses{0};
};

// Built on first use, by one thread while others wait.
Store& store() {
    static Store instance;
    return instance;
}

// Relaxed order is enough because no counter tells a reader that other data is ready. The route
// count does, and so uses release and acquire.
void add(Counter& counter, std::uint64_t n) { counter.fetch_add(n, std::memory_order_relaxed); }
std::uint64_t read(const Counter& counter) { return counter.load(std::memory_order_relaxed); }

void family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// Label values here are route paths and fixed words: nothing that needs escaping.
void sample(std::string& out, std::string_view name, std::string_view labels, std::uint64_t value) {
    out.append(name);
    if (!labels.empty()) out.append("{").append(labels).append("}");
    out.append(" ").append(std::to_string(value)).append("\n");
}

// Prints 1500000 nanoseconds as 0.001500000. The largest 64-bit count needs 21 characters, well
// within the buffer.
void seconds(std::string& out, std::string_view name, std::string_view labels, std::uint64_t nanoseconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%.9f", static_cast<double>(nanoseconds) / 1e9);
    out.append(name);
    if (!labels.empty()) out.append("{").append(labels).append("}");
    out.append(" ").append(text).append("\n");
}

std::string routeLabels(const Route& r) { return "method=\"" + r.method + "\",route=\"" + r.path + "\""; }

void requestFamilies(std::string& out, const std::vector<std::size_t>& slots) {
    const Store& s = store();
    family(out, "tabulon_http_requests_total", "counter", "Requests answered, by route and status code.");
    for (std::size_t i : slots) {
        const std::string labels = routeLabels(s.route[i]);
        for (std::size_t code = 0; code < statusCodes; ++code) {
            // Codes not seen yet write no line; otherwise each route would bring 600 of them.
            if (const std::uint64_t n = read(s.route[i].byStatus[code]))
                sample(out, "tabulon_http_requests_total", labels + ",code=\"" + std::to_string(code) + "\"", n);
        }
    }
    family(out, "tabulon_http_request_duration_seconds", "histogram", "Time from request to reply, by route.");
    for (std::size_t i : slots) {
        const Route& r = s.route[i];
        const std::string labels = routeLabels(r);
        // The format wants each bucket to include the smaller ones, so stored counts 2, 1, 0 are
        // written as 2, 3, 3.
        std::uint64_t cumulative = 0;
        for (std::size_t b = 0; b <= bucketBounds.size(); ++b) {
            cumulative += read(r.buckets[b]);
            const std::string_view bound = b < bucketBounds.size() ? bucketBounds[b] : "+Inf";
            sample(out, "tabulon_http_request_duration_seconds_bucket", labels + ",le=\"" + std::string(bound) + "\"",
                   cumulative);
        }
        seconds(out, "tabulon_http_request_duration_seconds_sum", labels, read(r.nanoseconds));
        // Taken from the running sum rather than a counter of its own, so it equals the +Inf
        // bucket even when requests are recorded during the loop.
        sample(out, "tabulon_http_request_duration_seconds_count", labels, cumulative);
    }
}

}  // namespace

// Registering the same method and path again returns the slot it already has.
RouteSlot routeSlot(std::string_view method, std::string_view path) {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.registering);
    const std::size_t n = s.routes.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < n; ++i) {
        if (s.route[i].method == method && s.route[i].path == path) return i;
    }
    // The last slot is kept for unmatched requests, so 31 routes fit; further ones are counted
    // there too.
    if (n == routeSlots - 1) return unmatchedSlot();
    s.route[n].method = method;
    s.route[n].path = path;
    // Must follow the two name writes: a reader that sees the new count then also sees the names.
    s.routes.store(n + 1, std::memory_order_release);
    return n;
}

RouteSlot unmatchedSlot() {
    Store& s = store();
    // The initializer of a local static runs once, so the names are in place before any caller
    // gets the slot number, and later calls do not write them again.
    static const bool named = [&s] {
        s.route[routeSlots - 1].method = "other";
        s.route[routeSlots - 1].path = "unmatched";
        return true;
    }();
    (void)named;
    return routeSlots - 1;
}

// The slot must come from routeSlot or unmatchedSlot; it is not checked here.
void recordRequest(RouteSlot slot, int status, std::chrono::nanoseconds latency) {
    Route& r = store().route[slot];
    if (status >= 0 && static_cast<std::size_t>(status) < statusCodes) add(r.byStatus[status], 1);
    // A latency equal to a bound belongs to that bound's bucket. 3 ms passes 0.5, 1 and 2.5 ms and
    // stops at index 3, labelled 0.005; above 60 s the index ends at 14, the +Inf bucket.
    std::size_t b = 0;
    while (b < bucketBounds.size() && latency.count() > bucketNanoseconds[b]) ++b;
    add(r.buckets[b], 1);
    add(r.nanoseconds, static_cast<std::uint64_t>(latency.count()));
}

void addReceivedBytes(std::size_t bytes) { add(store().received, bytes); }
void addSentBytes(std::size_t bytes) { add(store().sent, bytes); }

InFlight::InFlight() { store().inFlight.fetch_add(1, std::memory_order_relaxed); }
InFlight::~InFlight() { store().inFlight.fetch_sub(1, std::memory_order_relaxed); }
long requestsInFlight() { return store().inFlight.load(std::memory_order_relaxed); }

void recordSave(std::size_t bytes) {
    add(store().saves, 1);
    add(store().savedBytes, bytes);
}

void recordLockWait(LockKind kind, std::chrono::nanoseconds waited) {
    LockCounters& c = store().locks[kind == LockKind::process ? 0 : 1];
    add(c.waits, 1);
    add(c.nanoseconds, static_cast<std::uint64_t>(waited.count()));
}

void recordCacheLookup(bool hit) { add(hit ? store().cacheHits : store().cacheMisses, 1); }

std::string exposition() {
    const Store& s = store();
    std::vector<std::size_t> slots(s.routes.load(std::memory_order_acquire));
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = i;
    // Not a duplicate: routeSlot stops before the last slot, so the registered ones end at 30 at
    // most.
    slots.push_back(unmatchedSlot());

    std::string out;
    out.reserve(16384);
    family(out, "tabulon_build_info", "gauge", "The running build; its version is the label.");
    sample(out, "tabulon_build_info", "version=\"" TABULON_VERSION "\"", 1);
    requestFamilies(out, slots);
    family(out, "tabulon_http_requests_in_flight", "gauge", "Requests received and not yet answered.");
    // Clamped at zero because a negative count cast to unsigned would print as a huge number.
    sample(out, "tabulon_http_requests_in_flight", "",
           static_cast<std::uint64_t>(std::max(0L, s.inFlight.load(std::memory_order_relaxed))));
    // Holds references, as atomics cannot be copied; each value is read when its line is written.
    const struct {
        std::string_view name;
        std::string_view help;
        const Counter& value;
    } counters[] = {
        {"tabulon_http_received_bytes_total", "Bytes of requests read from clients.", s.received},
        {"tabulon_http_sent_bytes_total", "Bytes of replies written to clients.", s.sent},
        {"tabulon_workbook_cache_hits_total", "Workbook opens served from the cache.", s.cacheHits},
        {"tabulon_workbook_cache_misses_total", "Workbook opens that read the file.", s.cacheMisses},
        {"tabulon_workbook_saves_total", "Workbooks saved.", s.saves},
        {"tabulon_workbook_saved_bytes_total", "Bytes of the workbooks saved.", s.savedBytes},
    };
    for (const auto& c : counters) {
        family(out, c.name, "counter", c.help);
        sample(out, c.name, "", read(c.value));
    }
    family(out, "tabulon_workbook_lock_waits_total", "counter",
           "Changes that waited for another's lock on their workbook: of this process, or of the file (any process).");
    for (std::size_t k = 0; k < s.locks.size(); ++k)
        sample(out, "tabulon_workbook_lock_waits_total", lockLabels[k], read(s.locks[k].waits));
    family(out, "tabulon_workbook_lock_wait_seconds_total", "counter", "Time spent waiting for workbook locks.");
    for (std::size_t k = 0; k < s.locks.size(); ++k)
        seconds(out, "tabulon_workbook_lock_wait_seconds_total", lockLabels[k], read(s.locks[k].nanoseconds));
    return out;
}

}  // namespace tabulon::metrics
