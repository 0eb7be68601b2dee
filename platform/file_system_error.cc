#include <cstdio>
#include <string>

#include "platform/file_system.h"

namespace dbfshort {
namespace {

// A report is one line, whatever bytes a name holds: control characters are
// shown as \xNN.
std::string Printable(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string Report(const std::string& operation, const std::string& path,
                   const std::string& reason) {
  std::string report = "cannot ";
  report += Printable(operation);
  report += " '";
  report += Printable(path);
  report += "': ";
  report += Printable(reason);
  return report;
}

}  // namespace

FileSystemError::FileSystemError(std::string operation, std::string path,
                                 std::string reason)
    : std::runtime_error(Report(operation, path, reason)),
      operation_(std::move(operation)),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

std::string CopyOperation(const std::string& source) {
  // Built piece by piece: GCC 12 warns falsely on `"..." + source + "..."`.
  std::string operation = "copy '";
  operation += source;
  operation += "' to";
  return operation;
}

}  // namespace dbfshort
