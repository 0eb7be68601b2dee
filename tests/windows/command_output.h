#ifndef DBFSHORT_TESTS_WINDOWS_COMMAND_OUTPUT_H_
#define DBFSHORT_TESTS_WINDOWS_COMMAND_OUTPUT_H_

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "tests/support/program_runner.h"

namespace dbfshort::testing_support {

// What the shell command `command` writes on its standard output.
inline std::string CommandOutput(const std::string& command,
                                 int* status = nullptr) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) {
    output.append(buffer, n);
  }
  const int ended = pclose(pipe);
  if (status != nullptr) *status = ended;
  return output;
}

// Under Wine even a program that cannot be opened takes some 16 ms of
// processor time to fail, counted with a shell and `timeout` around it. A
// command that ended with status 1, not a word and less than 12 ms never
// reached its program: Wine's own start failed, as in StartedRun.
inline constexpr long kLessThanWineStartsInAShellMicroseconds = 12000;

inline long ChildrenCpuMicroseconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return CpuMicroseconds(usage);
}

// What the shell command `command`, which starts a program under Wine,
// writes on its standard output, and how it ended (as `pclose` tells). A
// start that Wine ended before it began is run again, as StartedRun does,
// and said so on standard error. A command that costs more processor time
// around the program (a trace) gives its own `less_than_microseconds`.
inline std::string WineCommandOutput(
    const std::string& command, int* status = nullptr,
    long less_than_microseconds = kLessThanWineStartsInAShellMicroseconds) {
  for (int start = 1;; ++start) {
    const long before = ChildrenCpuMicroseconds();
    int ended = 0;
    std::string output = CommandOutput(command, &ended);
    const long spent = ChildrenCpuMicroseconds() - before;
    if (status != nullptr) *status = ended;
    const bool wine_start_failed = WIFEXITED(ended) &&
                                   WEXITSTATUS(ended) == 1 && output.empty() &&
                                   spent < less_than_microseconds;
    if (start == kWineStartsTried || !wine_start_failed) return output;
    constexpr std::size_t kShown = 100;
    std::cerr << "Wine ended '" << command.substr(0, kShown)
              << (command.size() > kShown ? "...'" : "'")
              << " with status 1 after " << spent
              << " us of processor time, before it began; starting it again\n";
  }
}

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_WINDOWS_COMMAND_OUTPUT_H_
