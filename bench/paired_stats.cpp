// Figures from repeated, paired samples (see paired_stats.h).
#include "paired_stats.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// P(X <= k) for X ~ Binomial(n, 1/2).
double binomial_half_cdf(int n, int k)
{
   double term = std::pow(0.5, n);   // P(X = 0)
   double sum = 0;
   for (int i = 0; i <= k; ++i) {
      sum += term;
      term = term * (n - i) / (i + 1);
   }
   return sum;
}

}  // namespace

double median(std::vector<double> v)
{
   std::sort(v.begin(), v.end());
   const std::size_t n = v.size();
   return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

median_interval median_with_interval(std::vector<double> v)
{
   std::sort(v.begin(), v.end());
   const int n = static_cast<int>(v.size());
   // The true median lies below the j-th smallest value with probability
   // P(X <= j - 1), and above the j-th largest with the same probability.
   const double tail = (1 - MEDIAN_CONFIDENCE) / 2;
   int j = 1;
   while (j < n / 2 && binomial_half_cdf(n, j) <= tail)
      ++j;
   return {median(v), v[j - 1], v[n - j]};
}

std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b)
{
   std::vector<double> r(a.size());
   for (std::size_t i = 0; i < a.size(); ++i)
      r[i] = a[i] / b[i];
   return r;
}
