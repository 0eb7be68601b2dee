#include "tests/windows/file_holder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "tests/support/program_runner.h"

namespace dbfshort::testing_support {
namespace {

const char* HolderProgram() {
  const char* program = std::getenv("DBFSHORT_HOLD_FILE");
  return program != nullptr && *program != '\0' ? program : nullptr;
}

}  // namespace

bool FileHolder::Available() { return HolderProgram() != nullptr; }

FileHolder::FileHolder(const std::filesystem::path& path, int seconds,
                       const std::string& mode) {
  if (!Available()) throw std::runtime_error("no DBFSHORT_HOLD_FILE");
  command_ = {"wine", HolderProgram()};
  if (!mode.empty()) command_.push_back(mode);
  command_.push_back(ProgramPath(path));
  command_.push_back(std::to_string(seconds));
  Start();
}

void FileHolder::Start() {
  ++starts_;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make a pipe");
  }
  pid_ = StartProgram(command_, {}, pipe_fds[1]);
  close(pipe_fds[1]);
  output_ = pipe_fds[0];
  if (pid_ < 0) throw std::runtime_error("cannot start the holder");
}

FileHolder::~FileHolder() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) close(output_);
}

bool FileHolder::WaitUntilSaid(const std::string& word,
                               std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (said_.find(word) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{output_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    const ssize_t got = read(output_, buffer, sizeof buffer);
    if (got <= 0 && said_.empty() && starts_ < kWineStartsTried) {
      std::cerr << "the file holder ended before it said a word; "
                   "starting it again\n";
      waitpid(pid_, nullptr, 0);
      close(output_);
      Start();
      continue;
    }
    if (got <= 0) return false;  // it ended without holding
    said_.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

std::string FileHolder::Finish(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{output_, POLLIN, 0};
    if (left.count() <= 0 ||
        poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      break;
    }
    char buffer[256];
    const ssize_t got = read(output_, buffer, sizeof buffer);
    if (got <= 0) break;  // the holder has ended
    said_.append(buffer, static_cast<std::size_t>(got));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return said_;
}

}  // namespace dbfshort::testing_support
