/*
 * Drives the HTTP engine in memory, with no sockets: makeRequest builds a request, run passes it
 * to Engine::handle and captures what is printed, and the tests compare the reply with the access
 * and fault logs. testEngine supplies the real middleware over small routes that write, throw or
 * misbehave on purpose. The tables cover dispatch, trailing-slash redirects, path cleaning,
 * recovery from exceptions and the worker-pool mark.
 */
#include "http/engine.hpp"
#include "http/middleware.hpp"
#include "http/redirect.hpp"
#include "http/throw_trace.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace tabulon::http {
namespace {

// Kept out of line so that its name can appear as a frame of its own in the fault trace. Index 5
// in a vector of 3 makes at() throw from inside the standard library.
[[gnu::noinline]] void failDeepInside() {
    std::vector<int> values(3);
    values.at(5) = 1;
}

// The production middleware in front of routes made for the test.
Engine testEngine() {
    Engine engine;
    // The order counts: the access line has to show the status that recovery gives a fault, and
    // the CORS headers have to be set before a route gets the chance to throw.
    engine.use(accessLogMiddleware(false));
    engine.use(recoveryMiddleware);
    engine.use(corsMiddleware);
    engine.addRoute("GET", "/r", [](Context& ctx) { ctx.write("route " + ctx.rawQuery()); });
    engine.addRoute("POST", "/r", [](Context& ctx) { ctx.write("posted " + ctx.request().body()); });
    engine.addRoute("GET", "/created", [](Context& ctx) { ctx.setStatus(201); });
    engine.addRoute("GET", "/throw", [](Context&) { failDeepInside(); });
    // An int is no std::exception, so recovery has no what() to print and must name the type
    // instead.
    engine.addRoute("GET", "/throw-int", [](Context&) { throw 42; });
    engine.addRoute("GET", "/write-then-throw", [](Context& ctx) {
        ctx.setHeader("Content-Type", "text/plain");
        ctx.write("kept");
        throw std::runtime_error("late fault");
    });
    // Nothing has been written when this throws, so recovery can still replace the reply, its
    // Content-Type included.
    engine.addRoute("GET", "/typed-throw", [](Context& ctx) {
        ctx.setHeader("Content-Type", "text/plain");
        throw std::runtime_error("early fault");
    });
    engine.addRoute("GET", "/no-memory", [](Context&) { throw std::bad_alloc(); });
    // The first write settles the reply: the later status, header and text must all be without
    // effect, leaving 200 and "first".
    engine.addRoute("GET", "/twice", [](Context& ctx) {
        ctx.write("first");
        ctx.setStatus(500);
        ctx.setHeader("X-Late", "1");
        ctx.write("second");
    });
    // The one route marked for the worker pool; WorkerPoolMarking looks for it.
    engine.addRoute(
        "GET", "/pool", [](Context& ctx) { ctx.write("pool"); }, RunOn::workerPool);
    return engine;
}

Request makeRequest(std::string_view method, std::string_view target,
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
    Request request;
    // Setting the method as text allows unknown ones, such as the lower-case "options" in the
    // dispatch table.
    request.method_string(method);
    request.target(target);
    // The HTTP library writes version 1.1 as 11.
    request.version(11);
    for (const auto& [name, value] : headers) request.insert(name, value);
    return request;
}

struct Outcome {
    Reply reply;
    std::string out;
    std::string err;
};

// Capturing swaps the process's output streams, so both are fetched before returning. The client
// address is an IPv4 address in IPv6 form, which the access line is expected to show as plain
// 127.0.0.1.
Outcome run(const Engine& engine, Request request) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Reply reply = engine.handle(request, "::ffff:127.0.0.1");
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return {std::move(reply), std::move(out), std::move(err)};
}

std::string header(const Reply& reply, std::string_view name) {
    const auto it = reply.find(name);
    return it == reply.end() ? "<none>" : std::string(it->value());
}

