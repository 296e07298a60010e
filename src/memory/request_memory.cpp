#include "memory/request_memory.hpp"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

namespace tabulon::memory {
namespace {

thread_local RequestScope* current = nullptr;
std::atomic<std::uint64_t> shareBytes{0};

Status fitsShare(std::uint64_t bytes, std::string_view what, std::uint64_t held, std::uint64_t shown) {
    const std::uint64_t share = requestShare();
    if (bytes > share || held > share - bytes)
        return makeError(std::string(what) + " " + sizeText(shown ? shown : bytes) +
                         " exceeds the memory allowed for one request");
    return {};
}

}  // namespace

RequestScope::RequestScope() : outer_(current) { current = this; }

RequestScope::~RequestScope() { current = outer_; }

RequestScope* currentRequest() { return current; }

JoinRequest::JoinRequest(RequestScope* request) : outer_(std::exchange(current, request)) {}

JoinRequest::~JoinRequest() { current = outer_; }

void setRequestShare(std::uint64_t bytes) { shareBytes = bytes; }

std::uint64_t requestShare() {
    const std::uint64_t set = shareBytes;
    return std::min(set ? set : std::min(budget() / 4, std::uint64_t{2} << 30), budget());
}

std::uint64_t roomLeftForRequest() {
    if (!current) return budget();
    const std::lock_guard lock(current->mutex_);
    const std::uint64_t share = requestShare();
    return share - std::min(share, current->held_.bytes());
}

Status reserveForRequest(std::uint64_t bytes, std::string_view what, std::uint64_t shownBytes) {
    if (!current) return fitsBudget(bytes, what);
    {
        // What the request holds already never frees while it waits: a sum past the budget fails now.
        const std::lock_guard lock(current->mutex_);
        RETURN_IF_ERROR(fitsBudget(bytes, what, current->held_.bytes()));
        RETURN_IF_ERROR(fitsShare(bytes, what, current->held_.bytes(), shownBytes));
    }
    Result<Reservation> taken = reserve(bytes, what);
    RETURN_IF_ERROR(taken);
    const std::lock_guard lock(current->mutex_);
    current->held_.absorb(std::move(*taken));
    return {};
}

Status GrowthCharge::step(std::uint64_t bytes) {
    // Steps of an eighth of what is held, 1 MiB at least: few calls, and little reserved unused.
    const std::uint64_t target = std::max({bytes, reserved_ + reserved_ / 8, reserved_ + (std::uint64_t{1} << 20)});
    if (Status ahead = reserveForRequest(target - reserved_, what_, shown_ ? shown_ : bytes); !ahead) {
        // The step ahead may not fit where what is built still does.
        if (target == bytes) return ahead;
        RETURN_IF_ERROR(reserveForRequest(bytes - reserved_, what_, shown_ ? shown_ : bytes));
        reserved_ = bytes;
        return {};
    }
    reserved_ = target;
    return {};
}

}  // namespace tabulon::memory
