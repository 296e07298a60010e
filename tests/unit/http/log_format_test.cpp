/*
 * Pins the exact text that request logging produces: durations, the client's address and the
 * finished access line. Tables of input and expected text go through formatDuration, clientAddress
 * and formatAccessLine, and parseAddressRange builds the proxy list for one of the address tests.
 * The tests share no state, but the access line test changes one record step by step, so its later
 * expectations rest on what the earlier steps left in it.
 */
#include "http/client_address.hpp"
#include "http/duration_text.hpp"
#include "http/middleware.hpp"
#include "http/process_log.hpp"
#include "text/quote.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabulon::http {
namespace {

using namespace std::chrono_literals;

TEST(LogFormat, DurationText) {
    // Below one second the largest unit that fits is used, with trailing zeros of the fraction
    // dropped: 85041ns is 85.041µs and 1500us is 1.5ms. From a minute up, the smaller units are
    // written even when they are zero, so 3600s is 1h0m0s. 3723500ms splits into 3600s, 120s and
    // 3.5s, hence 1h2m3.5s. Zero has the unit s, and a negative duration keeps its sign in front.
    const std::vector<std::pair<std::chrono::nanoseconds, std::string>> cases = {
        {0ns, "0s"},
        {1ns, "1ns"},
        {999ns, "999ns"},
        {1000ns, "1\u00b5s"},
        {1500ns, "1.5\u00b5s"},
        {85041ns, "85.041\u00b5s"},
        {999999ns, "999.999\u00b5s"},
        {1ms, "1ms"},
        {1000001ns, "1.000001ms"},
        {1500us, "1.5ms"},
        {1s, "1s"},
        {1000000001ns, "1.000000001s"},
        {2000123us, "2.000123s"},
        {90s, "1m30s"},
        {60s, "1m0s"},
        {3600s, "1h0m0s"},
        {3723500ms, "1h2m3.5s"},
        {-1500us, "-1.5ms"},
    };
    for (const auto& [duration, expected] : cases) EXPECT_EQ(formatDuration(duration), expected) << duration.count();
}

TEST(LogFormat, ClientAddress) {
    struct Case {
        std::string peer, forwardedFor, realIp, expected;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", "", "", "127.0.0.1"},
        {"::ffff:127.0.0.1", "", "", "127.0.0.1"},
        {"::1", "", "", "::1"},
        {"2001:0db8:0000:0000:0000:0000:0000:0001", "", "", "2001:db8::1"},
        {"2001:db8:0:0:1:0:0:1", "", "", "2001:db8::1:0:0:1"},
        {"fe80:0:0:1:0:0:0:1", "", "", "fe80:0:0:1::1"},
        {"1:0:2:0:3:0:4:0", "", "", "1:0:2:0:3:0:4:0"},
        {"::", "", "", "::"},
        {"::1.2.3.4", "", "", "::102:304"},
        // A peer that is no IP address gives nothing, whatever the headers say.
        {"", "203.0.113.7", "", ""},
        {"unix-socket", "", "", ""},
        // Every peer is trusted: the first forwarded item, as written.
        {"127.0.0.1", "203.0.113.7, 10.0.0.1", "", "203.0.113.7"},
        {"127.0.0.1", " 2001:DB8::1 ,10.0.0.1", "", "2001:DB8::1"},
        {"127.0.0.1", "::ffff:10.1.1.1", "", "::ffff:10.1.1.1"},
        // One item that is no address voids the whole header.
        {"127.0.0.1", "proxy, 10.0.0.1", "", "127.0.0.1"},
        {"127.0.0.1", "proxy, 10.0.0.1", "198.51.100.2", "198.51.100.2"},
        {"127.0.0.1", "10.0.0.1, proxy", "198.51.100.2, 10.0.0.9", "198.51.100.2"},
        {"127.0.0.1", "203.0.113.7,", "", "127.0.0.1"},
        {"127.0.0.1", "010.0.0.1", "", "127.0.0.1"},
        {"127.0.0.1", "fe80::1%eth0", "", "127.0.0.1"},
        {"127.0.0.1", "1.2.3", "x", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clientAddress(c.peer, c.forwardedFor, c.realIp), c.expected)
            << c.peer << " | " << c.forwardedFor << " | " << c.realIp;
    }
}

// With a proxy list the search runs from the right end of the forwarded header, where the call
// without a list takes the leftmost item.
TEST(LogFormat, ClientAddressBehindTrustedProxies) {
    std::vector<AddressRange> proxies;
    for (const char* text : {"10.0.0.0/8", "192.0.2.1", "2001:db8::/32", "::ffff:198.51.100.0/120"})
        proxies.push_back(*parseAddressRange(text));
    const struct {
        const char* peer;
        const char* forwardedFor;
        const char* realIp;
        const char* expected;
    } cases[] = {
        // An untrusted peer is the client, whatever it claims.
        {"203.0.113.9", "1.2.3.4", "5.6.7.8", "203.0.113.9"},
        {"11.0.0.1", "1.2.3.4", "", "11.0.0.1"},
        {"2001:db9::1", "1.2.3.4", "", "2001:db9::1"},
        // A trusted peer: the last forwarded address that is no trusted proxy, as written.
        {"10.9.9.9", "6.6.6.6, 203.0.113.7, 10.0.0.2", "", "203.0.113.7"},
        {"::ffff:10.0.0.1", "203.0.113.7", "", "203.0.113.7"},
        {"2001:db8:ffff::1", "203.0.113.7, 192.0.2.1", "", "203.0.113.7"},
        {"198.51.100.200", "198.51.100.0", "", "198.51.100.0"},  // every one a proxy: the first
        {"192.0.2.1", "proxy, 10.0.0.1", "198.51.100.2", "198.51.100.2"},
        {"192.0.2.1", "", "", "192.0.2.1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clientAddress(c.peer, c.forwardedFor, c.realIp, proxies), c.expected)
            << c.peer << " | " << c.forwardedFor << " | " << c.realIp;
    }
    // A prefix may not exceed the address width, 32 or 128 bits, and must be a single number after
    // a single slash. A host name is no range either.
    for (const char* text : {"10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/8/8", "/8", "10.0.0.0/-1", "host"})
        EXPECT_FALSE(parseAddressRange(text)) << text;
}

TEST(LogFormat, AccessLine) {
    AccessRecord record;
    record.completed = std::chrono::system_clock::now();
    record.status = 200;
    record.latency = 85041ns;
    record.client = "127.0.0.1";
    record.method = "GET";
    record.path = "/api/v1/health";
    // The stamp is built from the record's own time, so the test holds at any moment and in any
    // time zone. The time must stay unchanged below, since every later expectation reuses this
    // stamp.
    const std::string stamp = "[TABULON] " + formatLocalTime(record.completed, " - ");
    // The latency is right-aligned in 13 columns and the client in 15. The micro sign takes two
    // bytes in UTF-8 but counts as one column: 85.041µs gets five spaces of padding, as the
    // eight-letter 1h2m3.5s does.
    EXPECT_EQ(formatAccessLine(record, false),
              stamp + " | 200 |      85.041\u00b5s |       127.0.0.1 | GET      \"/api/v1/health\"\n");

    record.status = 404;
    record.method = "OPTIONS";
    record.rawQuery = "a=1&b";
    // Longer than its 15 columns, this address is written whole and pushes the rest of the line to
    // the right.
    record.client = "2001:db8:1234:5678:9abc:def0:1:2";
    record.latency = 3723500ms;
    // Errors follow the access line, one to a line, numbered from 01.
    record.errors = {"first", "second"};
    EXPECT_EQ(formatAccessLine(record, false),
              stamp +
                  " | 404 |      1h2m3.5s | 2001:db8:1234:5678:9abc:def0:1:2 | OPTIONS  \"/api/v1/health?a=1&b\"\n"
                  "Error #01: first\nError #02: second\n");

    // Without this reset the error lines and the query would turn up in each coloured line below.
    record.errors.clear();
    record.rawQuery.clear();
    record.client = "127.0.0.1";
    record.latency = 1s;
    // The status colour goes by the hundreds, and 99 gets the same colour as 500. A method outside
    // the known ones, such as BREW, gets the plain reset code as its colour.
    const std::vector<std::tuple<int, std::string, std::string, std::string>> colours = {
        {101, "\x1b[90;47m", "GET", "\x1b[97;44m"},     {204, "\x1b[97;42m", "POST", "\x1b[97;46m"},
        {301, "\x1b[90;47m", "PUT", "\x1b[90;43m"},     {404, "\x1b[90;43m", "DELETE", "\x1b[97;41m"},
        {500, "\x1b[97;41m", "PATCH", "\x1b[97;42m"},   {99, "\x1b[97;41m", "HEAD", "\x1b[97;45m"},
        {200, "\x1b[97;42m", "OPTIONS", "\x1b[90;47m"}, {200, "\x1b[97;42m", "BREW", "\x1b[0m"},
    };
    for (const auto& [status, statusColour, method, methodColour] : colours) {
        record.status = status;
        record.method = method;
        char code[8];
        std::snprintf(code, sizeof code, "%3d", status);
        std::string padded = method;
        // The method is padded to 7 columns; taking the larger size keeps resize from cutting a
        // longer name.
        padded.resize(std::max<std::size_t>(7, method.size()), ' ');
        EXPECT_EQ(formatAccessLine(record, true), stamp + " |" + statusColour + " " + code + " \x1b[0m| " +
                                                      "           1s |       127.0.0.1 |" + methodColour + " " +
                                                      padded + " \x1b[0m \"/api/v1/health\"\n");
    }
}

}  // namespace
}  // namespace tabulon::http
