// Figures from repeated, paired samples: the median, a confidence interval
// for it that assumes nothing about the distribution, and per-round ratios.
#ifndef BENCH_PAIRED_STATS_H
#define BENCH_PAIRED_STATS_H

#include <vector>

struct median_interval {
   double median;
   double low;    // the interval holds the true median with at least
   double high;   // MEDIAN_CONFIDENCE probability
};

constexpr double MEDIAN_CONFIDENCE = 0.95;

// The middle value; the mean of the two middle ones for an even count.
// Not for an empty list.
double median(std::vector<double> v);

// The median and the order statistics that bound it: the j-th smallest and
// the j-th largest value, j as large as the binomial distribution allows for
// MEDIAN_CONFIDENCE. With fewer than 6 values no such j exists and the
// interval is the whole range. Not for an empty list.
median_interval median_with_interval(std::vector<double> v);

// Element by element a[i] / b[i]; the lists have the same length.
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b);

#endif
