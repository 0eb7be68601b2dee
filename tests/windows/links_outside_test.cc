// Short names that are links to one file outside the run, under Wine: only
// a table's link is guarded, so each such link is replaced itself, and
// nothing is written through it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/hostile_folder.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/tables.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

class LinksOutsideTest : public HostileEntriesTest {
 protected:
  void SetUp() override { SkipUnlessUnderWine(); }
};

// Wine lists a Linux link as a plain file with its target's id, so two
// links to one file look like two names of it; but neither is a table, so
// neither cuts a table off when it goes.
TEST_F(LinksOutsideTest, ShortNamesLinkingToOneFileOutsideAreReplaced) {
  const struct {
    std::string what;
    std::vector<std::string> folders;
    std::vector<std::string> links;  // in each folder, to the shared file
  } cases[] = {
      {"two folders' short names", {"a", "b"}, {"cas.dbf"}},
      {"a short name and another file", {"a"}, {"cas.dbf", "notes.txt"}},
  };
  for (const auto& [what, folders, links] : cases) {
    SCOPED_TRACE(what);
    for (const std::string& name : ListFolder(folder_)) {
      fs::remove_all(folder_ / name);
    }
    for (const std::string& folder : folders) {
      fs::create_directory(folder_ / folder);
      AddTable(folder_ / folder, kCasTable);
      for (const std::string& link : links) {
        fs::create_symlink(outside_ / "precious", folder_ / folder / link);
      }
    }
    outside_before_ = ReadFolderState(outside_);
    ExpectSilentSuccess(Run({"-r"}));
    for (const std::string& folder : folders) {
      const fs::path at = folder_ / folder;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at / "cas.dbf")));
      EXPECT_EQ(ReadFile(at / "cas.dbf"), TableContent(kCasTable));
      for (const std::string& link : links) {
        if (link != "cas.dbf") {
          EXPECT_TRUE(fs::is_symlink(at / link)) << link;
        }
      }
    }
    ExpectNothingWrittenOutside();
  }
}

}  // namespace
}  // namespace dbfshort
