#pragma once
// The process's memory budget: work reserves what it is about to hold before it allocates it, so
// that large requests at once wait for each other instead of exhausting the machine, and one that
// could never fit fails at once with a clear text.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tabulon::memory {

// Three quarters of the machine's physical memory.
std::uint64_t machineDefaultBudget();
// Set once at start; until then the budget is the machine default.
void setBudget(std::uint64_t bytes);
std::uint64_t budget();
std::uint64_t reservedBytes();

// Bytes counted against the budget until dropped.
class Reservation {
public:
    Reservation() = default;
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&& other) noexcept;
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    ~Reservation() { release(); }

    std::uint64_t bytes() const { return bytes_; }
    // Takes over what `other` holds, so that both are released together.
    void absorb(Reservation&& other);
    void release();

private:
    friend Result<Reservation> reserve(std::uint64_t, std::string_view, std::chrono::milliseconds);
    friend Reservation accountReply(std::uint64_t);
    friend Reservation accountBody(std::uint64_t);
    explicit Reservation(std::uint64_t bytes, bool reply = false) : bytes_(bytes), reply_(reply) {}
    std::uint64_t bytes_ = 0;
    bool reply_ = false;
};

// How long a reservation that fits the budget waits for others to free it.
constexpr std::chrono::milliseconds defaultWait = std::chrono::seconds(30);

// Fails when `bytes`, beside the `held` that the asker keeps while it waits, exceed the whole
// budget, whatever is free.
Status fitsBudget(std::uint64_t bytes, std::string_view what, std::uint64_t held = 0);

// Fails at once when `bytes` exceed the whole budget ("reading 100 GiB exceeds the memory
// budget"), and after `wait` when they never became free; `what` names the work.
Result<Reservation> reserve(std::uint64_t bytes, std::string_view what, std::chrono::milliseconds wait = defaultWait);

// Counts a reply built and waiting to be sent, at once and even past the budget: waiting would
// free nothing, but new reservations wait until it is given back, and also while replies hold more
// than replyLimit(), so that clients that never read cannot take the whole budget.
Reservation accountReply(std::uint64_t bytes);
// Counts a request body as its bytes arrive, at once and even past the budget: the bytes are
// held already, and the event loop that reads them must not wait. New reservations wait for it.
Reservation accountBody(std::uint64_t bytes);
// A quarter of the budget, at most 256 MiB.
std::uint64_t replyLimit();
// Waits until replies hold no more than replyLimit(); fails after `wait`.
Status waitForReplyRoom(std::chrono::milliseconds wait = defaultWait);

// "512 bytes", "15 MiB", "1.5 GiB".
std::string sizeText(std::uint64_t bytes);

}  // namespace tabulon::memory
