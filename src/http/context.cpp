#include "http/context.hpp"

#include "http/request_id.hpp"
#include "http/request_target.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

namespace tabulon::http {
namespace {

// Far enough past any chain that later increments never bring it back into range.
constexpr std::size_t abortIndex = std::numeric_limits<std::size_t>::max() / 2;
constexpr std::size_t beforeFirst = std::numeric_limits<std::size_t>::max();

}  // namespace

// The allocator may keep a freed block of tens of megabytes (the top of a thread's arena) in use;
// its whole pages go back to the system first. The allocator keeps nothing inside them.
void Context::releaseBody() const {
    std::string& body = request_.body();
    const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(body.data()) + pageSize - 1) / pageSize * pageSize;
    const auto end = (reinterpret_cast<std::uintptr_t>(body.data()) + body.capacity()) / pageSize * pageSize;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): an address rounded to a page boundary
    if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    std::string().swap(body);
    bodyMemory_.release();
}

Context::Context(Request& request, std::string peerAddress, memory::Reservation bodyMemory)
    : request_(request), bodyMemory_(std::move(bodyMemory)), peerAddress_(std::move(peerAddress)) {
    Result<RequestTarget> target = parseRequestTarget(request.target());
    if (target) {
        path_ = std::move(target->path);
        rawQuery_ = std::move(target->rawQuery);
    } else {
        // The server refuses such targets; keep the raw text rather than nothing.
        const std::string_view raw = request.target();
        path_ = std::string(raw.substr(0, raw.find('?')));
    }
    requestId_ = requestIdFor(header("X-Request-Id"));
}

std::string_view Context::method() const { return request_.method_string(); }

std::string_view Context::header(std::string_view name) const {
    const auto it = request_.find(name);
    return it == request_.end() ? std::string_view() : std::string_view(it->value());
}

void Context::run(const HandlerChain& chain) {
    chain_ = &chain;
    index_ = beforeFirst;
    next();
}

void Context::next() {
    for (++index_; index_ < chain_->size(); ++index_) (*chain_)[index_](*this);
}

void Context::abortWithStatus(int status) {
    setStatus(status);
    if (!written_) {
        reply_.body().clear();
        written_ = true;
    }
    index_ = abortIndex;
}

bool Context::aborted() const { return index_ >= abortIndex && index_ != beforeFirst; }

void Context::setStatus(int status) {
    if (!written_) status_ = status;
}

void Context::setHeader(std::string_view name, std::string_view value) {
    if (!written_) reply_.set(name, value);
}

bool Context::hasHeader(std::string_view name) const { return reply_.find(name) != reply_.end(); }

void Context::removeHeader(std::string_view name) {
    if (!written_) reply_.erase(name);
}

void Context::write(std::string body) { write(ReplyBody::value_type{std::move(body), {}}); }

void Context::write(ReplyBody::value_type body) {
    if (written_) return;
    reply_.body() = std::move(body);
    written_ = true;
}

void Context::finish() {
    written_ = true;
    reply_.result(static_cast<unsigned>(status_));
}

}  // namespace tabulon::http
