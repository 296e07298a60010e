#pragma once
// The connections waiting for their next request or for the next bytes of a body, longest waiting
// first: when descriptors run out, the server closes the one that has waited longest so that a new
// client (a health check) gets in; a stop closes the bodies that have stopped coming.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace tabulon::http {

class IdleConnections {
public:
    // Called with the key the connection entered with, which tells a stale call from a fresh one.
    using Closer = std::function<void(std::uint64_t key)>;
    enum class Waiting { forRequest, forBody };

    // The key to leave with; 0 is never given.
    std::uint64_t enter(Closer close, Waiting waiting = Waiting::forRequest);
    void leave(std::uint64_t key);
    // Closes the connection idle longest; false when none is.
    bool closeOldest();
    // Closes every connection whose body has brought nothing for at least `quiet`.
    void closeBodiesQuietFor(std::chrono::steady_clock::duration quiet);

private:
    struct Entry {
        Closer close;
        Waiting waiting;
        std::chrono::steady_clock::time_point since;
    };

    std::mutex mutex_;
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, Entry> waiting_;
};

// The process's one list, shared by every event loop.
IdleConnections& idleConnections();

}  // namespace tabulon::http
