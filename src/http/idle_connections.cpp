/*
 * Keeps a closer for each waiting connection and calls it when that connection has to go. Keys
 * rise under the lock and the map is ordered by key, so its first entry has waited longest. Both
 * closing methods take the entry out under the lock and call the closer after releasing it, so an
 * entry is closed at most once.
 */
#include "http/idle_connections.hpp"

#include <utility>
#include <vector>

namespace tabulon::http {

std::uint64_t IdleConnections::enter(Closer close, Waiting waiting) {
    const std::lock_guard lock(mutex_);
    const std::uint64_t key = next_++;
    waiting_.emplace(key, Entry{std::move(close), waiting, std::chrono::steady_clock::now()});
    return key;
}

void IdleConnections::leave(std::uint64_t key) {
    // Lets a connection that is not listed call this without taking the lock.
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
        close = std::move(waiting_.begin()->second.close);
        waiting_.erase(waiting_.begin());
    }
    // Outside the lock: the connection may end here and leave the list itself.
    close(key);
    return true;
}

void IdleConnections::closeBodiesQuietFor(std::chrono::steady_clock::duration quiet) {
    // With a quiet time of 5 s, an entry made 5 s ago or earlier is due.
    const auto before = std::chrono::steady_clock::now() - quiet;
    std::vector<std::pair<std::uint64_t, Closer>> due;
    {
        const std::lock_guard lock(mutex_);
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (it->second.waiting == Waiting::forBody && it->second.since <= before) {
                due.emplace_back(it->first, std::move(it->second.close));
                it = waiting_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Called after the lock is released, since a closer that calls leave() would otherwise block
    // on the same mutex.
    for (auto& [key, close] : due) close(key);
}

IdleConnections& idleConnections() {
    // Built on first use; C++ makes this initialization safe when several threads arrive at once.
    static IdleConnections instance;
    return instance;
}

}  // namespace tabulon::http
