#include "http/connection.hpp"

#include "http/idle_connections.hpp"
#include "http/request_id.hpp"
#include "http/request_target.hpp"
#include "http/response.hpp"
#include "http/stopping.hpp"
#include "memory/request_memory.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/range/iterator_range.hpp>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <limits>
#include <utility>
#include <vector>

namespace tabulon::http {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;

// The request line and headers together; bodies have no limit unless one is set.
constexpr std::uint32_t headerLimit = (1u << 20) + 4096;
// A closing connection keeps reading this long, so that unread request bytes do not turn
// the reply into a reset on the client's side.
constexpr auto lingerTime = std::chrono::milliseconds(500);

// Workbook work yields the processors to the event loops, so that a quick request such as health
// is answered at once while heavy reads keep every core busy. Threads a handler starts inherit it.
void yieldToEventLoops() {
    constexpr int workerNiceness = 10;
    thread_local bool lowered = false;
    if (lowered) return;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), workerNiceness);
    lowered = true;
}

const std::string& httpDate() {
    thread_local std::time_t cachedSecond = -1;
    thread_local std::string cached;
    const std::time_t now = std::time(nullptr);
    if (now != cachedSecond) {
        std::tm utc{};
        gmtime_r(&now, &utc);
        char text[40];
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
        cached = text;
        cachedSecond = now;
    }
    return cached;
}

bool isProtocolError(beast::error_code ec) {
    return ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
           ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
}

// RFC 9112: chunked must be the final transfer coding, and applied once; no other is understood
// here, so it is refused rather than the body read without it.
std::optional<bhttp::status> unsupportedCoding(const bhttp::request_header<>& header) {
    if (header.count(bhttp::field::transfer_encoding) == 0) return std::nullopt;
    std::vector<std::string_view> codings;
    for (const auto& field : boost::make_iterator_range(header.equal_range(bhttp::field::transfer_encoding))) {
        std::string_view list = field.value();
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            std::string_view item = list.substr(0, comma);
            item = item.substr(0, item.find(';'));
            const std::size_t first = item.find_first_not_of(" \t");
            if (first != std::string_view::npos)
                codings.push_back(item.substr(first, item.find_last_not_of(" \t") + 1 - first));
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        }
    }
    auto chunked = [](std::string_view coding) { return beast::iequals(coding, "chunked"); };
    if (codings.empty() || !chunked(codings.back()) || std::count_if(codings.begin(), codings.end(), chunked) > 1)
        return bhttp::status::bad_request;
    if (codings.size() > 1) return bhttp::status::not_implemented;
    return std::nullopt;
}

// After the last reply: stop sending, then read and discard until the client closes or the
// linger time is up, so that request bytes still unread do not turn the reply into a reset.
class LingeringClose : public std::enable_shared_from_this<LingeringClose> {
public:
    explicit LingeringClose(net::ip::tcp::socket socket)
        : socket_(std::move(socket)), timer_(socket_.get_executor(), lingerTime) {}

    void start() {
        beast::error_code ignored;
        socket_.shutdown(net::socket_base::shutdown_send, ignored);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            beast::error_code ignoredClose;
            if (!ec) self->socket_.close(ignoredClose);
        });
        drain();
    }

private:
    void drain() {
        socket_.async_read_some(net::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return void(self->timer_.cancel());
            self->drain();
        });
    }

    net::ip::tcp::socket socket_;
    net::steady_timer timer_;
    std::array<char, 4096> scratch_;
};

}  // namespace

void RequestParser::on_field_impl(bhttp::field name, beast::string_view nameText, beast::string_view value,
                                  beast::error_code& ec) {
    // The field store keeps names and values below 64 KiB.
    constexpr std::size_t largest = std::numeric_limits<std::uint16_t>::max() - 2;
    if (nameText.size() > largest || value.size() > largest) {
        ec = bhttp::error::header_limit;
        return;
    }
    get().insert(name, nameText, value);
}

Connection::Connection(net::ip::tcp::socket socket, const Engine& engine, net::thread_pool& workers,
                       const Settings& settings)
    : socket_(std::move(socket)), engine_(engine), workers_(workers), settings_(settings),
      deadline_(socket_.get_executor()) {}

