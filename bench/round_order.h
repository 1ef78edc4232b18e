// The order in which the benchmark's kinds run, round by round, such that
// none is favoured by where it runs or what runs before it.
#ifndef BENCH_ROUND_ORDER_H
#define BENCH_ROUND_ORDER_H

#include <vector>

// Orders for `rounds` rounds of kinds 0 .. kinds - 1 (kinds even), in blocks
// of `kinds` rounds. Within each block every kind runs once at every place in
// the round, and every kind runs right after every other kind exactly once
// (a balanced Latin square). Each block's rows and kind labels are shuffled
// by a generator seeded with `seed`. rounds is rounded up to whole blocks.
std::vector<std::vector<int>> balanced_rounds(int kinds, int rounds, unsigned seed);

#endif
