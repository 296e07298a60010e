#include "http/idle_connections.hpp"

#include <utility>

namespace tabulon::http {

std::uint64_t IdleConnections::enter(Closer close) {
    const std::lock_guard lock(mutex_);
    const std::uint64_t key = next_++;
    waiting_.emplace(key, std::move(close));
    return key;
}

void IdleConnections::leave(std::uint64_t key) {
    if (key == 0) return;
    const std::lock_guard lock(mutex_);
    waiting_.erase(key);
}

bool IdleConnections::closeOldest() {
    Closer close;
    std::uint64_t key = 0;
    {
        const std::lock_guard lock(mutex_);
        if (waiting_.empty()) return false;
        key = waiting_.begin()->first;
        close = std::move(waiting_.begin()->second);
        waiting_.erase(waiting_.begin());
    }
    // Outside the lock: the connection may end here and leave the list itself.
    close(key);
    return true;
}

IdleConnections& idleConnections() {
    static IdleConnections instance;
    return instance;
}

}  // namespace tabulon::http
