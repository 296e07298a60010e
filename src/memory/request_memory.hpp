#pragma once
// The reservations of the request a thread serves: deep code reserves with one call, and the
// request's scope releases everything together when the request is answered.
#include <cstdint>
#include <mutex>
#include <string_view>

#include "memory/budget.hpp"
#include "result.hpp"

namespace tabulon::memory {

class RequestScope {
public:
    RequestScope();
    ~RequestScope();
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

private:
    friend Status reserveForRequest(std::uint64_t, std::string_view, std::uint64_t);
    friend std::uint64_t roomLeftForRequest();
    std::mutex mutex_;  // helper threads that joined the request reserve too
    Reservation held_;
    RequestScope* outer_;
};

// The request the calling thread serves, or null.
RequestScope* currentRequest();

// A helper thread's work for a request, reserved as the request's own.
class JoinRequest {
public:
    explicit JoinRequest(RequestScope* request);
    ~JoinRequest();
    JoinRequest(const JoinRequest&) = delete;
    JoinRequest& operator=(const JoinRequest&) = delete;

private:
    RequestScope* outer_;
};

// The most one request may hold: set once at start (0 for the default), a quarter of the budget
// and at most 2 GiB by default, never more than the budget.
void setRequestShare(std::uint64_t bytes);
std::uint64_t requestShare();

// What the calling thread's request may still reserve within its share (the budget outside one).
std::uint64_t roomLeftForRequest();

// Reserves `bytes` until the thread's request ends. Outside a request (tools, tests) nothing is
// held, but what exceeds the whole budget still fails. Within one, what would take the request
// past its share fails at once ("inflating 3 GiB exceeds the memory allowed for one request").
// `shownBytes`, when given, is what a failure's text names in place of `bytes` (all that has grown).
Status reserveForRequest(std::uint64_t bytes, std::string_view what, std::uint64_t shownBytes = 0);

// Reserves for something a request builds while it grows, a step ahead of it, so that the builder
// calls in once per step rather than once per byte. A copy starts with nothing reserved.
class GrowthCharge {
public:
    // `alreadyReserved` bytes of it were reserved by whoever made its first room. A failure names
    // the size it has grown to, or `shownBytes` when given (the size a part claims).
    explicit GrowthCharge(std::string_view what, std::uint64_t alreadyReserved = 0, std::uint64_t shownBytes = 0)
        : what_(what), reserved_(alreadyReserved), shown_(shownBytes) {}
    GrowthCharge(const GrowthCharge& other) : what_(other.what_), shown_(other.shown_) {}
    GrowthCharge& operator=(const GrowthCharge& other) {
        what_ = other.what_;
        reserved_ = 0;
        shown_ = other.shown_;
        return *this;
    }

    // Fails when the product, now `bytes` in all, no longer fits.
    Status to(std::uint64_t bytes) { return bytes <= reserved_ ? Status() : step(bytes); }

private:
    Status step(std::uint64_t bytes);
    std::string_view what_;
    std::uint64_t reserved_ = 0;
    std::uint64_t shown_ = 0;
};

}  // namespace tabulon::memory
