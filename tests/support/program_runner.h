#ifndef DBFSHORT_TESTS_SUPPORT_PROGRAM_RUNNER_H_
#define DBFSHORT_TESTS_SUPPORT_PROGRAM_RUNNER_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace dbfshort::testing_support {

struct RunResult {
  int exit_status = -1;  // -1 when killed by a signal
  std::string out;
  std::string err;
  int signal = 0;          // the signal that ended the run, if any
  bool timed_out = false;  // killed because it ran past its time limit
};

// How long RunDbfshort waits for a run: generous even for Wine's first
// start. A run that hangs still ends, and its test fails on the status
// instead of stalling the suite.
inline constexpr std::chrono::minutes kWaitForARun{5};

// Runs the built program (or DBFSHORT_BINARY, started through
// DBFSHORT_LAUNCHER when that is set) in `folder` with `arguments`, and waits
// for it, killing it after kWaitForARun.
RunResult RunDbfshort(const std::filesystem::path& folder,
                      const std::vector<std::string>& arguments = {});

// True when the program is started through Wine (DBFSHORT_LAUNCHER says so).
bool RunsUnderWine();

// `path` as the program sees it: under Wine, on drive Z: (the host's root)
// with backslashes.
std::string ProgramPath(const std::filesystem::path& path);

// Starts `command` (found on PATH) in `folder` (here when empty), with
// standard input from /dev/null, standard output on `out_fd` and standard
// error on `err_fd` (/dev/null when -1). A child that cannot be set up ends
// with status 127. Gives the child's pid, or -1 when it cannot fork.
pid_t StartProgram(const std::vector<std::string>& command,
                   const std::filesystem::path& folder, int out_fd,
                   int err_fd = -1);

// How many times, in all, a program is started that Wine ended before it
// could begin.
inline constexpr int kWineStartsTried = 3;

// The processor time, user and system, that `usage` counts.
long CpuMicroseconds(const rusage& usage);

// A run of the program (as RunDbfshort starts it) that goes on in the
// background until it is waited for; one still running at destruction is
// killed. With `output_to`, standard output goes to that existing file
// instead of being captured.
class StartedRun {
 public:
  explicit StartedRun(const std::filesystem::path& folder,
                      const std::vector<std::string>& arguments = {},
                      const std::string& output_to = "");
  ~StartedRun();
  StartedRun(const StartedRun&) = delete;
  StartedRun& operator=(const StartedRun&) = delete;

  pid_t pid() const { return pid_; }
  // True until the run has ended; never blocks. A run that Wine ended
  // before the program could have started is started again, twice at most,
  // with a line on standard error, and counts as running.
  bool Running();
  void Kill();
  // Waits at most `limit` (forever when it is zero); a run still going then
  // is killed and reported as timed out. Wine's failed starts are started
  // again, as by Running.
  RunResult Wait(std::chrono::milliseconds limit = {});

 private:
  void Start();
  // Starts the run again if it has ended as Wine's failed start; true if so.
  bool StartedAgainIfWineFailed();

  std::filesystem::path folder_;
  std::string output_to_;
  std::vector<std::string> command_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int starts_ = 0;
  int status_ = 0;
  rusage usage_{};
  std::string out_path_;
  std::string err_path_;
};

// Runs the program like RunDbfshort, but kills it if it is still running
// after `limit`: a test of something that must not hang.
RunResult RunDbfshortWithin(const std::filesystem::path& folder,
                            std::chrono::milliseconds limit,
                            const std::vector<std::string>& arguments = {});

// The bundled sample folder (DBFSHORT_SAMPLE overrides it).
std::string SampleFolder();

// A fresh, empty folder, removed with everything in it at destruction.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const {
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

// Makes `folder` the current directory of this process for the life of the
// object, for tests that run the file-system layer in-process.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder);
  ~InFolder();
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path before_;
};

// `text` with CR LF line ends (as a console on Windows may write them) made
// LF.
std::string WithPlainNewlines(std::string text);

// Arguments shown for a test's messages: "[a][b]", or "(none)".
std::string ShownArguments(const std::vector<std::string>& arguments);

void WriteFile(const std::filesystem::path& path, const std::string& content);
std::string ReadFile(const std::filesystem::path& path);
// The names in `folder`, sorted.
std::vector<std::string> ListFolder(const std::filesystem::path& folder);

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_SUPPORT_PROGRAM_RUNNER_H_
