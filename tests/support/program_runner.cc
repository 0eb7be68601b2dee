#include "tests/support/program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace dbfshort::testing_support {
namespace fs = std::filesystem;

namespace {

std::string Environment(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value == nullptr ? fallback : value;
}

}  // namespace

RunResult RunDbfshort(const fs::path& folder,
                      const std::vector<std::string>& arguments) {
  return RunDbfshortWithin(folder, kWaitForARun, arguments);
}

bool RunsUnderWine() {
  const std::string launcher =
      fs::path(Environment("DBFSHORT_LAUNCHER")).filename().string();
  return launcher.starts_with("wine");
}

std::string ProgramPath(const fs::path& path) {
  if (!RunsUnderWine()) return path.string();
  // Wine reads the current directory with every link resolved.
  std::string windows_path = "Z:" + fs::weakly_canonical(path).string();
  std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
  return windows_path;
}

std::string SampleFolder() {
  return Environment("DBFSHORT_SAMPLE", DBFSHORT_SAMPLE_FOLDER);
}

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (fs::temp_directory_path() / "dbfshort-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder");
  }
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  // Read-only entries must not keep the folder from going.
  for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    if (!entry.is_symlink()) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add,
                      ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

InFolder::InFolder(const fs::path& folder) : before_(fs::current_path()) {
  fs::current_path(folder);
}

InFolder::~InFolder() { fs::current_path(before_); }

std::string WithPlainNewlines(std::string text) {
  for (std::size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at)) {
    text.erase(at, 1);
  }
  return text;
}

std::string ShownArguments(const std::vector<std::string>& arguments) {
  std::string shown;
  for (const std::string& argument : arguments) shown += "[" + argument + "]";
  return shown.empty() ? "(none)" : shown;
}

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

std::vector<std::string> ListFolder(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace dbfshort::testing_support

namespace dbfshort::testing_support {

pid_t StartProgram(const std::vector<std::string>& command,
                   const fs::path& folder, int out_fd, int err_fd) {
  // Made before the fork: a child of a threaded test allocates nothing.
  std::vector<char*> argv;
  for (const std::string& part : command) {
    argv.push_back(const_cast<char*>(part.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
  if (out_fd < 0) _exit(127);
  const int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd < 0 ? null_fd : err_fd, 2);
  execvp(argv[0], argv.data());
  _exit(127);
}

StartedRun::StartedRun(const fs::path& folder,
                       const std::vector<std::string>& arguments,
                       const std::string& output_to)
    : folder_(folder), output_to_(output_to) {
  if (const std::string launcher = Environment("DBFSHORT_LAUNCHER");
      !launcher.empty()) {
    command_.push_back(launcher);
  }
  command_.push_back(Environment("DBFSHORT_BINARY", DBFSHORT_BUILT_BINARY));
  command_.insert(command_.end(), arguments.begin(), arguments.end());
  Start();
}

void StartedRun::Start() {
  char out_template[] = "/tmp/dbfshort-out-XXXXXX";
  char err_template[] = "/tmp/dbfshort-err-XXXXXX";
  const int out_fd = mkstemp(out_template);
  const int err_fd = mkstemp(err_template);
  if (out_fd < 0 || err_fd < 0) {
    throw std::runtime_error("cannot make files for a run's output");
  }
  out_path_ = out_template;
  err_path_ = err_template;
  reaped_ = false;
  ++starts_;
  const int output_fd =
      output_to_.empty() ? out_fd : open(output_to_.c_str(), O_WRONLY);
  pid_ = StartProgram(command_, folder_, output_fd, err_fd);
  if (output_fd != out_fd && output_fd >= 0) close(output_fd);
  close(out_fd);
  close(err_fd);
  if (pid_ < 0) throw std::runtime_error("cannot start a run");
}

StartedRun::~StartedRun() {
  if (pid_ > 0 && !reaped_) {
    Kill();
    waitpid(pid_, &status_, 0);
  }
  unlink(out_path_.c_str());
  unlink(err_path_.c_str());
}

bool StartedRun::Running() {
  if (reaped_) return false;
  if (wait4(pid_, &status_, WNOHANG, &usage_) != pid_) return true;
  reaped_ = true;
  return StartedAgainIfWineFailed();
}

// Under Wine even a program that cannot be opened takes some 10 ms of
// processor time to fail, and a run of ours 40 ms or more. A run that ended
// after less than 8 ms, with status 1 and not a word, never reached the
// program: Wine's own start failed (tests/windows/wine_prefix.sh tells the
// one cause known, which the scripts rule out).
constexpr long kLessThanWineStartsMicroseconds = 8000;

long CpuMicroseconds(const rusage& usage) {
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L +
         usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

bool StartedRun::StartedAgainIfWineFailed() {
  const bool wine_start_failed =
      RunsUnderWine() && WIFEXITED(status_) && WEXITSTATUS(status_) == 1 &&
      ReadFile(out_path_).empty() && ReadFile(err_path_).empty() &&
      CpuMicroseconds(usage_) < kLessThanWineStartsMicroseconds;
  if (starts_ == kWineStartsTried || !wine_start_failed) return false;
  std::cerr << "Wine ended a run with status 1 after "
            << CpuMicroseconds(usage_)
            << " us of processor time, before the program started; "
               "starting it again\n";
  unlink(out_path_.c_str());
  unlink(err_path_.c_str());
  Start();
  return true;
}

void StartedRun::Kill() {
  if (!reaped_) kill(pid_, SIGKILL);
}

RunResult StartedRun::Wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  RunResult result;
  if (limit.count() > 0) {
    while (Running() && std::chrono::steady_clock::now() < deadline) {
      usleep(1000);
    }
    if (Running()) {
      result.timed_out = true;
      Kill();
    }
  }
  do {
    if (!reaped_) wait4(pid_, &status_, 0, &usage_);
    reaped_ = true;
  } while (!result.timed_out && StartedAgainIfWineFailed());
  result.exit_status = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  result.signal = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
  result.out = ReadFile(out_path_);
  result.err = ReadFile(err_path_);
  return result;
}

RunResult RunDbfshortWithin(const fs::path& folder,
                            std::chrono::milliseconds limit,
                            const std::vector<std::string>& arguments) {
  StartedRun run(folder, arguments);
  return run.Wait(limit);
}

}  // namespace dbfshort::testing_support
