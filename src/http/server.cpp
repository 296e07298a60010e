#include "http/server.hpp"

#include "http/connection.hpp"
#include "http/duration_text.hpp"
#include "http/idle_connections.hpp"
#include "http/process_log.hpp"
#include "http/stopping.hpp"
#include "memory/budget.hpp"
#include "memory/request_memory.hpp"
#include "metrics/metrics.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace tabulon::http {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

constexpr auto firstAcceptRetry = std::chrono::milliseconds(5);
constexpr auto lastAcceptRetry = std::chrono::seconds(1);

// The system's wording, starting in lower case as the rest of the line does.
std::string reason(const error_code& ec) {
    std::string text = ec.message();
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// A decimal port with an optional sign, as "+80"; service names are not looked up.
Result<unsigned short> parsePort(const std::string& text) {
    std::string_view digits = text;
    const bool negative = digits.starts_with('-');
    if (negative || digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return makeError("lookup tcp/" + text + ": unknown port");
    }
    std::uint64_t value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535) break;
    }
    if (value > 65535 || (negative && value != 0)) return makeError("address " + text + ": invalid port");
    return static_cast<unsigned short>(value);
}

// Both address families on one socket where the system allows it; IPv4 alone otherwise.
Status openListener(tcp::acceptor& acceptor, const std::string& address) {
    const std::size_t colon = address.rfind(':');
    std::string host = colon == std::string::npos ? std::string() : address.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string portText = colon == std::string::npos ? address : address.substr(colon + 1);
    const std::string failure = "listen tcp " + address + ": ";
    Result<unsigned short> port = parsePort(portText);
    if (!port) return makeError("listen tcp: " + port.error());

    error_code ec;
    tcp::endpoint endpoint;
    if (host.empty()) {
        endpoint = tcp::endpoint(tcp::v6(), *port);
        acceptor.open(tcp::v6(), ec);
        if (!ec) acceptor.set_option(net::ip::v6_only(false), ec);
        if (ec) {
            if (acceptor.is_open()) acceptor.close();
            endpoint = tcp::endpoint(tcp::v4(), *port);
            ec.clear();
        }
    } else {
        const auto ip = net::ip::make_address(host, ec);
        if (ec) return makeError(failure + "invalid host " + host);
        endpoint = tcp::endpoint(ip, *port);
    }
    if (!acceptor.is_open()) acceptor.open(endpoint.protocol(), ec);
    if (ec) return makeError(failure + "socket: " + reason(ec));
    acceptor.set_option(net::socket_base::reuse_address(true), ec);
    acceptor.bind(endpoint, ec);
    if (ec) return makeError(failure + "bind: " + reason(ec));
    acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return makeError(failure + "listen: " + reason(ec));
    return {};
}

// Each event loop runs on its own thread; a connection stays on the loop it was accepted onto,
// so its steps never need a lock or a hand-over between threads.
using EventLoops = std::vector<std::unique_ptr<net::io_context>>;

// Accepts connections for ever, spreading them over the loops; a failed accept is logged and
// retried after a growing pause.
class AcceptLoop : public std::enable_shared_from_this<AcceptLoop> {
public:
    AcceptLoop(EventLoops& loops, tcp::acceptor& acceptor, const Engine& engine, net::thread_pool& workers,
               const Settings& settings, Status& failure)
        : loops_(loops), acceptor_(acceptor), engine_(engine), workers_(workers), settings_(settings),
          retryTimer_(acceptor.get_executor()), failure_(failure), spare_(openSpareDescriptor()) {}

    ~AcceptLoop() {
        if (spare_ >= 0) ::close(spare_);
    }
    AcceptLoop(const AcceptLoop&) = delete;
    AcceptLoop& operator=(const AcceptLoop&) = delete;

    // Closes the listening socket; the accept waiting on it ends without counting as a failure.
    void stop() {
        stopped_ = true;
        error_code ignored;
        acceptor_.close(ignored);
    }