TEST(Engine, Dispatch) {
    struct Case {
        std::string method, target;
        int status;
        std::string body, contentType;
        bool cors;
        std::string accessPath;  // empty: no access line
    };
    // "/%72" is decoded before matching and logged as "/r". A slash too many redirects only if the
    // same method has the shorter route, so PUT "/r/" is a 404. HEAD does not fall back to GET.
    // The redirects carry no CORS headers and no access line.
    const std::vector<Case> cases = {
        {"GET", "/r?a=1", 200, "route a=1", "<none>", true, "\"/r?a=1\""},
        {"GET", "/%72", 200, "route ", "<none>", true, "\"/r\""},
        {"GET", "/created", 201, "", "<none>", true, "\"/created\""},
        {"GET", "/twice", 200, "first", "<none>", true, "\"/twice\""},
        {"GET", "/R", 404, "404 page not found", "text/plain", true, "\"/R\""},
        {"GET", "//r", 404, "404 page not found", "text/plain", true, "\"//r\""},
        {"GET", "/x/../r", 404, "404 page not found", "text/plain", true, "\"/x/../r\""},
        {"HEAD", "/r", 404, "404 page not found", "text/plain", true, "\"/r\""},
        {"PUT", "/r/", 404, "404 page not found", "text/plain", true, "\"/r/\""},
        {"GET", "/", 404, "404 page not found", "text/plain", true, "\"/\""},
        {"OPTIONS", "/r", 204, "", "<none>", true, "\"/r\""},
        {"OPTIONS", "/no/such/path", 204, "", "<none>", true, "\"/no/such/path\""},
        {"options", "/r", 404, "404 page not found", "text/plain", true, "\"/r\""},
        {"GET", "/r/", 301, "<a href=\"/r\">Moved Permanently</a>.\n\n", "text/html; charset=utf-8", false, ""},
        {"POST", "/r/", 307, "", "<none>", false, ""},
    };
    const Engine engine = testEngine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        const Outcome outcome = run(engine, makeRequest(c.method, c.target));
        EXPECT_EQ(outcome.reply.result_int(), unsigned(c.status));
        EXPECT_EQ(outcome.reply.body().whole(), c.body);
        EXPECT_EQ(header(outcome.reply, "Content-Type"), c.contentType);
        EXPECT_EQ(header(outcome.reply, "Access-Control-Allow-Origin"), c.cors ? "*" : "<none>");
        if (c.cors) {
            EXPECT_EQ(header(outcome.reply, "Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
            EXPECT_EQ(header(outcome.reply, "Access-Control-Allow-Headers"), "Content-Type, Authorization");
        }
        EXPECT_EQ(header(outcome.reply, "X-Late"), "<none>");
        if (c.accessPath.empty()) {
            EXPECT_EQ(outcome.out, "");
        } else {
            // The address is right-aligned in 15 columns: 6 spaces of padding before the 9
            // characters, after the separating space.
            const std::string tail = " |       127.0.0.1 | " + c.method;
            EXPECT_NE(outcome.out.find(" | " + std::to_string(c.status) + " | "), std::string::npos) << outcome.out;
            EXPECT_NE(outcome.out.find(tail), std::string::npos) << outcome.out;
            EXPECT_TRUE(outcome.out.ends_with(" " + c.accessPath + "\n")) << outcome.out;
        }
        EXPECT_EQ(outcome.err, "");
    }
}

TEST(Engine, TrailingSlashRedirectTargets) {
    struct Case {
        std::string method, target, prefix, location, body;
    };
    // Location percent-encodes the two bytes of é but keeps "<"; the HTML body does the reverse,
    // escaping markup and leaving é alone. A bare "?" survives. The forwarded prefix is stripped
    // of some characters and then cleaned, so "/p<x>%20q_z" becomes "/px20qz" and "../up/./x"
    // becomes "/up/x".
    const std::vector<Case> cases = {
        {"GET", "/r/?file_path=a.xlsx", "", "/r?file_path=a.xlsx",
         "<a href=\"/r?file_path=a.xlsx\">Moved Permanently</a>.\n\n"},
        {"GET", "/r/?", "", "/r?", "<a href=\"/r?\">Moved Permanently</a>.\n\n"},
        {"GET", "/%72/?q=<\xc3\xa9>&x='\"", "", "/r?q=<%C3%A9>&x='\"",
         "<a href=\"/r?q=&lt;\xc3\xa9&gt;&amp;x=&#39;&#34;\">Moved Permanently</a>.\n\n"},
        {"GET", "/r/", "/base", "/base/r", "<a href=\"/base/r\">Moved Permanently</a>.\n\n"},
        {"GET", "/r/", "/a//b/./c/../d/", "/a/b/d/r", "<a href=\"/a/b/d/r\">Moved Permanently</a>.\n\n"},
        {"GET", "/r/", "/p<x>%20q_z", "/px20qz/r", "<a href=\"/px20qz/r\">Moved Permanently</a>.\n\n"},
        {"GET", "/r/", "../up/./x", "/up/x/r", "<a href=\"/up/x/r\">Moved Permanently</a>.\n\n"},
        {"GET", "/r/", ".", "/r", "<a href=\"/r\">Moved Permanently</a>.\n\n"},
        {"POST", "/r/?a=1", "/base", "/base/r?a=1", ""},
    };
    const Engine engine = testEngine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target + " prefix " + c.prefix);
        std::vector<std::pair<std::string, std::string>> headers;
        if (!c.prefix.empty()) headers.emplace_back("X-Forwarded-Prefix", c.prefix);
        const Outcome outcome = run(engine, makeRequest(c.method, c.target, headers));
        // 307 has the client repeat the POST with its body, which 301 does not ensure; that reply
        // has no HTML text.
        EXPECT_EQ(outcome.reply.result_int(), c.method == "GET" ? 301u : 307u);
        EXPECT_EQ(header(outcome.reply, "Location"), c.location);
        EXPECT_EQ(outcome.reply.body().whole(), c.body);
        EXPECT_EQ(outcome.out, "");
    }
}

