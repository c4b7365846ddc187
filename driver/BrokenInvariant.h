// What the driver does when one of its own rules turns out broken (a job
// committed out of turn, a console slot asked for after its text went out):
// it says so on standard error and stops at once, rather than hang or go on
// with a queue it can no longer trust.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] inline void BrokenInvariant(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "Brindleway stopped: internal error - %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}