Connection::~Connection() { idleConnections().leave(idleKey_); }

void Connection::start() {
    beast::error_code ec;
    const auto remote = socket_.remote_endpoint(ec);
    if (!ec) peer_ = remote.address().to_string();
    net::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
}

void Connection::readHeader() {
    enterIdle();
    parser_.emplace();
    parser_->header_limit(headerLimit);
    if (settings_.maxBodyBytes)
        parser_->body_limit(*settings_.maxBodyBytes);
    else
        parser_->body_limit(boost::none);
    if (settings_.headerTimeout || settings_.idleTimeout) return awaitFirstByte();
    bhttp::async_read_header(socket_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                 metrics::addReceivedBytes(n);
                                 self->onHeader(ec);
                             });
}

// A connection between requests is idle until a byte comes; from that byte on, the header time runs.
void Connection::awaitFirstByte() {
    if (buffer_.size() > 0) return readHeaderInTime();
    closeWhenDue(settings_.idleTimeout);
    socket_.async_wait(net::socket_base::wait_read, [self = shared_from_this()](beast::error_code ec) {
        if (ec) return;
        self->readHeaderInTime();
    });
}

void Connection::readHeaderInTime() {
    closeWhenDue(settings_.headerTimeout);
    bhttp::async_read_header(socket_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                 metrics::addReceivedBytes(n);
                                 self->deadline_.cancel();
                                 self->onHeader(ec);
                             });
}

// Closing the socket ends the pending read with an error, which ends the connection.
void Connection::closeWhenDue(std::optional<std::chrono::seconds> allowed) {
    if (!allowed) return void(deadline_.cancel());
    deadline_.expires_after(*allowed);
    deadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
        beast::error_code ignored;
        if (!ec) self->socket_.close(ignored);
    });
}

// Between requests, and while its body does not come, the connection may be closed to make room
// for a new client.
void Connection::enterIdle(IdleConnections::Waiting waiting) {
    idleKey_ = idleConnections().enter(
        [weak = weak_from_this()](std::uint64_t key) {
            const auto self = weak.lock();
            if (!self) return;
            net::post(self->socket_.get_executor(), [self, key] {
                if (self->idleKey_ != key) return;  // a request came meanwhile
                self->idleKey_ = 0;
                beast::error_code ignored;
                self->socket_.close(ignored);
            });
        },
        waiting);
}

void Connection::leaveIdle() { idleConnections().leave(std::exchange(idleKey_, 0)); }

void Connection::onHeader(beast::error_code ec) {
    headerAt_ = std::chrono::steady_clock::now();
    leaveIdle();
    if (ec == bhttp::error::header_limit) return refuse(bhttp::status::request_header_fields_too_large);
    if (ec == bhttp::error::body_limit) return refuseLargeBody();
    if (isProtocolError(ec)) return refuse(bhttp::status::bad_request);
    if (ec) return;  // the client went away
    const auto& request = parser_->get();
    if (!parseRequestTarget(request.target())) return refuse(bhttp::status::bad_request);
    if (const auto refusal = unsupportedCoding(request)) return refuse(*refusal);
    inFlight_.emplace();
    if (parser_->is_done()) return dispatch();
    if (request.version() >= 11 && beast::iequals(request[bhttp::field::expect], "100-continue")) {
        static constexpr std::string_view continueLine = "HTTP/1.1 100 Continue\r\n\r\n";
        net::async_write(socket_, net::buffer(continueLine.data(), continueLine.size()),
                         [self = shared_from_this()](beast::error_code e, std::size_t) { self->onContinueSent(e); });
        return;
    }
    readBody();
}

void Connection::onContinueSent(beast::error_code ec) {
    if (ec) return;
    readBody();
}

// Every read of the body restarts the body time, and a connection waiting for its body's next bytes
// may be closed to make room, like one waiting for its next request.
void Connection::readBody() {
    const auto length = parser_->content_length();
    if (length && !parser_->chunked()) return readBodyInPlace(static_cast<std::size_t>(*length));
    readChunkedPiece();
}

void Connection::awaitBodyBytes() {
    enterIdle(IdleConnections::Waiting::forBody);
    closeWhenDue(settings_.bodyTime());
}

