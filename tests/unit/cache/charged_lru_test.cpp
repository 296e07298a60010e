#include "cache/charged_lru.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabulon {
namespace {

using Keys = std::vector<std::string>;

TEST(ChargedLru, PutsOutTheLeastRecentlyUsedUntilTheChargesFit) {
    ChargedLru lru(100);
    EXPECT_EQ(lru.charge("a", 40), Keys());
    EXPECT_EQ(lru.charge("b", 40), Keys());
    lru.touch("a");  // b is now the one used longest ago
    EXPECT_EQ(lru.charge("c", 30), Keys({"b"}));
    EXPECT_EQ(lru.used(), 70u);
    // A charge that grows counts its difference only, and never puts out the key charged.
    EXPECT_EQ(lru.charge("a", 80), Keys({"c"}));
    EXPECT_TRUE(lru.holds("a"));
    EXPECT_EQ(lru.used(), 80u);
    EXPECT_EQ(lru.charge("d", 10), Keys());
    EXPECT_EQ(lru.charge("e", 30), Keys({"a"}));
    EXPECT_EQ(lru.used(), 40u);
}

TEST(ChargedLru, AKeyOverTheWholeBudgetIsNotKeptAndCostsTheOthersNothing) {
    ChargedLru lru(100);
    EXPECT_EQ(lru.charge("a", 60), Keys());
    lru.touch("big");  // an entry still opening: uncharged
    EXPECT_EQ(lru.used(), 60u);
    EXPECT_EQ(lru.charge("big", 101), Keys({"big"}));
    EXPECT_FALSE(lru.holds("big"));
    EXPECT_TRUE(lru.holds("a"));
    EXPECT_EQ(lru.used(), 60u);
    lru.remove("a");
    lru.remove("a");
    EXPECT_EQ(lru.used(), 0u);
    EXPECT_EQ(lru.charge("b", 100), Keys());
}

TEST(ChargedLru, ABudgetOfNothingKeepsNothingCharged) {
    ChargedLru lru(0);
    lru.touch("a");
    EXPECT_TRUE(lru.holds("a"));
    EXPECT_EQ(lru.charge("a", 1), Keys({"a"}));
    EXPECT_EQ(lru.used(), 0u);
}

}  // namespace
}  // namespace tabulon
