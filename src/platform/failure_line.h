// The one line the program writes when it cannot go on, and its exit status
// then: for every platform, below the program, since the start watchdog and
// the lost-display handler write it from a signal handler.
#ifndef PLATFORM_FAILURE_LINE_H
#define PLATFORM_FAILURE_LINE_H

#include <cstddef>

// The prefix of its messages, its window's name and class, its message
// box's title.
constexpr const char* PROGRAM_NAME = "car";

// Exit status of a program that could not start.
constexpr int START_FAILED = 1;

// Writes "car: <what>: <reason>" and a newline into out (size bytes, cut
// short if need be) and gives its length. An empty reason is written as
// "no reason given". Safe to use ahead of a signal handler that writes it.
int format_failure_line(char* out, std::size_t size, const char* what, const char* reason);

#endif
