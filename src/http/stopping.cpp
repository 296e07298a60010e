/*
 * Keeps one atomic flag for all threads: beginStopping sets it, and nothing clears it.
 */
#include "http/stopping.hpp"

#include <atomic>

namespace tabulon::http {
namespace {

std::atomic<bool> flag{false};

}  // namespace

bool stopping() { return flag.load(std::memory_order_relaxed); }
void beginStopping() { flag.store(true, std::memory_order_relaxed); }

}  // namespace tabulon::http
