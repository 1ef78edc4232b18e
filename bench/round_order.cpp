// Balanced orders of the benchmark's kinds (see round_order.h).
#include "round_order.h"

#include <algorithm>
#include <numeric>
#include <random>

std::vector<std::vector<int>> balanced_rounds(int kinds, int rounds, unsigned seed)
{
   // The first row runs 0, 1, n-1, 2, n-2, ...; row r adds r to each. For an
   // even n the steps between neighbours (1, -2, 3, -4, ...) are all
   // different modulo n, so each ordered pair of kinds is adjacent once.
   std::vector<int> first(kinds);
   for (int i = 0; i < kinds; ++i)
      first[i] = i % 2 ? (i + 1) / 2 : (kinds - i / 2) % kinds;
   std::mt19937 random(seed);
   std::vector<int> rows(kinds), label(kinds);
   std::vector<std::vector<int>> orders;
   while (static_cast<int>(orders.size()) < rounds) {
      std::iota(rows.begin(), rows.end(), 0);
      std::iota(label.begin(), label.end(), 0);
      std::shuffle(rows.begin(), rows.end(), random);
      std::shuffle(label.begin(), label.end(), random);
      for (int r : rows) {
         std::vector<int> order(kinds);
         for (int i = 0; i < kinds; ++i)
            order[i] = label[(first[i] + r) % kinds];
         orders.push_back(order);
      }
   }
   return orders;
}
