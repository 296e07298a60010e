#include "memory/request_memory.hpp"

#include <utility>

namespace tabulon::memory {
namespace {

thread_local RequestScope* current = nullptr;

}  // namespace

RequestScope::RequestScope() : outer_(current) { current = this; }

RequestScope::~RequestScope() { current = outer_; }

RequestScope* currentRequest() { return current; }

JoinRequest::JoinRequest(RequestScope* request) : outer_(std::exchange(current, request)) {}

JoinRequest::~JoinRequest() { current = outer_; }

Status reserveForRequest(std::uint64_t bytes, std::string_view what) {
    if (!current) return fitsBudget(bytes, what);
    {
        // What the request holds already never frees while it waits: a sum past the budget fails now.
        const std::lock_guard lock(current->mutex_);
        RETURN_IF_ERROR(fitsBudget(bytes, what, current->held_.bytes()));
    }
    Result<Reservation> taken = reserve(bytes, what);
    RETURN_IF_ERROR(taken);
    const std::lock_guard lock(current->mutex_);
    current->held_.absorb(std::move(*taken));
    return {};
}

}  // namespace tabulon::memory
