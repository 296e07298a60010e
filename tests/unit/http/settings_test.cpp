/*
 * Checks how environment variables become Settings, including defaults, trimming, unit conversion
 * and refusals. Each test hands readSettings a lookup backed by a map, so the variables of the
 * real process play no part. A refused value makes the whole read fail, with a message that names
 * the variable and repeats the value.
 */
#include "http/settings.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace tabulon::http {
namespace {

using Environment = std::map<std::string, std::string>;

// A missing name gives a null pointer, as getenv does. The returned pointer belongs to the map,
// which is often a temporary that ends with the calling statement, so Settings must own its texts.
Result<Settings> readFrom(const Environment& environment) {
    return readSettings([&](const char* name) -> const char* {
        const auto it = environment.find(name);
        return it == environment.end() ? nullptr : it->second.c_str();
    });
}

TEST(Settings, NothingGivenIsTheContractsDefault) {
    // An empty variable counts as an unset one, so both environments must give the same defaults.
    for (const Environment& environment : {Environment{}, Environment{{"PORT", ""}, {"TABULON_TOKEN", ""}}}) {
        Result<Settings> settings = readFrom(environment);
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->listenAddress(), ":8080");
        EXPECT_TRUE(settings->protections().empty());
        // These limits stay unset rather than zero, while the body time falls back to 60 seconds.
        EXPECT_FALSE(settings->maxBodyBytes || settings->headerTimeout || settings->idleTimeout);
        EXPECT_EQ(settings->bodyTime().count(), 60);
        EXPECT_TRUE(settings->trustedProxies.empty());
    }
}

TEST(Settings, ListenAddresses) {
    const struct {
        const char* listen;
        const char* address;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1:9000"},
        {"::1", "[::1]:9000"},
        {"[::1]", "[::1]:9000"},
        {" 0.0.0.0 ", "0.0.0.0:9000"},
    };
    for (const auto& c : cases) {
        // The port comes from its own variable and is appended to the host. An IPv6 host gets
        // brackets, which are not doubled when already there.
        Result<Settings> settings = readFrom({{"PORT", "9000"}, {"TABULON_LISTEN", c.listen}});
        ASSERT_TRUE(settings) << c.listen;
        EXPECT_EQ(settings->listenAddress(), c.address) << c.listen;
    }
}

TEST(Settings, ListsAreTrimmedAndEmptyItemsDropped) {
    Result<Settings> settings = readFrom(
        {{"TABULON_ALLOWED_ORIGINS", " https://a.example , ,http://b:3000,"}, {"TABULON_ALLOWED_HOSTS", "localhost"}});
    ASSERT_TRUE(settings);
    // The origins split at commas into four items, of which the blank second and the empty last
    // are dropped.
    EXPECT_EQ(settings->allowedOrigins, (std::vector<std::string>{"https://a.example", "http://b:3000"}));
    EXPECT_EQ(settings->allowedHosts, (std::vector<std::string>{"localhost"}));
}

TEST(Settings, LimitsAndTheirRefusals) {
    Result<Settings> settings = readFrom({{"TABULON_MAX_BODY_MB", "3"},
                                          {"TABULON_HEADER_TIMEOUT_S", "5"},
                                          {"TABULON_IDLE_TIMEOUT_S", "60"},
                                          {"TABULON_MEMORY_MB", "4096"},
                                          {"TABULON_BODY_TIMEOUT_S", "7"}});
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->bodyTime().count(), 7);
    // A megabyte is 2^20 bytes, so 3 becomes 3145728.
    EXPECT_EQ(*settings->maxBodyBytes, 3u << 20);
    // 4096 MB is 2^32 bytes, one more than 32 bits can hold, hence the 64-bit operand.
    EXPECT_EQ(*settings->memoryBudgetBytes, std::uint64_t{4} << 30);
    EXPECT_EQ(settings->headerTimeout->count(), 5);
    EXPECT_EQ(settings->idleTimeout->count(), 60);

    // Zero is refused for these limits, as are signs, fractions and trailing letters.
    // 99999999999999999999 exceeds 64 bits; 9999999999 would fit there but is still too large for
    // a timeout.
    const struct {
        const char* name;
        const char* value;
    } refused[] = {
        {"TABULON_MAX_BODY_MB", "0"},        {"TABULON_MAX_BODY_MB", "-2"},
        {"TABULON_MAX_BODY_MB", "2x"},       {"TABULON_MAX_BODY_MB", "99999999999999999999"},
        {"TABULON_HEADER_TIMEOUT_S", "1.5"}, {"TABULON_IDLE_TIMEOUT_S", "9999999999"},
        {"TABULON_MEMORY_MB", "0"},          {"TABULON_MEMORY_MB", "1.5"},
        {"TABULON_BODY_TIMEOUT_S", "0"},
    };
    for (const auto& c : refused) {
        Result<Settings> bad = readFrom({{c.name, c.value}});
        ASSERT_FALSE(bad) << c.name << "=" << c.value;
        EXPECT_EQ(bad.error(), std::string(c.name) + ": not a positive whole number: " + c.value);
    }
}

TEST(Settings, CacheBudgetInMegabytesWhereZeroTurnsItOff) {
    // Here zero is a valid value, unlike for the limits above, and a null entry stands for an
    // unset variable, which gives 256 MB.
    const struct {
        const char* value;
        std::uint64_t bytes;
    } kept[] = {{nullptr, 256u << 20}, {"0", 0}, {" 1 ", 1u << 20}, {"4096", 4096ull << 20}};
    for (const auto& c : kept) {
        // A null pointer cannot become a std::string, so the unset case needs an empty map.
        Result<Settings> settings = c.value ? readFrom({{"TABULON_CACHE_MB", c.value}}) : readFrom({});
        ASSERT_TRUE(settings) << (c.value ? c.value : "unset");
        EXPECT_EQ(settings->cacheBytes, c.bytes) << (c.value ? c.value : "unset");
    }
    for (const char* value : {"-1", "2x", "1.5", "99999999999999999999"}) {
        Result<Settings> bad = readFrom({{"TABULON_CACHE_MB", value}});
        ASSERT_FALSE(bad) << value;
        EXPECT_EQ(bad.error(), std::string("TABULON_CACHE_MB: not a whole number of megabytes: ") + value);
    }
}

TEST(Settings, TokenFromAFileLosesItsLineEnds) {
    const std::string path = ::testing::TempDir() + "tabulon-token";
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read. Binary mode keeps the line ends byte for byte.
    std::ofstream(path, std::ios::binary) << "tok en\r\n\n";
    Result<Settings> settings = readFrom({{"TABULON_TOKEN_FILE", path}});
    // Removing the file before the first assertion keeps a failed one from leaving it behind. The
    // inner space of the token survives; only the line ends go.
    std::remove(path.c_str());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->token, "tok en");
    EXPECT_EQ(settings->protections(), std::vector<std::string>{"bearer token"});
}

}  // namespace
}  // namespace tabulon::http
