// Reading a callgrind profile (written with --compress-strings=no and
// --compress-pos=no) to find what the program's own code costs: the
// instructions of its functions and of the maths they call, leaving out the
// graphics library they call and the benchmark loop that calls them.
#ifndef BENCH_CALLGRIND_PROFILE_H
#define BENCH_CALLGRIND_PROFILE_H

#include <string>
#include <utility>
#include <vector>

struct own_code_cost {
   double total = 0;
   // Per function: its own instructions plus those of the calls it makes
   // outside the program and the library. Largest first.
   std::vector<std::pair<std::string, double>> by_function;
};

// The program's own functions are those of program_object reached from the
// harness functions without passing through another object. A harness name
// matches a function of that name with any parameter list. Calls from them
// into an object whose path contains library_marker are left out; calls into
// any other object (the maths library) are counted. False when the text is
// not a profile of this form.
bool own_code_instructions(const std::string& profile, const std::string& program_object,
                           const std::vector<std::string>& harness,
                           const std::string& library_marker, own_code_cost& out);

// A function name without its parameter list or "(anonymous namespace)::".
std::string short_function_name(const std::string& name);

#endif
