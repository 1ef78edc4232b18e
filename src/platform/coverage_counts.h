// gcov's counts, written before the program ends by a signal it raises
// again or by _exit, which both skip the exit handlers that write them. Only
// the coverage build (CAR_COVERAGE, ./build.sh coverage) writes any.
#ifndef PLATFORM_COVERAGE_COUNTS_H
#define PLATFORM_COVERAGE_COUNTS_H

#ifdef CAR_COVERAGE
extern "C" void __gcov_dump(void);
#endif

inline void write_coverage_counts()
{
#ifdef CAR_COVERAGE
   __gcov_dump();
#endif
}

#endif
