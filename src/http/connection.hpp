/*
 * Holds what one socket needs to take a request from its first byte to the end of its reply.
 * Parser, request, reply and serializer belong to the exchange in progress, while the socket, the
 * timer and the read buffer last as long as the connection. Request and reply bodies are counted
 * in separate memory reservations. While it waits for bytes, the connection can stand in the
 * process-wide idle list, through which it may be closed from outside.
 */
#pragma once
// One client connection: read a request, dispatch it, write the reply, and loop.
#include "http/engine.hpp"
#include "http/idle_connections.hpp"
#include "http/settings.hpp"
#include "memory/budget.hpp"
#include "metrics/metrics.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <memory>
#include <optional>

namespace tabulon::http {

// Refuses a single header field too large to store with header_limit (431) rather than
// letting the store fail mid-parse.
class RequestParser final : public bhttp::request_parser<bhttp::string_body> {
private:
    void on_field_impl(bhttp::field name, boost::beast::string_view nameText, boost::beast::string_view value,
                       boost::beast::error_code& ec) override;
};

// Must be owned by a shared_ptr before shared_from_this() is used, since that is what lets a
// pending handler keep it alive.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(boost::asio::ip::tcp::socket socket, const Engine& engine, boost::asio::thread_pool& workers,
               const Settings& settings);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    void start();

private:
    void readHeader();
    void awaitFirstByte();
    void readHeaderInTime();
    void closeWhenDue(std::optional<std::chrono::seconds> allowed);
    void onHeader(boost::beast::error_code ec);
    void onContinueSent(boost::beast::error_code ec);
    void readBody();
    void readBodyInPlace(std::size_t length);
    void readBodyPiece(std::size_t length);
    void takeBodyBytes(std::size_t length);
    void readChunkedPiece();
    void awaitBodyBytes();
    void bodyBytesCame();
    bool chargeBody();
    void onBody(boost::beast::error_code ec);
    // closeOldest() may end either kind of wait, closeBodiesQuietFor() only one entered as
    // forBody.
    void enterIdle(IdleConnections::Waiting waiting = IdleConnections::Waiting::forRequest);
    void leaveIdle();
    void dispatch();
    void write();
    void sendPiece();
    void onWrite(boost::beast::error_code ec);
    void countReply(unsigned status) const;
    void markNoSniff();
    void refuse(bhttp::status status);
    void refuse(bhttp::status status, std::string body, std::string_view contentType);
    void refuseLargeBody();
    void refuseLargeBody(const std::string& error);

    boost::asio::ip::tcp::socket socket_;
    // Engine, pool and settings are held by reference and must outlive the connection.
    const Engine& engine_;
    boost::asio::thread_pool& workers_;
    const Settings& settings_;
    boost::asio::steady_timer deadline_;
    std::string peer_;
    std::chrono::steady_clock::time_point headerAt_;
    // Bytes read past the end of one message stay here for the next, so the buffer must survive
    // from request to request.
    boost::beast::flat_buffer buffer_;
    // A Beast parser takes a single message, so each request needs a new one built in place.
    std::optional<RequestParser> parser_;
    Request request_;
    Reply reply_;
    // Refers to the reply it sends, which must stay put until sending ends; declared after reply_,
    // it is destroyed first.
    std::optional<bhttp::response_serializer<ReplyBody>> serializer_;
    bool closeAfterWrite_ = false;
    std::optional<metrics::InFlight> inFlight_;
    // 0 is a key that enter() never gives, so leave() with it does nothing.
    std::uint64_t idleKey_ = 0;
    memory::Reservation bodyMemory_;   // the request's body, counted as it arrives
    memory::Reservation replyMemory_;  // the reply's body, counted until it is sent
};

}  // namespace tabulon::http
