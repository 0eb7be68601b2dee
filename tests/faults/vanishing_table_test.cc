// A table that goes, or turns into something else, between the listing and
// its copy. The real file system does the work; a thin wrapper changes the
// folder right after the listing.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/changed_file_system.h"
#include "tests/support/fault_support.h"
#include "tests/support/plain_run.h"
#include "tests/support/program_runner.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Names = std::vector<std::string>;

struct VanishingCase {
  const char* title;
  void (*change)(const fs::path& table, const fs::path& outside);
  const char* reason;
};

const VanishingCase kVanishingCases[] = {
    {"Removed",
     [](const fs::path& table, const fs::path&) { fs::remove(table); },
     "No such file or directory"},
    {"TurnedIntoAFifo",
     [](const fs::path& table, const fs::path&) {
       fs::remove(table);
       ASSERT_EQ(mkfifo(table.c_str(), 0644), 0);
     },
     "not a regular file"},
    {"TurnedIntoALinkToAFifo",
     [](const fs::path& table, const fs::path& outside) {
       fs::remove(table);
       ASSERT_EQ(mkfifo((outside / "fifo").c_str(), 0644), 0);
       fs::create_symlink(outside / "fifo", table);
     },
     "not a regular file"},
    {"TurnedIntoAFolder",
     [](const fs::path& table, const fs::path&) {
       fs::remove(table);
       fs::create_directory(table);
     },
     "not a regular file"},
    {"TurnedIntoADanglingLink",
     [](const fs::path& table, const fs::path& outside) {
       fs::remove(table);
       fs::create_symlink(outside / "missing", table);
     },
     "No such file or directory"},
};

class VanishingTableTest : public testing::TestWithParam<VanishingCase> {};

TEST_P(VanishingTableTest, EndsTheRunWithAReportAndNothingPartial) {
  TemporaryFolder folder;
  TemporaryFolder outside;
  // Walk order: coditopo, then cas (the one that changes), then keyed.
  for (const char* table : {kCoditopoTable, kCasTable, kKeyedTable}) {
    WriteFile(folder / table, PatternContent(256 * 1024, table[0]));
  }
  WriteFile(folder / "cas.dbf", "old copy");
  const EntryState keyed_before = ReadEntryState(folder / kKeyedTable);
  ChangedMidRun file_system(
      [&] { GetParam().change(folder / kCasTable, outside.path()); });

  // A FIFO opened to read without a writer would block: end the test then.
  alarm(60);
  std::string report;
  {
    InFolder in_folder(folder.path());
    try {
      RunFolder(file_system);
    } catch (const FileSystemError& error) {
      report = error.what();
    }
  }
  alarm(0);

  EXPECT_EQ(report, "cannot copy '" + std::string(kCasTable) + "' to '" +
                        (folder / "cas.dbf").string() +
                        "': " + GetParam().reason);
  // The earlier copy stays whole, the old cas.dbf stays as it was (the
  // table is opened before its short name is touched), nothing partial or
  // stray is left, and the later table is untouched.
  EXPECT_EQ(ReadFile(folder / "coditopo.dbf"),
            ReadFile(folder / kCoditopoTable));
  EXPECT_EQ(ReadFile(folder / "cas.dbf"), "old copy");
  Names expected = {"cas.dbf", "coditopo.dbf", kCoditopoTable, kKeyedTable};
  if (fs::exists(fs::symlink_status(folder / kCasTable))) {
    expected.insert(expected.begin() + 3, kCasTable);
  }
  EXPECT_EQ(ListFolder(folder.path()), expected);
  EXPECT_EQ(ReadEntryState(folder / kKeyedTable), keyed_before);
}

INSTANTIATE_TEST_SUITE_P(AfterTheListing, VanishingTableTest,
                         testing::ValuesIn(kVanishingCases),
                         [](const testing::TestParamInfo<VanishingCase>& info) {
                           return std::string(info.param.title);
                         });

}  // namespace
}  // namespace dbfshort
