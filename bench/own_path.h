// The running benchmark's own path, so that it can run itself again under
// valgrind to count one measurement's instructions.
#ifndef CAR_BENCH_OWN_PATH_H
#define CAR_BENCH_OWN_PATH_H

#include <string>

// The path of this process's executable, or "" if it cannot be read.
std::string own_path();

#endif
