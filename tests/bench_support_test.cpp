// The benchmark's figures: the order of its rounds, and the median and its
// interval from paired rounds.
#include "paired_stats.h"
#include "round_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// In every block of `kinds` rounds each kind runs once at each place and
// right after each other kind exactly once.
TEST(RoundOrder, EveryBlockIsBalanced)
{
   struct order_case {
      int kinds;
      int rounds;
      int expected_rounds;
   };
   const order_case cases[] = {{2, 2, 2}, {4, 9, 12}, {6, 41, 42}, {8, 16, 16}};
   for (const order_case& c : cases) {
      const std::vector<std::vector<int>> orders = balanced_rounds(c.kinds, c.rounds, 7);
      ASSERT_EQ(static_cast<int>(orders.size()), c.expected_rounds) << c.kinds << " kinds";
      for (int block = 0; block < c.expected_rounds; block += c.kinds) {
         std::vector<std::vector<int>> at_place(c.kinds, std::vector<int>(c.kinds));
         std::vector<std::vector<int>> after(c.kinds, std::vector<int>(c.kinds));
         for (int r = block; r < block + c.kinds; ++r) {
            ASSERT_EQ(static_cast<int>(orders[r].size()), c.kinds);
            for (int i = 0; i < c.kinds; ++i) {
               ASSERT_TRUE(orders[r][i] >= 0 && orders[r][i] < c.kinds);
               ++at_place[orders[r][i]][i];
               if (i > 0)
                  ++after[orders[r][i - 1]][orders[r][i]];
            }
         }
         for (int a = 0; a < c.kinds; ++a)
            for (int b = 0; b < c.kinds; ++b) {
               EXPECT_EQ(at_place[a][b], 1) << c.kinds << " kinds, kind " << a << " at " << b;
               EXPECT_EQ(after[a][b], a == b ? 0 : 1) << c.kinds << " kinds, " << b << " after " << a;
            }
      }
   }
}

TEST(RoundOrder, TheSeedDecidesTheOrder)
{
   EXPECT_EQ(balanced_rounds(6, 42, 1), balanced_rounds(6, 42, 1));
   EXPECT_NE(balanced_rounds(6, 42, 1), balanced_rounds(6, 42, 2));
}

TEST(PairedStats, MedianOfUnsortedValues)
{
   EXPECT_EQ(median({3.0, 1.0, 2.0}), 2.0);
   EXPECT_EQ(median({4.0, 1.0, 3.0, 2.0}), 2.5);
   EXPECT_EQ(median({7.0}), 7.0);
}

// The interval's ends are the j-th smallest and j-th largest values, j the
// largest with P(Binomial(n, 1/2) < j) <= 2.5 %, worked out separately.
TEST(PairedStats, IntervalEndsAreTheBinomialOrderStatistics)
{
   struct interval_case {
      int n;
      int j;
   };
   const interval_case cases[] = {{1, 1}, {5, 1}, {6, 1}, {9, 2}, {10, 2}, {20, 6}, {41, 14}};
   for (const interval_case& c : cases) {
      std::vector<double> v;
      for (int i = c.n; i >= 1; --i)   // 1..n, given largest first
         v.push_back(i);
      const median_interval m = median_with_interval(v);
      EXPECT_EQ(m.low, c.j) << "n = " << c.n;
      EXPECT_EQ(m.high, c.n + 1 - c.j) << "n = " << c.n;
      EXPECT_EQ(m.median, (c.n + 1) / 2.0) << "n = " << c.n;
   }
}

// Each round's figure over its pair: a cost that is higher comes out above
// 1, and a round's order is kept, so the paired median is of the right rounds.
TEST(PairedStats, RatiosAreEachAOverItsB)
{
   const std::vector<double> slower = {110.0, 300.0, 45.0};
   const std::vector<double> floor = {100.0, 200.0, 50.0};
   EXPECT_EQ(ratios(slower, floor), (std::vector<double>{1.1, 1.5, 0.9}));
   EXPECT_TRUE(ratios({}, {}).empty());
}

}  // namespace
