// The run's folder renamed, with another folder or a link to one put at its
// path, while the run goes on: everything the run does still happens in the
// folder it listed, and nothing at the path's new owner changes.

#include <gtest/gtest.h>

#include <filesystem>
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

// What takes the folder's path once the folder has moved away.
enum class Usurper { kAnotherFolder, kALinkToAFolderElsewhere };

struct SwapCase {
  const char* title;
  Usurper usurper;
  ChangeAt at;
};

class SwappedFolderTest : public testing::TestWithParam<SwapCase> {
 protected:
  SwappedFolderTest()
      : folder_(sandbox_ / "run"),
        moved_(sandbox_ / "run.moved"),
        elsewhere_(sandbox_ / "elsewhere") {
    fs::create_directory(folder_);
    fs::create_directory(elsewhere_);
    for (const TableAndShortName& table : kTablesOfEachForm) {
      WriteFile(folder_ / table.name, PatternContent(64 * 1024, table.name[0]));
      WriteFile(folder_ / table.short_name, "old copy");
      // The usurper holds files of the same names, which must stay.
      WriteFile(elsewhere_ / table.short_name, "not the run's");
    }
  }

  // Moves the folder away and puts the usurper at its path.
  void Swap(Usurper usurper) {
    fs::rename(folder_, moved_);
    if (usurper == Usurper::kAnotherFolder) {
      fs::rename(elsewhere_, folder_);
    } else {
      fs::create_directory_symlink(elsewhere_, folder_);
    }
  }
  fs::path UsurperPath(Usurper usurper) const {
    return usurper == Usurper::kAnotherFolder ? folder_ : elsewhere_;
  }

  // Runs in the folder, swapped at `at`; gives the report, if any.
  std::string RunSwapped(const SwapCase& c) {
    ChangedMidRun file_system([&] { Swap(c.usurper); }, c.at);
    InFolder in_folder(folder_);
    try {
      RunFolder(file_system);
    } catch (const FileSystemError& error) {
      return error.what();
    }
    return "";
  }

  TemporaryFolder sandbox_;
  fs::path folder_;
  fs::path moved_;
  fs::path elsewhere_;
};

TEST_P(SwappedFolderTest, TheRunEndsInTheFolderItListedAndTouchesNothingElse) {
  const SwapCase& c = GetParam();
  const FolderState usurper_before = ReadFolderState(elsewhere_);

  EXPECT_EQ(RunSwapped(c), "");

  EXPECT_EQ(ReadFolderState(UsurperPath(c.usurper)), usurper_before);
  for (const TableAndShortName& table : kTablesOfEachForm) {
    EXPECT_TRUE(ReadFile(moved_ / table.short_name) ==
                ReadFile(moved_ / table.name))
        << table.short_name << " is not the table's copy";
  }
  EXPECT_EQ(ListFolder(moved_).size(), 2 * std::size(kTablesOfEachForm));
}

INSTANTIATE_TEST_SUITE_P(
    MidRun, SwappedFolderTest,
    testing::Values(
        SwapCase{"ForAnotherFolderAfterTheListing", Usurper::kAnotherFolder,
                 ChangeAt::kAfterListing},
        SwapCase{"ForAnotherFolderAfterTheFirstCopy", Usurper::kAnotherFolder,
                 ChangeAt::kAfterFirstCopy},
        SwapCase{"ForALinkAfterTheListing", Usurper::kALinkToAFolderElsewhere,
                 ChangeAt::kAfterListing},
        SwapCase{"ForALinkAfterTheFirstCopy", Usurper::kALinkToAFolderElsewhere,
                 ChangeAt::kAfterFirstCopy}),
    [](const testing::TestParamInfo<SwapCase>& info) {
      return std::string(info.param.title);
    });

// A failure after the swap is reported with the path the run started with.
TEST_F(SwappedFolderTest, AReportStillNamesThePathAsTheRunKnewIt) {
  fs::remove(folder_ / "fAB12an.dbf");
  fs::create_directory(folder_ / "fAB12an.dbf");
  const FolderState usurper_before = ReadFolderState(elsewhere_);
  const std::string path = folder_.string();
  EXPECT_EQ(RunSwapped({"", Usurper::kALinkToAFolderElsewhere,
                        ChangeAt::kAfterListing}),
            "cannot copy '" + std::string(kKeyedTable) + "' to '" + path +
                "/fAB12an.dbf': Is a directory");
  EXPECT_EQ(ReadFolderState(elsewhere_), usurper_before);
  EXPECT_TRUE(fs::is_directory(moved_ / "fAB12an.dbf"));
}

}  // namespace
}  // namespace dbfshort
