#pragma once
// The connections waiting for their next request, oldest first: when descriptors run out, the
// server closes the one that has waited longest so that a new client (a health check) gets in.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace tabulon::http {

class IdleConnections {
public:
    // Called with the key the connection entered with, which tells a stale call from a fresh one.
    using Closer = std::function<void(std::uint64_t key)>;

    // The key to leave with; 0 is never given.
    std::uint64_t enter(Closer close);
    void leave(std::uint64_t key);
    // Closes the connection idle longest; false when none is.
    bool closeOldest();

private:
    std::mutex mutex_;
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, Closer> waiting_;
};

// The process's one list, shared by every event loop.
IdleConnections& idleConnections();

}  // namespace tabulon::http
