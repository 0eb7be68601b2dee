#ifndef DBFSHORT_PLATFORM_LINUX_SYSTEM_FAILURE_H_
#define DBFSHORT_PLATFORM_LINUX_SYSTEM_FAILURE_H_

#include <cstring>
#include <string>

#include "platform/file_system.h"

namespace dbfshort::linux_layer {

// Reasons of the Linux layer's own, beside the errno values.
inline constexpr int kNotRegularFile = -1;
// The bytes copied fell short of the table's size as it was opened.
inline constexpr int kCopyEndedShort = -2;
// The table's size is no longer the one it had when it was opened.
inline constexpr int kTableSizeChanged = -3;

// A failed step inside the Linux layer, by its errno value; the member of
// FileSystem that took the step reports it with its operation and path.
class SystemFailure {
 public:
  explicit SystemFailure(int error) : error_(error) {}
  int error() const { return error_; }
  std::string Reason() const {
    switch (error_) {
      case kNotRegularFile:
        return "not a regular file";
      case kCopyEndedShort:
        return "the table's copy ended short";
      case kTableSizeChanged:
        return "the table changed size while it was copied";
      default:
        return std::strerror(error_);
    }
  }

 private:
  int error_;
};

[[noreturn]] inline void FailWith(int error) { throw SystemFailure(error); }

// Runs `step`, reporting a SystemFailure in it as `operation` on `path`.
template <typename Step>
auto ReportingAs(const std::string& operation, const std::string& path,
                 Step step) {
  try {
    return step();
  } catch (const SystemFailure& failure) {
    throw FileSystemError(operation, path, failure.Reason());
  }
}

}  // namespace dbfshort::linux_layer

#endif  // DBFSHORT_PLATFORM_LINUX_SYSTEM_FAILURE_H_