    void accept() {
        if (stopped_) return;
        net::io_context& loop = *loops_[nextLoop_++ % loops_.size()];
        acceptor_.async_accept(loop, [self = shared_from_this()](error_code ec, tcp::socket socket) {
            self->onAccept(ec, std::move(socket));
        });
    }

private:
    void onAccept(error_code ec, tcp::socket socket) {
        if (stopped_) return;
        if (!ec) {
            retryDelay_ = std::chrono::nanoseconds(0);
            error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<Connection>(std::move(socket), engine_, workers_, settings_)->start();
            return accept();
        }
        if (ec == net::error::operation_aborted || ec == net::error::bad_descriptor) {
            failure_ = makeError("accept tcp: " + reason(ec));
            for (auto& loop : loops_) loop->stop();
            return;
        }
        if (ec == boost::system::errc::too_many_files_open || ec == boost::system::errc::too_many_files_open_in_system)
            return makeRoom(ec);
        retryDelay_ = retryDelay_.count() == 0 ? firstAcceptRetry
                                               : std::min<std::chrono::nanoseconds>(2 * retryDelay_, lastAcceptRetry);
        logProcess("Accept error: " + reason(ec) + "; retrying in " + formatDuration(retryDelay_));
        retryTimer_.expires_after(retryDelay_);
        retryTimer_.async_wait([self = shared_from_this()](error_code) { self->accept(); });
    }

    static int openSpareDescriptor() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

    // Out of descriptors: the connection idle longest is closed so that the waiting client gets
    // its place; with none idle, the spare descriptor takes the client in just to close it, so
    // that it is not left hanging in the queue.
    void makeRoom(const error_code& ec) {
        const bool closedIdle = idleConnections().closeOldest();
        const auto now = std::chrono::steady_clock::now();
        if (now - lastShortageLog_ >= std::chrono::seconds(1)) {
            lastShortageLog_ = now;
            logProcess("Accept error: " + reason(ec) + "; " +
                       (closedIdle ? "closing the connection idle longest" : "refusing a connection"));
        }
        if (!closedIdle) {
            if (spare_ >= 0) ::close(spare_);
            const int refused = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
            if (refused >= 0) ::close(refused);
            spare_ = openSpareDescriptor();
        }
        // The idle connection closes on its own loop; give it a moment.
        retryTimer_.expires_after(firstAcceptRetry);
        retryTimer_.async_wait([self = shared_from_this()](error_code) { self->accept(); });
    }

    EventLoops& loops_;
    tcp::acceptor& acceptor_;
    const Engine& engine_;
    net::thread_pool& workers_;
    const Settings& settings_;
    net::steady_timer retryTimer_;
    Status& failure_;
    int spare_;
    std::chrono::steady_clock::time_point lastShortageLog_;
    std::size_t nextLoop_ = 0;
    std::chrono::nanoseconds retryDelay_{0};
    bool stopped_ = false;
};

// Waits for SIGTERM or SIGINT, then stops accepting and checks every few milliseconds whether the
// requests in flight have finished; when they have, the event loops stop and serving returns.
class GracefulStop : public std::enable_shared_from_this<GracefulStop> {
public:
    GracefulStop(EventLoops& loops, AcceptLoop& accepting, const StopPolicy& policy)
        : loops_(loops), accepting_(accepting), policy_(policy), signals_(*loops.front(), SIGTERM, SIGINT),
          timer_(*loops.front()) {}

    void arm() {
        signals_.async_wait([self = shared_from_this()](error_code ec, int signal) {
            if (!ec) self->onSignal(signal);
        });
    }

private:
    static constexpr auto pollInterval = std::chrono::milliseconds(10);
    // A body that brought nothing for this long while stopping is not worth waiting for.
    static constexpr auto quietBody = std::chrono::seconds(1);