void Connection::bodyBytesCame() {
    leaveIdle();
    deadline_.cancel();
}

// The body is counted as its bytes arrive; one that could never fit the budget is refused.
bool Connection::chargeBody() {
    const std::uint64_t held = parser_->get().body().size();
    if (held <= bodyMemory_.bytes()) return true;
    if (Status fits = memory::fitsBudget(held, "request body"); !fits) {
        refuseLargeBody(fits.error());
        return false;
    }
    bodyMemory_.absorb(memory::accountBody(held - bodyMemory_.bytes()));
    return true;
}

void Connection::readChunkedPiece() {
    awaitBodyBytes();
    bhttp::async_read_some(socket_, buffer_, *parser_,
                           [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                               metrics::addReceivedBytes(n);
                               self->bodyBytesCame();
                               if (ec) return self->onBody(ec);
                               if (!self->chargeBody()) return;
                               if (self->parser_->is_done()) return self->onBody(ec);
                               self->readChunkedPiece();
                           });
}

// A body of declared length goes straight from the socket into its string, in reads as large as
// the socket holds, rather than through the parser's buffer a small piece at a time. Room for up to
// 64 MiB of it is reserved at once, so that such a body is never copied as it grows, and pages
// are only touched by the bytes that came: a length declared and never sent costs no memory.
void Connection::readBodyInPlace(std::size_t length) {
    if (Status fits = memory::fitsBudget(length, "request body"); !fits) return refuseLargeBody(fits.error());
    constexpr std::size_t roomAtOnce = std::size_t{64} << 20;
    std::string& body = parser_->get().body();
    body.reserve(std::min(length, roomAtOnce));
    const std::size_t buffered = std::min(buffer_.size(), length);
    body.assign(static_cast<const char*>(buffer_.data().data()), buffered);
    buffer_.consume(buffered);
    if (!chargeBody()) return;
    beast::error_code ignored;
    socket_.non_blocking(true, ignored);
    readBodyPiece(length);
}

void Connection::readBodyPiece(std::size_t length) {
    if (parser_->get().body().size() == length) return dispatch();
    awaitBodyBytes();
    socket_.async_wait(net::socket_base::wait_read, [self = shared_from_this(), length](beast::error_code ec) {
        self->bodyBytesCame();
        if (ec) return;
        self->takeBodyBytes(length);
    });
}

void Connection::takeBodyBytes(std::size_t length) {
    std::string& body = parser_->get().body();
    const std::size_t got = body.size();
    beast::error_code ec;
    const std::size_t ready = std::min(length - got, std::max<std::size_t>(socket_.available(ec), 1));
    body.resize(got + ready);
    const std::size_t n = socket_.read_some(net::buffer(body.data() + got, ready), ec);
    body.resize(got + n);
    if (!chargeBody()) return;
    metrics::addReceivedBytes(n);
    if (ec && ec != net::error::would_block) return;  // the client went away before the whole body came
    readBodyPiece(length);
}

void Connection::onBody(beast::error_code ec) {
    if (ec == bhttp::error::body_limit) return refuseLargeBody();
    if (isProtocolError(ec)) return refuse(bhttp::status::bad_request);
    if (ec) return;
    dispatch();
}

void Connection::dispatch() {
    request_ = parser_->release();
    parser_.reset();
    if (request_.method() == bhttp::verb::options && request_.target() == "*") {
        reply_ = Reply{bhttp::status::ok, request_.version()};
        reply_.set("X-Request-Id", requestIdFor(request_["X-Request-Id"]));
        countReply(200);
        return write();
    }
    if (!engine_.runsOnWorkerPool(request_)) {
        reply_ = engine_.handle(request_, peer_, std::move(bodyMemory_));
        return write();
    }
    net::post(workers_, [self = shared_from_this()] {
        yieldToEventLoops();
        {
            const memory::RequestScope scope;
            self->reply_ = self->engine_.handle(self->request_, self->peer_, std::move(self->bodyMemory_));
            // Counted before the request's own reservations go, so that the reply is never uncounted;
            // by what its text holds, which a growing text leaves larger than its length, and the
            // kept rows it sends, which it alone holds once the cache lets them go.
            const ReplyBody::value_type& body = self->reply_.body();
            self->replyMemory_ = memory::accountReply(body.text.capacity() + body.spliced.kept.text.size());
        }
        // A workbook request frees hundreds of megabytes in this thread's arena; hand them back
        // to the system instead of letting every worker keep its own high-water mark.
        ::malloc_trim(0);
        net::post(self->socket_.get_executor(), [self] { self->write(); });
    });
}

