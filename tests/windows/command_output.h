#ifndef DBFSHORT_TESTS_WINDOWS_COMMAND_OUTPUT_H_
#define DBFSHORT_TESTS_WINDOWS_COMMAND_OUTPUT_H_

#include <cstdio>
#include <string>

namespace dbfshort::testing_support {

// What the shell command `command` writes on its standard output.
inline std::string CommandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) {
    output.append(buffer, n);
  }
  pclose(pipe);
  return output;
}

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_WINDOWS_COMMAND_OUTPUT_H_
