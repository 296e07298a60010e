#pragma once
// The per-request context that middleware and handlers work on.
#include <boost/beast/http.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "http/reply_body.hpp"
#include "memory/budget.hpp"

namespace tabulon::http {

namespace bhttp = boost::beast::http;
using Request = bhttp::request<bhttp::string_body>;
using Reply = bhttp::response<ReplyBody>;

class Context;
using HandlerFunc = std::function<void(Context&)>;
using HandlerChain = std::vector<HandlerFunc>;

class Context {
public:
    // `bodyMemory` counts the request's body until the body is released or the request ends.
    Context(Request& request, std::string peerAddress, memory::Reservation bodyMemory = {});

    const Request& request() const { return request_; }
    // Frees the body once the handler has taken what it needs from it, so that a large write has
    // its room for the workbook it saves; the body reads empty afterwards.
    void releaseBody() const;
    std::string_view method() const;
    const std::string& path() const { return path_; }          // percent-decoded
    const std::string& rawQuery() const { return rawQuery_; }  // as sent, without '?'
    const std::string& peerAddress() const { return peerAddress_; }
    // First value of a request header, empty when absent.
    std::string_view header(std::string_view name) const;

    // Chain control.
    void run(const HandlerChain& chain);
    void next();
    void abortWithStatus(int status);
    bool aborted() const;

    // Reply. The status is pending until the reply is written; then it is fixed.
    int status() const { return status_; }
    void setStatus(int status);
    void setHeader(std::string_view name, std::string_view value);
    bool hasHeader(std::string_view name) const;
    void removeHeader(std::string_view name);
    // Writes the status line, headers and the whole body; only the first write counts.
    void write(std::string body);
    void write(ReplyBody::value_type body);
    bool written() const { return written_; }
    // The reply to send; complete once the chain has returned (finish() writes it if needed).
    void finish();
    Reply& reply() { return reply_; }

    // Failures recorded on the request (printed under its access line).
    void recordError(std::string text) { errors_.push_back(std::move(text)); }
    const std::vector<std::string>& errors() const { return errors_; }

    // What the structured access log tells besides the request itself.
    const std::string& requestId() const { return requestId_; }
    std::string_view route() const { return route_; }  // the matched route's path; empty when none
    void setRoute(std::string_view route) { route_ = route; }
    const std::string& filePath() const { return filePath_; }
    // A note for the log, which handlers that only read the request may leave too.
    void noteFilePath(std::string path) const { filePath_ = std::move(path); }
    const std::string& errorText() const { return errorText_; }  // the failure envelope's text
    void noteErrorText(std::string text) { errorText_ = std::move(text); }

private:
    Request& request_;
    mutable memory::Reservation bodyMemory_;
    std::string path_;
    std::string rawQuery_;
    std::string peerAddress_;
    const HandlerChain* chain_ = nullptr;
    std::size_t index_ = 0;
    int status_ = 200;
    bool written_ = false;
    Reply reply_;
    std::vector<std::string> errors_;
    std::string requestId_;
    std::string_view route_;
    mutable std::string filePath_;
    std::string errorText_;
};

}  // namespace tabulon::http
