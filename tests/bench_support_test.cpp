// The benchmark's figures: the order of its rounds, the median and its
// interval from paired rounds, and what a callgrind profile attributes to
// the program's own code.
#include "callgrind_profile.h"
#include "paired_stats.h"
#include "round_order.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// A profile in callgrind's uncompressed form: the benchmark's loop calls the
// program's update and drawing; they call the maths library and the
// graphics library, which calls back into the program's object.
const char* const PROFILE = R"(# callgrind format
version: 1
positions: line
events: Ir
summary: 1512

ob=/build/frame-bench
fl=/src/bench/frame_bench.cpp
fn=main
1 5
cfn=(anonymous namespace)::run(int)
calls=1 10
2 1507
fn=(anonymous namespace)::run(int)
10 7
cfi=/src/car/car.cpp
cfn=car_update(car_state&, bool, bool)
calls=4 20
11 100
cfi=/src/app/draw_frame.cpp
cfn=draw_frame(BITMAP*)
calls=4 30
12 1400

fl=/src/car/car.cpp
fn=car_update(car_state&, bool, bool)
20 40
cob=/lib/libm.so.6
cfi=s_sincos.c
cfn=sincos
calls=4 1
21 60

fn=(anonymous namespace)::to_pixel(double)
45 30

fl=/src/app/draw_frame.cpp
fn=draw_frame(BITMAP*)
30 10
cob=/lib/liballeg.so.4.4.3
cfi=???
cfn=blit
calls=4 0
31 1310
cfi=/src/car/car.cpp
cfn=car_draw_position(car_state const&)
calls=4 40
32 80

fl=/src/car/car.cpp
fn=car_draw_position(car_state const&)
40 20
cob=/lib/libm.so.6
cfi=s_round.c
cfn=round
calls=8 1
41 30
cfn=(anonymous namespace)::to_pixel(double)
calls=8 45
41 30

ob=/lib/libm.so.6
fl=s_sincos.c
fn=sincos
1 60
fl=s_round.c
fn=round
1 30

ob=/lib/liballeg.so.4.4.3
fl=???
fn=blit
0 1290
cob=/build/frame-bench
cfi=/src/bench/alloc_count.cpp
cfn=malloc
calls=1 0
0 20

ob=/build/frame-bench
fl=/src/bench/alloc_count.cpp
fn=malloc
0 20

totals: 1512
)";

const std::vector<std::string> HARNESS = {"main", "(anonymous namespace)::run"};

TEST(CallgrindProfile, OwnCodeIsOurFunctionsAndTheirMathsOnly)
{
   own_code_cost own;
   ASSERT_TRUE(own_code_instructions(PROFILE, "/build/frame-bench", HARNESS, "liballeg", own));
   // Left out: the loop's own 12, the graphics library's 1310 (with what it
   // called back), and the program's calls to its own functions, whose
   // costs are counted where they are spent.
   EXPECT_EQ(own.total, 190.0);
   std::vector<std::pair<std::string, double>> by_name;
   for (const auto& [name, cost] : own.by_function)
      by_name.emplace_back(short_function_name(name), cost);
   const std::vector<std::pair<std::string, double>> expected = {
      {"car_update", 100.0}, {"car_draw_position", 50.0}, {"to_pixel", 30.0}, {"draw_frame", 10.0}};
   EXPECT_EQ(by_name, expected);
}

TEST(CallgrindProfile, RefusesTextWithoutTheProfileOrItsHarness)
{
   own_code_cost own;
   EXPECT_FALSE(own_code_instructions("", "/build/frame-bench", HARNESS, "liballeg", own));
   EXPECT_FALSE(own_code_instructions(PROFILE, "/build/frame-bench", {"measure"}, "liballeg", own));
   EXPECT_FALSE(own_code_instructions(PROFILE, "/build/other", HARNESS, "liballeg", own));
}

}  // namespace
