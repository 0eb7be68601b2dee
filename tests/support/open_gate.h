#ifndef DBFSHORT_TESTS_SUPPORT_OPEN_GATE_H_
#define DBFSHORT_TESTS_SUPPORT_OPEN_GATE_H_

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace dbfshort::testing_support {

// Holds another process's first open of one file or folder until a change
// has been made, with fanotify's permission events: a real run stopped at a
// known step, where a change made on a timer would land there only by luck.
// Needs root and a kernel with those events; `why_not()` says what failed.
class OpenGate {
 public:
  // From now on, the first open of `path` by another process waits until
  // `change` has run (in a thread of the gate's own).
  OpenGate(const std::filesystem::path& path, std::function<void()> change);
  // Lets every open go on.
  ~OpenGate();
  OpenGate(const OpenGate&) = delete;
  OpenGate& operator=(const OpenGate&) = delete;

  bool works() const { return why_not_.empty(); }
  const std::string& why_not() const { return why_not_; }
  // Whether the open came and the change was made.
  bool changed() const { return changed_; }

 private:
  void Serve();

  int fd_ = -1;
  std::function<void()> change_;
  std::string why_not_;
  std::atomic<bool> changed_{false};
  std::atomic<bool> stopping_{false};
  std::thread server_;
};

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_SUPPORT_OPEN_GATE_H_