// A trailing slash is dropped, and a rooted path cannot climb above "/". In "../../x/.." the last
// ".." cancels x alone, leaving "../..".
TEST(Engine, CleanPath) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "."},
        {"/", "/"},
        {"//", "/"},
        {"/a/b/", "/a/b"},
        {"a//b", "a/b"},
        {"/a/./b", "/a/b"},
        {"/a/../b", "/b"},
        {"/../a", "/a"},
        {"../a", "../a"},
        {"a/../..", ".."},
        {"./", "."},
        {"a/..", "."},
        {"/a/b/../../..", "/"},
        {"../../x/..", "../.."},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(cleanPath(path), expected) << path;
}

// The client sees a fixed JSON text while the exception's own message goes to the error log.
// Running out of memory has its own wording.
TEST(Engine, RecoveryTurnsFaultsIntoEnvelope500) {
    struct Case {
        std::string target;
        int status;
        std::string body, contentType, message;
    };
    const std::string json = "application/json; charset=utf-8";
    const std::vector<Case> cases = {
        {"/throw", 500, R"({"success":false,"error":"internal server error"})", json, "vector::_M_range_check"},
        {"/throw-int", 500, R"({"success":false,"error":"internal server error"})", json, "exception of type int"},
        {"/typed-throw", 500, R"({"success":false,"error":"internal server error"})", json, "early fault"},
        {"/no-memory", 500, R"({"success":false,"error":"out of memory"})", json, "std::bad_alloc"},
        // A reply already written stands; only the fault block is added.
        {"/write-then-throw", 200, "kept", "text/plain", "late fault"},
    };
    const Engine engine = testEngine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const Outcome outcome = run(engine, makeRequest("GET", c.target));
        EXPECT_EQ(outcome.reply.result_int(), unsigned(c.status));
        EXPECT_EQ(outcome.reply.body().whole(), c.body);
        EXPECT_EQ(header(outcome.reply, "Content-Type"), c.contentType);
        EXPECT_EQ(header(outcome.reply, "Access-Control-Allow-Origin"), "*");

        const std::string& err = outcome.err;
        // Two newlines and the 5-byte colour code make the 7 bytes counted below.
        ASSERT_TRUE(err.starts_with("\n\n\x1b[31m")) << err;
        const std::size_t recovery = err.find(" [Recovery] ");
        ASSERT_EQ(recovery, 7u + 19u) << err;  // prefix, then "YYYY/MM/DD hh:mm:ss"
        // This local hides the header() function for the rest of the loop body, so reply headers
        // are checked above it.
        const std::size_t header = err.find(" panic recovered:\n");
        // " [Recovery] " is 12 bytes and the second time stamp 21, so the heading starts at 26 +
        // 33 = 59.
        ASSERT_EQ(header, recovery + 12 + 21) << err;  // "YYYY/MM/DD - hh:mm:ss"
        // The heading is 18 bytes long, newline included, so rest begins with the exception's
        // message, followed by the stack frames from number 0.
        const std::string rest = err.substr(header + 18);
        EXPECT_TRUE(rest.starts_with(c.message)) << rest;
        EXPECT_NE(rest.find("\n 0# "), std::string::npos) << rest;
        EXPECT_TRUE(rest.ends_with("\n\x1b[0m\n")) << rest;
        EXPECT_NE(outcome.out.find(" | " + std::to_string(c.status) + " | "), std::string::npos) << outcome.out;
    }
}

TEST(Engine, FaultTraceStartsWhereTheFaultWasThrown) {
    // Without observed throw sites the trace cannot be expected to reach the throwing function, so
    // the test is skipped.
    if (!throwSitesObserved) GTEST_SKIP() << "throw sites are not observed in this build";
    const Outcome outcome = run(testEngine(), makeRequest("GET", "/throw"));
    EXPECT_NE(outcome.err.find("failDeepInside"), std::string::npos) << outcome.err;
}

// The mark follows the same matching as dispatch: "%6f" decodes to "o" and the query is ignored,
// but another method or a trailing slash does not reach the marked route and gives false.
TEST(Engine, WorkerPoolMarking) {
    const Engine engine = testEngine();
    EXPECT_TRUE(engine.runsOnWorkerPool(makeRequest("GET", "/pool")));
    EXPECT_TRUE(engine.runsOnWorkerPool(makeRequest("GET", "/p%6fol?x")));
    EXPECT_FALSE(engine.runsOnWorkerPool(makeRequest("GET", "/r")));
    EXPECT_FALSE(engine.runsOnWorkerPool(makeRequest("POST", "/pool")));
    EXPECT_FALSE(engine.runsOnWorkerPool(makeRequest("GET", "/pool/")));
}

}  // namespace
}  // namespace tabulon::http
