#include <cstdio>

#include "platform/console.h"

namespace dbfshort {

void ReportError(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace dbfshort
