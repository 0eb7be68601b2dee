#include "platform/program_arguments.h"

#include <csignal>

namespace dbfshort {
namespace {

// A write past the file-size limit (SIGXFSZ) or into a pipe nobody reads
// (SIGPIPE) would end the run at once, with no report and without the
// flush of the names placed so far. Ignored, they come back as EFBIG and
// EPIPE, which end the run as any failed write does.
void IgnoreSignalsOfFailedWrites() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // The first thing the program asks of this layer, so also its start-up.
  IgnoreSignalsOfFailedWrites();
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace dbfshort