// With origins listed, browsers must not read a reply as anything but its declared type (a
// script, a style sheet) even when another site includes it.
void Connection::markNoSniff() {
    if (!settings_.allowedOrigins.empty()) reply_.set("X-Content-Type-Options", "nosniff");
}

void Connection::write() {
    reply_.version(request_.version());
    reply_.set(bhttp::field::date, httpDate());
    markNoSniff();
    reply_.keep_alive(request_.keep_alive() && !stopping());
    const unsigned code = reply_.result_int();
    if (code / 100 == 1 || code == 204 || code == 304) {
        // These carry no body and announce no length.
        reply_.body().clear();
        reply_.erase(bhttp::field::content_length);
    } else {
        reply_.prepare_payload();
    }
    closeAfterWrite_ = reply_.need_eof();
    serializer_.emplace(reply_);
    // A HEAD reply announces the length of the body it leaves out.
    if (request_.method() != bhttp::verb::head) return sendPiece();
    bhttp::async_write_header(socket_, *serializer_, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        metrics::addSentBytes(n);
        self->onWrite(ec);
    });
}

// Every piece the client takes restarts the idle time, so that a client that stops reading is
// closed like one that stops sending.
void Connection::sendPiece() {
    closeWhenDue(settings_.idleTimeout);
    bhttp::async_write_some(socket_, *serializer_, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        metrics::addSentBytes(n);
        if (!ec && !self->serializer_->is_done()) return self->sendPiece();
        self->deadline_.cancel();
        self->onWrite(ec);
    });
}

void Connection::refuse(bhttp::status status) {
    const std::string reason(bhttp::obsolete_reason(status));
    refuse(status, std::to_string(static_cast<unsigned>(status)) + " " + reason, "text/plain; charset=utf-8");
}

// Answered before the body is read; the lingering close then discards what still comes.
void Connection::refuseLargeBody() {
    refuseLargeBody("request body larger than " + std::to_string(*settings_.maxBodyBytes >> 20) + " MB");
}

void Connection::refuseLargeBody(const std::string& error) {
    Result<std::string> envelope = encodeResponse(failureResponse(error, "payload_too_large"));
    refuse(bhttp::status::payload_too_large, envelope ? *envelope : std::string(), "application/json; charset=utf-8");
}

// Replies the server gives without the engine are counted here; the engine counts its own.
void Connection::countReply(unsigned status) const {
    // A request line read before the refusal names the route.
    const metrics::RouteSlot slot = parser_ ? engine_.slotFor(parser_->get()) : metrics::unmatchedSlot();
    metrics::recordRequest(slot, static_cast<int>(status), std::chrono::steady_clock::now() - headerAt_);
}

void Connection::refuse(bhttp::status status, std::string body, std::string_view contentType) {
    countReply(static_cast<unsigned>(status));
    reply_ = Reply{status, 11};
    reply_.set(bhttp::field::content_type, contentType);
    reply_.set(bhttp::field::date, httpDate());
    reply_.set("X-Request-Id", makeRequestId());
    markNoSniff();
    reply_.keep_alive(false);
    reply_.body().text = std::move(body);
    reply_.prepare_payload();
    closeAfterWrite_ = true;
    serializer_.emplace(reply_);
    bhttp::async_write(socket_, *serializer_, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        metrics::addSentBytes(n);
        self->onWrite(ec);
    });
}

void Connection::onWrite(beast::error_code ec) {
    serializer_.reset();
    bodyMemory_.release();
    replyMemory_.release();
    inFlight_.reset();
    if (ec) return;
    if (closeAfterWrite_) return std::make_shared<LingeringClose>(std::move(socket_))->start();
    request_ = {};
    reply_ = {};
    readHeader();
}

}  // namespace tabulon::http
