/*
 * Keeps one process-wide count of bytes in use, under a mutex, and makes new work wait on a
 * condition variable until there is room. reserve() checks and waits before it counts, while
 * accountReply() and accountBody() count at once, so the total can pass the budget. Each hands out
 * a Reservation, whose release goes through giveBack() and wakes the waiters.
 */
#include "memory/budget.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace tabulon::memory {
namespace {

struct Ledger {
    std::mutex mutex;
    std::condition_variable freed;
    std::uint64_t reserved = 0;
    std::uint64_t replies = 0;  // of reserved
};

Ledger& ledger() {
    static Ledger instance;
    return instance;
}

// Zero means not set, and budget() then asks for the machine default. It is atomic so that it can
// be read without the ledger's mutex.
std::atomic<std::uint64_t> budgetBytes{0};

void giveBack(std::uint64_t bytes, bool reply) {
    if (bytes == 0) return;
    Ledger& l = ledger();
    {
        const std::lock_guard lock(l.mutex);
        l.reserved -= bytes;
        if (reply) l.replies -= bytes;
    }
    // Wakes all waiters because they wait for different things, some for a number of bytes and
    // some for replies to drain. The lock is dropped first, so they do not wake only to block on
    // it.
    l.freed.notify_all();
}

}  // namespace

std::uint64_t machineDefaultBudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return std::uint64_t{1} << 30;
    // Dividing before multiplying keeps the product from overflowing. When the system does not
    // tell its memory, the budget is 1 GiB.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4 * 3;
}

void setBudget(std::uint64_t bytes) {
    budgetBytes = bytes;
    ledger().freed.notify_all();
}

std::uint64_t budget() {
    const std::uint64_t set = budgetBytes;
    return set ? set : machineDefaultBudget();
}

std::uint64_t reservedBytes() {
    const std::lock_guard lock(ledger().mutex);
    return ledger().reserved;
}

std::uint64_t replyLimit() { return std::min(budget() / 4, std::uint64_t{256} << 20); }

// The source is left with zero bytes, so its destructor gives nothing back and the bytes are
// counted once.
Reservation::Reservation(Reservation&& other) noexcept : bytes_(std::exchange(other.bytes_, 0)), reply_(other.reply_) {}

Reservation& Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        release();
        bytes_ = std::exchange(other.bytes_, 0);
        reply_ = other.reply_;
    }
    return *this;
}

// Only the bytes move, not the reply flag, so both sides must be of the same kind for release to
// lower the right counts.
void Reservation::absorb(Reservation&& other) { bytes_ += std::exchange(other.bytes_, 0); }

void Reservation::release() { giveBack(std::exchange(bytes_, 0), reply_); }

Status fitsBudget(std::uint64_t bytes, std::string_view what, std::uint64_t held) {
    // The first test also guards the subtraction, which would wrap if bytes were larger than the
    // budget.
    if (bytes > budget() || held > budget() - bytes)
        return makeError(std::string(what) + " " + sizeText(bytes) + " exceeds the memory budget");
    return {};
}

Result<Reservation> reserve(std::uint64_t bytes, std::string_view what, std::chrono::milliseconds wait) {
    RETURN_IF_ERROR(fitsBudget(bytes, what));
    const std::uint64_t limit = budget();
    const std::uint64_t replies = replyLimit();
    Ledger& l = ledger();
    std::unique_lock lock(l.mutex);
    // reserved can stand above the limit after accountReply() or accountBody(), so that is tested
    // before subtracting.
    const bool fits = l.freed.wait_for(
        lock, wait, [&] { return l.reserved <= limit && bytes <= limit - l.reserved && l.replies <= replies; });
    if (!fits) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
        return makeError(std::string(what) + " " + sizeText(bytes) + " exceeds the memory budget left free after " +
                         std::to_string(seconds) + " s");
    }
    // Still under the lock that the wait returned with, so no other thread can take the room
    // between check and count.
    l.reserved += bytes;
    return Reservation(bytes);
}

Status waitForReplyRoom(std::chrono::milliseconds wait) {
    const std::uint64_t limit = replyLimit();
    Ledger& l = ledger();
    std::unique_lock lock(l.mutex);
    if (l.freed.wait_for(lock, wait, [&] { return l.replies <= limit; })) return {};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    return makeError("replies waiting to be sent exceed their share of the memory budget after " +
                     std::to_string(seconds) + " s");
}

Reservation accountReply(std::uint64_t bytes) {
    const std::lock_guard lock(ledger().mutex);
    ledger().reserved += bytes;
    ledger().replies += bytes;
    return Reservation(bytes, true);
}

Reservation accountBody(std::uint64_t bytes) {
    const std::lock_guard lock(ledger().mutex);
    ledger().reserved += bytes;
    return Reservation(bytes);
}

std::string sizeText(std::uint64_t bytes) {
    constexpr std::array<const char*, 5> units = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Stops at the last unit, so huge sizes stay in TiB. 1610612736 bytes are divided three times
    // and give 1.5 GiB.
    while (value >= 1024 && unit + 1 < units.size()) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    value = std::round(value * 10) / 10;
    const bool whole = value == std::floor(value);
    std::snprintf(text, sizeof text, whole ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace tabulon::memory
