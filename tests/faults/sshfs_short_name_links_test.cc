// On sshfs as Debian mounts it, a link whose target is absolute or climbs
// out with `..` cannot be read (its containment of links gives EPERM). A
// short name that is such a link is removed as itself, as any link at a
// short name is, and replaced by the copy; nothing is written where it
// pointed. Needs root, sshd and sshfs; skipped otherwise.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/fault_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/sshfs_mount.h"
#include "tests/support/tables.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

struct LinkCase {
  const char* title;
  bool absolute;  // else `../outside`
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.title; }

class SshfsShortNameLinkTest : public testing::TestWithParam<LinkCase> {};

TEST_P(SshfsShortNameLinkTest, IsReplacedByTheCopy) {
  if (SkipUnderWine("sshfs is a Linux client")) return;
  TemporaryFolder sandbox;
  const fs::path backing = sandbox / "served";
  fs::create_directory(backing);
  const fs::path outside = sandbox / "outside";
  WriteFile(outside, "not a copy");
  SshfsMount mount(backing);
  if (!mount.mounted()) GTEST_SKIP() << mount.why_not();
  AddTable(backing, kKeyedTable);
  fs::create_symlink(GetParam().absolute ? outside : fs::path("../outside"),
                     backing / kKeyedCopy);
  std::error_code refused;
  const fs::path shown = fs::read_symlink(mount.path() / kKeyedCopy, refused);
  if (!refused) GTEST_SKIP() << "this sshfs reads such a link: " << shown;

  ExpectSilentSuccess(RunDbfshortWithin(mount.path(), kRunLimit));

  EXPECT_EQ(fs::symlink_status(backing / kKeyedCopy).type(),
            fs::file_type::regular);
  EXPECT_EQ(ReadFile(backing / kKeyedCopy), TableContent(kKeyedTable));
  EXPECT_EQ(ReadFile(outside), "not a copy");
  EXPECT_EQ(ReadFile(backing / kKeyedTable), TableContent(kKeyedTable));
}

INSTANTIATE_TEST_SUITE_P(Targets, SshfsShortNameLinkTest,
                         testing::Values(LinkCase{"Absolute", true},
                                         LinkCase{"OutOfTheFolder", false}),
                         [](const testing::TestParamInfo<LinkCase>& info) {
                           return std::string(info.param.title);
                         });

}  // namespace
}  // namespace dbfshort