    void onSignal(int signal) {
        const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        if (stopping()) {
            logProcess("Received " + name + " again while stopping");
            return abandon();
        }
        beginStopping();
        accepting_.stop();
        deadline_ = std::chrono::steady_clock::now() + policy_.drain;
        logProcess("Received " + name + ": no longer accepting connections; waiting up to " +
                   std::to_string(policy_.drain.count()) + "s for " + std::to_string(metrics::requestsInFlight()) +
                   " requests in flight");
        arm();
        poll();
    }

    void poll() {
        idleConnections().closeBodiesQuietFor(quietBody);
        if (metrics::requestsInFlight() <= 0) {
            logProcess("Stopped: every request in flight has finished");
            error_code ignored;
            signals_.cancel(ignored);
            for (auto& loop : loops_) loop->stop();
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline_) {
            logProcess("Drain time of " + std::to_string(policy_.drain.count()) + "s is over");
            return abandon();
        }
        timer_.expires_after(pollInterval);
        timer_.async_wait([self = shared_from_this()](error_code ec) {
            if (!ec) self->poll();
        });
    }

    void abandon() {
        logProcess("Stopped: " + std::to_string(metrics::requestsInFlight()) + " requests in flight abandoned");
        policy_.abandon();
        std::_Exit(0);
    }

    EventLoops& loops_;
    AcceptLoop& accepting_;
    const StopPolicy& policy_;
    net::signal_set signals_;
    net::steady_timer timer_;
    std::chrono::steady_clock::time_point deadline_;
};

// Nothing of ours throws, but a library may (allocation failure): the connection whose handler
// threw is dropped and the thread goes on serving the others.
void serve(net::io_context& loop) {
    while (true) {
        try {
            loop.run();
            return;
        } catch (const std::exception& e) {
            logProcess(std::string("Connection dropped after a fault: ") + e.what());
        }
    }
}

unsigned eventLoopCount() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u); }
// More workers than cores: a request that waits (for memory, for a lock, for its turn at a key
// derivation) or takes long must not leave small requests queued behind it.
unsigned workerThreadCount() { return 4 * std::max(std::thread::hardware_concurrency(), 4u); }

// Idle keep-alive connections cost a descriptor each; the soft limit is often far below what the
// system allows.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// "[::]:8080" or "127.0.0.1:8080".
std::string endpointText(const tcp::endpoint& endpoint) {
    const std::string host = endpoint.address().to_string();
    const std::string port = std::to_string(endpoint.port());
    return endpoint.address().is_v6() ? "[" + host + "]:" + port : host + ":" + port;
}

}  // namespace

Status Server::listenAndServe(const std::string& address, const std::function<void(const std::string&)>& onBound) {
    raiseDescriptorLimit();
    memory::setBudget(settings_.memoryBudgetBytes.value_or(memory::machineDefaultBudget()));
    memory::setRequestShare(settings_.requestMemoryBytes.value_or(0));
    EventLoops loops;
    for (unsigned i = 0; i < eventLoopCount(); ++i) loops.push_back(std::make_unique<net::io_context>(1));
    tcp::acceptor acceptor(*loops.front());
    RETURN_IF_ERROR(openListener(acceptor, address));
    if (onBound) {
        error_code ec;
        const tcp::endpoint bound = acceptor.local_endpoint(ec);
        onBound(ec ? address : endpointText(bound));
    }

    net::thread_pool workers(workerThreadCount());
    Status failure;
    const auto accepting = std::make_shared<AcceptLoop>(loops, acceptor, engine_, workers, settings_, failure);
    accepting->accept();
    std::make_shared<GracefulStop>(loops, *accepting, stop_)->arm();
    // Idle loops wait for connections rather than return.
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < loops.size(); ++i) {
        keepRunning.push_back(net::make_work_guard(*loops[i]));
        threads.emplace_back([&loop = *loops[i]] { serve(loop); });
    }
    serve(*loops.front());
    for (auto& thread : threads) thread.join();
    workers.join();
    return failure;
}

}  // namespace tabulon::http
