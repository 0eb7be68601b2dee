#include "platform/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_system.h"

namespace dbfshort {

void ReportError(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void WriteOutput(const std::string& text) {
  errno = 0;
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
  if (written != text.size() || std::fflush(stdout) != 0) {
    const int error = errno != 0 ? errno : EIO;
    throw FileSystemError("write", "standard output", std::strerror(error));
  }
}

void ShowOutput(const std::string& text) { WriteOutput(text); }

std::string PlatformHelp() { return ""; }

}  // namespace dbfshort
