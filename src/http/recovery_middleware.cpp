/*
 * Runs the rest of the request's handling and turns an exception that escapes it into a log entry
 * with a stack trace and a 500 reply. The two helpers that choose a text rethrow the current
 * exception to learn its type, so they must be called from inside a catch block; a bare throw with
 * no exception being handled ends the process.
 */
#include "http/middleware.hpp"

#include "http/process_log.hpp"
#include "http/response.hpp"
#include "http/throw_trace.hpp"

#include <boost/core/demangle.hpp>

#include <cxxabi.h>

#include <exception>
#include <new>
#include <sstream>

namespace tabulon::http {
namespace {

std::string currentExceptionMessage() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        // A thrown object not derived from std::exception has no what(), so its demangled type
        // name stands in for the message.
        const std::type_info* type = abi::__cxa_current_exception_type();
        return "exception of type " + (type ? boost::core::demangle(type->name()) : std::string("unknown"));
    }
}

void logFault(const std::string& message, const boost::stacktrace::stacktrace& trace) {
    std::ostringstream frames;
    frames << trace;
    std::string entry = "[Recovery] ";
    entry += formatLocalTime(std::chrono::system_clock::now(), " - ");
    entry += " panic recovered:\n";
    entry += message;
    entry += '\n';
    entry += frames.str();
    entry += "\x1b[0m";
    logProcess(entry, "\n\n\x1b[31m");
}

// What the client is told: the fault's own text may name our internals.
std::string clientText() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (...) {
        return "internal server error";
    }
}

}  // namespace

void recoveryMiddleware(Context& ctx) {
    std::string text;
    try {
        ctx.next();
        return;
    } catch (...) {
        // Taken before anything else can throw on this thread.
        const boost::stacktrace::stacktrace trace = currentExceptionTrace();
        text = clientText();
        logFault(currentExceptionMessage(), trace);
    }
    if (!ctx.written()) {
        // renderResponse keeps a Content-Type that is already set, so one left by the failed
        // handler has to go before the JSON error is sent.
        ctx.removeHeader("Content-Type");
        renderResponse(ctx, 500, failureResponse(std::move(text)));
    }
    ctx.abortWithStatus(500);
}

}  // namespace tabulon::http
