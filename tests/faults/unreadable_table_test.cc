// A table its user cannot read (mode 000): the run ends at it with the
// copy's report, and the short name keeps its old file. Run as root, the
// program is started as the user nobody, whom mode bits bind.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/fault_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/tables.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr uid_t kNobody = 65534;

TEST(UnreadableTableTest, EndsTheRunAndTheShortNameKeepsItsOldFile) {
  if (SkipUnderWine("mode bits mean nothing to Windows")) return;
  TemporaryFolder sandbox;
  const fs::path folder = sandbox / "run";
  fs::create_directory(folder);
  std::unique_ptr<ScopedLauncher> as_nobody;
  if (geteuid() == 0) {
    // The user nobody, who owns the folder and its files, runs the program.
    as_nobody = std::make_unique<ScopedLauncher>(
        sandbox.path(), "setpriv --reuid=65534 --regid=65534 --clear-groups");
    if (!as_nobody->Works()) {
      GTEST_SKIP() << "cannot run the program as nobody (setpriv from "
                      "util-linux missing, or the build not open to others)";
    }
  }
  for (const TableAndShortName& table : kTablesOfEachForm) {
    AddTable(folder, table.name);
    WriteFile(folder / table.short_name, "old copy");
  }
  ASSERT_EQ(chmod((folder / kCasTable).c_str(), 0), 0);
  if (geteuid() == 0) {
    for (const std::string& name : ListFolder(folder)) {
      ASSERT_EQ(lchown((folder / name).c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(sandbox.path().c_str(), 0755), 0);
  }
  const FolderState before = ReadFolderState(folder);

  const RunResult result = RunDbfshortWithin(folder, kRunLimit);

  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "dbfshort: cannot copy '" + std::string(kCasTable) +
                            "' to '" + (folder / "cas.dbf").string() +
                            "': " + std::strerror(EACCES) + "\n");
  const FolderState after = ReadFolderState(folder);
  // The copy before it is made, the old file at its own short name is
  // untouched, and the later table is not reached.
  EXPECT_EQ(ReadFile(folder / "coditopo.dbf"), TableContent(kCoditopoTable));
  ASSERT_EQ(after.count("cas.dbf"), 1u) << "the old short-named copy is gone";
  EXPECT_EQ(after.at("cas.dbf"), before.at("cas.dbf"));
  EXPECT_EQ(after.at("fAB12an.dbf"), before.at("fAB12an.dbf"));
  EXPECT_EQ(after.size(), before.size());
  struct stat copy;
  ASSERT_EQ(stat((folder / "coditopo.dbf").c_str(), &copy), 0);
  EXPECT_EQ(copy.st_uid, geteuid() == 0 ? kNobody : geteuid())
      << "the run was not its user's";
}

}  // namespace
}  // namespace dbfshort
