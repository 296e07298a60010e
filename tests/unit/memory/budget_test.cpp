/*
 * Checks the accounting of memory against one budget shared by the whole process. Each fixture
 * test runs with a budget of 1000 bytes, so the sums can be followed by hand. Reservations either
 * succeed, wait for others to be released, or fail with a message; replies are counted even when
 * they do not fit. Request scopes add a second limit, the share one request may hold, and give
 * everything back when they end.
 */
#include "memory/budget.hpp"
#include "memory/request_memory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace tabulon::memory {
namespace {

using namespace std::chrono_literals;

class Budget : public ::testing::Test {
protected:
    void SetUp() override { setBudget(1000); }
    // The budget is global and outlives the test, so the machine's default is put back for
    // whatever runs next.
    void TearDown() override { setBudget(machineDefaultBudget()); }
};

// Sizes are rounded to one decimal and a trailing ".0" is dropped: 1536 / 1024 gives "1.5 KiB",
// while 2047 / 1024 is about 1.999 and gives "2 KiB".
TEST(SizeText, NamesTheLargestWholeUnit) {
    const std::pair<std::uint64_t, std::string> cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1 KiB"},
        {1536, "1.5 KiB"},
        {2047, "2 KiB"},
        {std::uint64_t{15} << 20, "15 MiB"},
        {std::uint64_t{100} << 30, "100 GiB"},
        {(std::uint64_t{3} << 40) / 2, "1.5 TiB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(sizeText(bytes), text) << bytes;
}

TEST_F(Budget, MoreThanTheWholeBudgetFailsAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    Result<Reservation> taken = reserve(1001, "reading", 10s);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), "reading 1001 bytes exceeds the memory budget");
    // The allowed wait is 10 s, so finishing within 5 s shows that the call did not wait for room
    // that could never appear.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(reservedBytes(), 0u);
}

TEST_F(Budget, AReservationWaitsUntilAnotherIsReleased) {
    Result<Reservation> first = reserve(600, "reading");
    ASSERT_TRUE(first);
    // The second reservation blocks, as 600 + 600 is more than 1000, so it needs a thread of its
    // own while this one holds and then releases the first.
    auto second = std::async(std::launch::async, [] { return reserve(600, "inflating", 60s); });
    EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
    first->release();
    Result<Reservation> got = second.get();
    ASSERT_TRUE(got);
    EXPECT_EQ(reservedBytes(), 600u);
    // Moving hands the reservation over without counting it twice; releasing the new holder brings
    // the total to zero.
    Reservation moved = std::move(*got);
    EXPECT_EQ(reservedBytes(), 600u);
    moved.release();
    EXPECT_EQ(reservedBytes(), 0u);
}

TEST_F(Budget, AWaitThatRunsOutFailsWithTheBudgetText) {
    Result<Reservation> held = reserve(600, "reading");
    ASSERT_TRUE(held);
    Result<Reservation> late = reserve(600, "sending", 20ms);
    ASSERT_FALSE(late);
    // The message gives the wait in whole seconds, so 20 ms reads as "0 s".
    EXPECT_EQ(late.error(), "sending 600 bytes exceeds the memory budget left free after 0 s");
    EXPECT_EQ(reservedBytes(), 600u);
}

TEST_F(Budget, MemoryAlreadyHeldCountsAtOncePastTheBudgetAndHoldsBackNewReservations) {
    Reservation reply = accountReply(1500);
    EXPECT_EQ(reservedBytes(), 1500u);
    EXPECT_FALSE(reserve(1, "reading", 20ms));
    reply.release();
    EXPECT_TRUE(reserve(1000, "reading", 20ms));
}

TEST_F(Budget, RepliesPastTheirShareHoldBackNewReservationsWhileTheBudgetHasRoom) {
    ASSERT_EQ(replyLimit(), budget() / 4);
    // The reply limit is 250 bytes, so 251 are held and 749 of the budget are still free. Even one
    // more byte has to wait, because replies are over their share.
    Reservation reply = accountReply(replyLimit() + 1);
    EXPECT_FALSE(reserve(1, "reading", 20ms));
    EXPECT_EQ(waitForReplyRoom(20ms).error(),
              "replies waiting to be sent exceed their share of the memory budget after 0 s");
    Reservation moved = std::move(reply);
    moved.release();
    EXPECT_TRUE(reserve(1, "reading", 20ms));
    EXPECT_TRUE(waitForReplyRoom(20ms));
}

TEST_F(Budget, ARequestHoldsItsReservationsUntilItsScopeEnds) {
    // With the share as large as the budget, the failures below come from the budget and not from
    // the limit on one request.
    setRequestShare(1000);
    {
        const RequestScope scope;
        ASSERT_TRUE(reserveForRequest(300, "reading"));
        ASSERT_TRUE(reserveForRequest(400, "inflating"));
        EXPECT_EQ(reservedBytes(), 700u);
        EXPECT_EQ(reserveForRequest(2500, "inflating").error(), "inflating 2.4 KiB exceeds the memory budget");
        // Its own 700 bytes would never come free while it waited for 400 more.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(reserveForRequest(400, "sending").error(), "sending 400 bytes exceeds the memory budget");
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
    EXPECT_EQ(reservedBytes(), 0u);
    // Outside a request nothing is held, but what can never fit still fails.
    EXPECT_TRUE(reserveForRequest(900, "reading"));
    EXPECT_EQ(reservedBytes(), 0u);
    EXPECT_FALSE(reserveForRequest(1001, "reading"));
    // The fixture's cleanup does not touch the share, so the test resets it itself.
    setRequestShare(0);
}

TEST_F(Budget, ARequestMayHoldItsShareAndNoMore) {
    EXPECT_EQ(requestShare(), 250u);  // a quarter of the budget by default
    setRequestShare(5000);
    EXPECT_EQ(requestShare(), 1000u);  // never more than the budget
    setRequestShare(400);
    {
        const RequestScope scope;
        ASSERT_TRUE(reserveForRequest(300, "reading"));
        EXPECT_EQ(roomLeftForRequest(), 100u);
        // 300 + 200 passes the request's share of 400 although the budget has 700 bytes free, so
        // the message names the request and not the budget.
        EXPECT_EQ(reserveForRequest(200, "inflating").error(),
                  "inflating 200 bytes exceeds the memory allowed for one request");
        // What grows names all it has grown to.
        GrowthCharge rows("writing rows", 50);
        EXPECT_TRUE(rows.to(100));
        EXPECT_EQ(rows.to(160).error(), "writing rows 160 bytes exceeds the memory allowed for one request");
        // Growing to 100 charged just the 50 bytes beyond the starting 50, giving 300 + 50. The
        // refused growth to 160 would have made 410, and it left the count as it was.
        EXPECT_EQ(reservedBytes(), 350u);
    }
    EXPECT_EQ(reservedBytes(), 0u);  // all it held goes back with it
    setRequestShare(0);
}

}  // namespace
}  // namespace tabulon::memory
