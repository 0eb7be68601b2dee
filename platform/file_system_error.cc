#include <string>

#include "platform/file_system.h"
#include "platform/printable.h"

namespace dbfshort {
namespace {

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
