#pragma once
// Counters of the service's work, read by GET /metrics in the Prometheus text format. Every
// update is a relaxed atomic step: no lock is ever taken on a request's way through.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace tabulon::metrics {

// A route's slot, fixed when the route table is built; requests that match no route share one.
using RouteSlot = std::size_t;
RouteSlot routeSlot(std::string_view method, std::string_view path);
RouteSlot unmatchedSlot();

void recordRequest(RouteSlot slot, int status, std::chrono::nanoseconds latency);
void addReceivedBytes(std::size_t bytes);
void addSentBytes(std::size_t bytes);

// Counts a request from its header's arrival until its reply is sent or the connection lost.
class InFlight {
public:
    InFlight();
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    ~InFlight();
};
long requestsInFlight();

void recordSave(std::size_t bytes);
enum class LockKind { process, file };
void recordLockWait(LockKind kind, std::chrono::nanoseconds waited);
void recordCacheLookup(bool hit);

// Every family, HELP and TYPE lines included.
std::string exposition();

}  // namespace tabulon::metrics
