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
    friend Status reserveForRequest(std::uint64_t, std::string_view);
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

// Reserves `bytes` until the thread's request ends. Outside a request (tools, tests) nothing is
// held, but what exceeds the whole budget still fails.
Status reserveForRequest(std::uint64_t bytes, std::string_view what);

}  // namespace tabulon::memory
