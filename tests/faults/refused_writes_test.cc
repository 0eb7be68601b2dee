// Writes that the system refuses with a signal by default: past the
// file-size limit (SIGXFSZ) and into a pipe that nobody reads (SIGPIPE).
// Either ends the run with its one-line report and status 1, never with
// the signal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/tables.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr std::size_t kMebibyte = 1024 * 1024;

// What `ulimit -f 1024` sets: 1 MiB.
TEST(RefusedWritesTest, ATablePastTheFileSizeLimitEndsWithItsReport) {
  if (SkipUnderWine("a Linux limit")) return;
  TemporaryFolder sandbox;
  const fs::path folder = fs::canonical(sandbox.path()) / "tables";
  fs::create_directory(folder);
  AddTable(folder, kCoditopoTable);
  AddTable(folder, kCasTable, PatternContent(2 * kMebibyte, 7));
  AddTable(folder, kKeyedTable);
  WriteFile(folder / kCasCopy, "an older cas.dbf");
  ScopedLauncher limited(sandbox.path(), "prlimit --fsize=1048576");
  if (!limited.Works()) GTEST_SKIP() << "prlimit (util-linux) is missing";

  const RunResult result = RunDbfshortWithin(folder, kRunLimit);

  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "dbfshort: cannot copy '" + std::string(kCasTable) +
                            "' to '" + (folder / kCasCopy).string() +
                            "': File too large\n");
  // The copy before it stays; its short name holds nothing or its old file,
  // never part of the table; the table after it is not begun.
  EXPECT_EQ(ReadFile(folder / kCoditopoCopy), TableContent(kCoditopoTable));
  if (fs::exists(folder / kCasCopy)) {
    EXPECT_EQ(ReadFile(folder / kCasCopy), "an older cas.dbf");
  }
  EXPECT_FALSE(fs::exists(folder / kKeyedCopy));
  EXPECT_EQ(ReadFile(folder / kCasTable), PatternContent(2 * kMebibyte, 7));
}

// Starts `command` in `folder` with its standard output on a pipe whose
// reading end is already closed, and waits for it.
RunResult RunIntoAClosedPipe(const std::vector<std::string>& command,
                             const fs::path& folder) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
  close(pipe_ends[0]);
  TemporaryFolder errors;
  const fs::path err_path = errors.path() / "err";
  const int err_fd =
      open(err_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const pid_t pid = StartProgram(command, folder, pipe_ends[1], err_fd);
  close(pipe_ends[1]);
  close(err_fd);
  RunResult result;
  if (pid < 0) return result;
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timed_out = true;
      return result;
    }
    usleep(1000);
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.err = ReadFile(err_path);
  return result;
}

// How many times `call` appears in the strace output `trace` after
// `after` first does.
std::size_t CallsAfter(const std::string& trace, const std::string& after,
                       const std::string& call) {
  std::size_t at = trace.find(after);
  std::size_t calls = 0;
  while (at != std::string::npos &&
         (at = trace.find(call, at + 1)) != std::string::npos) {
    ++calls;
  }
  return calls;
}

TEST(RefusedWritesTest, AListingIntoAClosedPipeEndsWithItsReport) {
  if (SkipUnderWine("Linux pipes")) return;
  TemporaryFolder sandbox;
  const fs::path folder = fs::canonical(sandbox.path()) / "tables";
  fs::create_directory(folder);
  for (const auto& table : kTablesOfEachForm) AddTable(folder, table.name);
  const std::string program = DBFSHORT_BUILT_BINARY;

  const RunResult result = RunIntoAClosedPipe({program, "-v"}, folder);

  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "dbfshort: cannot write 'standard output': Broken pipe\n");
  // The first copy was placed, and its line could not be written: the run
  // ends there, the later tables not begun.
  EXPECT_EQ(ReadFile(folder / kCoditopoCopy), TableContent(kCoditopoTable));
  EXPECT_FALSE(fs::exists(folder / kCasCopy));
  EXPECT_FALSE(fs::exists(folder / kKeyedCopy));

  // The name placed before the failure is flushed all the same, as strace
  // shows (its report alone: a leak check does not work under strace).
  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is missing: the flush is not seen";
  }
  fs::remove(folder / kCoditopoCopy);
  const fs::path trace = sandbox.path() / "trace";
  const RunResult traced =
      RunIntoAClosedPipe({"strace", "-f", "-qq", "-o", trace.string(), "-e",
                          "trace=write,fsync,syncfs", program, "-v"},
                         folder);
  ASSERT_FALSE(traced.timed_out);
  const std::string calls = ReadFile(trace);
  EXPECT_GE(CallsAfter(calls, "EPIPE", "fsync(") +
                CallsAfter(calls, "EPIPE", "syncfs("),
            1u)
      << calls;
}

}  // namespace
}  // namespace dbfshort
