// The progress line of a real run held at its first table's open (long
// enough for the line to show), with standard error on a pseudo-terminal or
// on a pipe.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/fault_support.h"
#include "tests/support/open_gate.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/tables.h"

namespace dbfshort::testing_support {
namespace {

namespace fs = std::filesystem;

constexpr unsigned short kColumns = 60;
// What a line is cut to where standard error has no width.
constexpr std::size_t kColumnsAssumed = 80;
// Too long for the line on either width: its start gives way.
constexpr char kLongFolderName[] =
    "a-folder-whose-name-is-longer-than-the-line-could-ever-show-whole";
// Longer than the line takes to show (a second) by far; and how long a run
// is held where no line is to show.
constexpr std::chrono::seconds kLineAwaited{10};
constexpr std::chrono::milliseconds kNoLineAwaited{2500};

enum class ErrorTo { kTerminal, kPipe };
// Where the run is held: while it reads its folder, or at its first table.
enum class HeldAt { kPlan, kPlacement };

// What a terminal shows after `text`: lines of characters, a carriage
// return going back to a line's start.
std::vector<std::string> Screen(const std::string& text) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (const char c : text) {
    if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else if (c == '\r') {
      column = 0;
    } else {
      std::string& line = lines.back();
      if (column < line.size()) {
        line[column] = c;
      } else {
        line += c;
      }
      ++column;
    }
  }
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Everything written to a file descriptor, read on a thread until the
// writers are gone.
class Collected {
 public:
  explicit Collected(int fd) : fd_(fd), reader_([this] { Read(); }) {}
  ~Collected() {
    reader_.join();
    close(fd_);
  }
  std::string text() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  // Waits, a bounded time, for `part` to be written.
  bool Await(const std::string& part, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (text().find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  void Read() {
    char buffer[4096];
    for (;;) {
      // A pseudo-terminal whose other side closed reads as an error (EIO).
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) return;
      const std::lock_guard<std::mutex> lock(mutex_);
      text_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  int fd_;
  std::mutex mutex_;
  std::string text_;
  std::thread reader_;
};

struct HeldRun {
  int exit_status = -1;
  bool gate_held = false;
  std::string shown_while_held;  // standard error's text while held
  std::string shown;             // all of it
};

class ProgressLineTest : public ProgramTest {
 protected:
  ProgressLineTest() : ProgramTest(kLongFolderName) {}

  void SetUp() override {
    ProgramTest::SetUp();
    if (SkipUnderWine("a pseudo-terminal is Linux's")) return;
    AddTable(folder_, kCasTable);
    AddTable(folder_, kCoditopoTable);
  }

  // Runs the program with `arguments`, its standard error on `to`, held at
  // the open of the first table until the line shows (or a while passes).
  HeldRun RunHeld(ErrorTo to, HeldAt at,
                  const std::vector<std::string>& arguments, bool line_awaited,
                  const std::function<void()>& while_held = {}) {
    int reading = -1;
    int writing = -1;
    if (to == ErrorTo::kTerminal) {
      winsize size{};
      size.ws_col = kColumns;
      size.ws_row = 24;
      EXPECT_EQ(openpty(&reading, &writing, nullptr, nullptr, &size), 0);
    } else {
      int ends[2];
      EXPECT_EQ(pipe(ends), 0);
      reading = ends[0];
      writing = ends[1];
    }
    fcntl(reading, F_SETFD, FD_CLOEXEC);
    HeldRun run;
    Collected err(reading);
    {
      OpenGate gate(at == HeldAt::kPlan ? folder_ : folder_ / kCoditopoTable,
                    [&] {
                      run.gate_held = true;
                      err.Await(at == HeldAt::kPlan ? "folders" : "copies",
                                line_awaited ? kLineAwaited : kNoLineAwaited);
                      run.shown_while_held = err.text();
                      if (while_held) while_held();
                    });
      if (!gate.works()) {
        close(writing);
        skipped_ = gate.why_not();
        return run;
      }
      std::vector<std::string> command{ProgramCommand()};
      command.insert(command.end(), arguments.begin(), arguments.end());
      const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
      const pid_t pid = StartProgram(command, folder_, out, writing);
      close(out);
      close(writing);
      run.exit_status = WaitBounded(pid);
    }
    run.shown = err.text();
    return run;
  }

  static std::string ProgramCommand() {
    const char* binary = std::getenv("DBFSHORT_BINARY");
    return binary != nullptr ? binary : DBFSHORT_BUILT_BINARY;
  }

  static int WaitBounded(pid_t pid) {
    const auto end = std::chrono::steady_clock::now() + kRunLimit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string skipped_;
};

struct LineCase {
  const char* name;
  ErrorTo to;
  HeldAt at;
  std::vector<std::string> arguments;
  // The line's start while held, or "" for none at all.
  std::string shown_start;
};

class ProgressLineCaseTest : public ProgressLineTest,
                             public testing::WithParamInterface<LineCase> {};

TEST_P(ProgressLineCaseTest, ShowsTheLineOnlyWhereAskedAndLeavesNothing) {
  if (IsSkipped()) return;
  const LineCase& c = GetParam();
  const HeldRun run = RunHeld(c.to, c.at, c.arguments, !c.shown_start.empty());
  if (!skipped_.empty()) GTEST_SKIP() << skipped_;
  ASSERT_TRUE(run.gate_held);
  EXPECT_EQ(run.exit_status, 0);
  const bool dry_run = c.arguments.size() == 1 && c.arguments[0] == "-n";
  if (!dry_run) {
    EXPECT_EQ(ReadFile(folder_ / kCasCopy), TableContent(kCasTable));
    EXPECT_EQ(ReadFile(folder_ / kCoditopoCopy), TableContent(kCoditopoTable));
  }
  if (c.shown_start.empty()) {
    EXPECT_EQ(run.shown, "");
    return;
  }
  // While the run was held: one line, fitting the terminal.
  const std::vector<std::string> held = Screen(run.shown_while_held);
  ASSERT_EQ(held.size(), 1u) << run.shown_while_held;
  EXPECT_EQ(held[0].rfind(c.shown_start, 0), 0u) << held[0];
  EXPECT_LT(held[0].size(),
            c.to == ErrorTo::kTerminal ? kColumns : kColumnsAssumed)
      << held[0];
  if (c.at == HeldAt::kPlacement) {
    // The folder at work, shortened from its start.
    EXPECT_NE(held[0].find(", ..."), std::string::npos) << held[0];
    EXPECT_TRUE(
        folder_.string().ends_with(held[0].substr(held[0].find(", ...") + 5)))
        << held[0];
  }
  // At the end: nothing left on the screen.
  EXPECT_TRUE(Screen(run.shown).empty()) << run.shown;
  EXPECT_EQ(run.shown.find('\n'), std::string::npos) << run.shown;
}

INSTANTIATE_TEST_SUITE_P(
    ByWhereStandardErrorGoes, ProgressLineCaseTest,
    testing::Values(LineCase{"OnATerminal",
                             ErrorTo::kTerminal,
                             HeldAt::kPlacement,
                             {},
                             "dbfshort: 0 of 2 copies, 0 B, ..."},
                    LineCase{"OnATerminalWhileThePlanIsMade",
                             ErrorTo::kTerminal,
                             HeldAt::kPlan,
                             {"-r"},
                             "dbfshort: reading the folders"},
                    LineCase{"OnATerminalWithoutProgress",
                             ErrorTo::kTerminal,
                             HeldAt::kPlacement,
                             {"--no-progress"},
                             ""},
                    LineCase{"OnATerminalAskedOffThenOn",
                             ErrorTo::kTerminal,
                             HeldAt::kPlacement,
                             {"--no-progress", "--progress"},
                             "dbfshort: 0 of 2 copies"},
                    LineCase{
                        "OnAPipe", ErrorTo::kPipe, HeldAt::kPlacement, {}, ""},
                    LineCase{"OnAPipeAskedFor",
                             ErrorTo::kPipe,
                             HeldAt::kPlacement,
                             {"--progress"},
                             "dbfshort: 0 of 2 copies, 0 B, ..."},
                    LineCase{"OnATerminalInADryRun",
                             ErrorTo::kTerminal,
                             HeldAt::kPlan,
                             {"-n"},
                             ""}),
    [](const testing::TestParamInfo<LineCase>& info) {
      return std::string(info.param.name);
    });

// A failure's report stands alone on the screen: the line is gone first.
TEST_F(ProgressLineTest, AFailureReportsAfterTheLineIsErased) {
  if (IsSkipped()) return;
  const fs::path blocked = folder_ / kCoditopoCopy;
  const HeldRun run =
      RunHeld(ErrorTo::kTerminal, HeldAt::kPlacement, {}, true, [&] {
        fs::create_directory(blocked);
        WriteFile(blocked / "inside", "x");
      });
  if (!skipped_.empty()) GTEST_SKIP() << skipped_;
  ASSERT_TRUE(run.gate_held);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.shown_while_held.find("dbfshort: 0 of 2 copies"),
            std::string::npos)
      << run.shown_while_held;
  const std::vector<std::string> screen = Screen(run.shown);
  ASSERT_EQ(screen.size(), 1u) << run.shown;
  EXPECT_EQ(screen[0].rfind("dbfshort: cannot ", 0), 0u) << screen[0];
  EXPECT_EQ(run.shown.back(), '\n');
}

}  // namespace
}  // namespace dbfshort::testing_support
