// Runs the built program among entries that could trap, hang or mislead it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/hostile_folder.h"
#include "tests/support/program_runner.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Names = std::vector<std::string>;

TEST_F(HostileEntriesTest, FifosNamedLikeTablesAreNeverOpened) {
  // No writer ever comes: opening one to read would block for good.
  for (const char* name : {kCasTable, kCoditopoTable}) {
    ASSERT_EQ(mkfifo((folder_ / name).c_str(), 0644), 0);
  }
  ASSERT_EQ(mkfifo((outside_ / "fifo").c_str(), 0644), 0);
  outside_before_ = ReadFolderState(outside_);
  fs::create_symlink(outside_ / "fifo", folder_ / kKeyedTable);
  AddTable(folder_, "vornex42dg1fK001pl2024a.dbf");
  EntryWatch watch(
      {folder_ / kCasTable, folder_ / kCoditopoTable, outside_ / "fifo"},
      IN_OPEN);
  ExpectSilentSuccess(Run());
  EXPECT_EQ(watch.Events(), Names{}) << "a FIFO was opened";
  EXPECT_EQ(ListFolder(folder_),
            (Names{kCoditopoTable, "fK001pl.dbf", kCasTable, kKeyedTable,
                   "vornex42dg1fK001pl2024a.dbf"}));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(folder_ / kCasTable)));
  ExpectNothingWrittenOutside();
}

TEST_F(HostileEntriesTest, ATableUnderAWriteLeaseEndsTheRunAtOnce) {
  // Another program holds a write lease: a blocking open would wait for it
  // to be broken (45 s by default).
  AddTable(folder_, kCoditopoTable);
  const fs::path table = folder_ / kCoditopoTable;
  // Read before the lease: reading under it would wait too.
  const FolderState before = ReadFolderState(folder_);
  const auto old_handler = signal(SIGIO, SIG_IGN);  // the lease-break notice
  const int fd = open(table.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  if (fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
    close(fd);
    signal(SIGIO, old_handler);
    GTEST_SKIP() << "no lease: " << std::strerror(errno);
  }
  const RunResult result = Run();
  close(fd);
  signal(SIGIO, old_handler);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "dbfshort: cannot copy '" +
                            std::string(kCoditopoTable) + "' to '" +
                            (folder_ / "coditopo.dbf").string() +
                            "': " + std::strerror(EWOULDBLOCK) + "\n");
  EXPECT_EQ(ReadFolderState(folder_), before);
  ExpectNothingWrittenOutside();
}

// Keys that carry what a shell, a terminal or a report could trip over.
struct HostileKey {
  const char* title;
  const char* key;  // four characters
};
const HostileKey kHostileKeys[] = {
    {"Newlines", "a\nb\r"},
    {"TerminalEscape", "\x1b[2J"},
    {"BackslashAndQuotes", "\\'\"`"},
    {"CommandSubstitution", "$(x)"},
    {"ShellOperators", ";|&*"},
    {"LeadingDashes", "--rf"},
    {"BytesThatAreNotUtf8", "\xff\xfe\x80\xc0"},
    {"WideCharacters", "\xc3\x84\xe2\x82\xac\xf0\x9f\x98\x80~"},
};

// Built piece by piece: GCC 12 warns falsely on `"..." + text + "..."`.
std::string KeyedTableWith(const std::string& key) {
  std::string name = "vornex42dg1f";
  name += key;
  name += "an00001.dbf";
  return name;
}
std::string ShortNameWith(const std::string& key) {
  std::string name = "f";
  name += key;
  name += "an.dbf";
  return name;
}

TEST_F(HostileEntriesTest, NamesOfEveryKindCopyUnderTheirShortNames) {
  Names expected;
  for (const HostileKey& key : kHostileKeys) {
    AddTable(folder_, KeyedTableWith(key.key));
    expected.push_back(KeyedTableWith(key.key));
    expected.push_back(ShortNameWith(key.key));
  }
  // 255 bytes, the longest a name can be: tables by their extension that no
  // rule takes, and a file that is no table.
  const std::vector<std::string> longest = {
      std::string(251, 'x') + ".dbf",
      std::string("vornex42dg1fAB12an").append(233, '0').append(".dbf"),
      std::string(255, 'y'),
      std::string(1, '-').append(250, 'z').append(".DBF"),
      "-rf.dbf",
      "--help.dbf",
  };
  for (const std::string& name : longest) {
    AddTable(folder_, name);
    expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  const FolderState before = ReadFolderState(folder_);
  // The tables that are copied are opened and read, and nothing more; the
  // files no rule takes are not even opened.
  std::vector<fs::path> tables;
  for (const HostileKey& key : kHostileKeys) {
    tables.push_back(folder_ / KeyedTableWith(key.key));
  }
  std::vector<fs::path> others;
  for (const std::string& name : longest) others.push_back(folder_ / name);
  EntryWatch tables_watch(tables, IN_ALL_EVENTS);
  EntryWatch others_watch(others, IN_ALL_EVENTS);

  ExpectSilentSuccess(Run());
  std::vector<std::string> table_events = tables_watch.Events();
  for (const fs::path& table : tables) {
    EXPECT_NE(std::find(table_events.begin(), table_events.end(),
                        table.string() + ": opened"),
              table_events.end())
        << table << " was never opened: the watch sees nothing";
  }
  std::erase_if(table_events, [](const std::string& event) {
    return event.ends_with(": opened") || event.ends_with(": read");
  });
  EXPECT_EQ(table_events, Names{}) << "a table was changed";
  EXPECT_EQ(others_watch.Events(), Names{});
  EXPECT_EQ(ListFolder(folder_), expected);
  const FolderState after = ReadFolderState(folder_);
  for (const auto& [name, state] : before) {
    EXPECT_EQ(after.at(name), state) << name;
  }
  for (const HostileKey& key : kHostileKeys) {
    EXPECT_EQ(ReadFile(folder_ / (ShortNameWith(key.key))),
              TableContent(KeyedTableWith(key.key)))
        << key.title;
  }
  ExpectNothingWrittenOutside();
}

TEST_F(HostileEntriesTest, AReportAboutAnyNameIsOneLine) {
  const std::string table = KeyedTableWith("a\n\x1b\\");
  AddTable(folder_, table);
  fs::create_directory(folder_ / "fa\n\x1b\\an.dbf");
  const RunResult result = Run();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "dbfshort: cannot copy 'vornex42dg1fa\\x0A\\x1B\\an00001"
            ".dbf' to '" +
                folder_.string() + "/fa\\x0A\\x1B\\an.dbf': Is a directory\n");
  ExpectNothingWrittenOutside();
}

// The folder itself named to trip up anything that pastes paths into a
// command line or a report.
class HostileFolderTest : public HostileEntriesTest {
 protected:
  HostileFolderTest()
      : HostileEntriesTest("-x\n'$(touch pwned)\"\\ \xff;rm -rf ~") {}
};

TEST_F(HostileFolderTest, CopiesInAFolderWithAHostileName) {
  AddTable(folder_, kKeyedTable);
  AddTable(folder_, kCasTable);
  ExpectSilentSuccess(Run());
  EXPECT_EQ(ListFolder(folder_),
            (Names{"cas.dbf", kKeyedCopy, kCasTable, kKeyedTable}));
  EXPECT_EQ(ReadFile(folder_ / "cas.dbf"), TableContent(kCasTable));
  ExpectNothingWrittenOutside();
}

}  // namespace
}  // namespace dbfshort
