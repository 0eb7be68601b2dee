// Tables that reach their data through a link, in every form a link can
// take: the short name a table's way passes through is kept, whatever text
// spells that way, however deep the folder, whatever case the file system
// ignores. A short name that is only another name of a file may still go.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/changed_file_system.h"
#include "tests/support/fault_support.h"
#include "tests/support/loop_image.h"
#include "tests/support/program_runner.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Where the run's folder is.
enum class Place {
  kTemporaryFolder,
  kDeepFolder,  // its path about 4,080 bytes long
  kCaseInsensitiveFileSystem,
};

constexpr std::size_t kDeepPathLength = 4080;

struct LinkFormCase {
  const char* title;
  Place place;
  // Makes the folder's entries, run in the folder; "../store" is a folder
  // beside it.
  void (*make)();
  // Whether the run must keep the short name (and end with the report)
  // or may replace it.
  bool keeps_the_short_name;
};

void WriteOnlyCopy() { WriteFile("cas.dbf", "the table's only copy"); }

const LinkFormCase kLinkFormCases[] = {
    {"ALinkWhoseTextIsLongerThanAPathOnceRebuilt", Place::kTemporaryFolder,
     [] {
       WriteOnlyCopy();
       std::string text;
       while (text.size() < 4080) text += "./";
       fs::create_symlink(text + "cas.dbf", kCasTable);
     },
     true},
    {"AFolderPathOfAbout4080Bytes", Place::kDeepFolder,
     [] {
       WriteOnlyCopy();
       fs::create_symlink("cas.dbf", kCasTable);
     },
     true},
    {"ACaseInsensitiveFileSystem", Place::kCaseInsensitiveFileSystem,
     [] {
       WriteOnlyCopy();
       fs::create_symlink("CAS.DBF", kCasTable);
     },
     true},
    {"AShortNameThatLinksToAFolderOnTheTablesWay", Place::kTemporaryFolder,
     [] {
       WriteFile("../store/real.dbf", "the table's only copy");
       fs::create_directory_symlink("../store", "cas.dbf");
       fs::create_symlink("cas.dbf/real.dbf", kCasTable);
     },
     true},
    {"ThatSameWayFromAFolderPathOfAbout4080Bytes", Place::kDeepFolder,
     [] {
       WriteFile("../store/real.dbf", "the table's only copy");
       fs::create_directory_symlink("../store", "cas.dbf");
       fs::create_symlink("cas.dbf/real.dbf", kCasTable);
     },
     true},
    // The hard-link rule: another name of the file a table links to loses
    // nothing when it goes.
    {"AHardLinkToTheFileElsewhere", Place::kTemporaryFolder,
     [] {
       WriteFile("../store/real.dbf", "the table's data");
       fs::create_symlink("../store/real.dbf", kCasTable);
       fs::create_hard_link("../store/real.dbf", "cas.dbf");
     },
     false},
    {"AHardLinkToTheFileInTheFolder", Place::kTemporaryFolder,
     [] {
       WriteFile("real.bin", "the table's data");
       fs::create_symlink("real.bin", kCasTable);
       fs::create_hard_link("real.bin", "cas.dbf");
     },
     false},
    {"AHardLinkToTheFileOnACaseInsensitiveFileSystem",
     Place::kCaseInsensitiveFileSystem,
     [] {
       WriteFile("real.bin", "the table's data");
       fs::create_symlink("REAL.BIN", kCasTable);
       fs::create_hard_link("real.bin", "cas.dbf");
     },
     false},
};

class LinkFormTest : public testing::TestWithParam<LinkFormCase> {
 protected:
  void SetUp() override {
    fs::path base = sandbox_.path();
    if (GetParam().place == Place::kCaseInsensitiveFileSystem) {
      image_ = std::make_unique<LoopImage>(ImageKind::kNtfsIgnoringCase, 64);
      if (!image_->mounted()) {
        GTEST_SKIP() << "case-insensitive file system: " << image_->why_not();
      }
      base = image_->point();
    }
    folder_ = base / "run";
    store_ = base / "store";
    fs::create_directory(store_);
    if (GetParam().place == Place::kDeepFolder) {
      // Names of 200 bytes down to the length wanted.
      fs::path deep = base;
      while (deep.string().size() + 201 < kDeepPathLength) {
        deep /= std::string(200, 'd');
      }
      deep /= std::string(kDeepPathLength - deep.string().size() - 1, 'e');
      fs::create_directories(deep);
      folder_ = deep;
      // "../store" beside it.
      store_ = deep.parent_path() / "store";
      fs::create_directory(store_);
    } else {
      fs::create_directory(folder_);
    }
  }

  TemporaryFolder sandbox_;
  std::unique_ptr<LoopImage> image_;
  fs::path folder_;
  fs::path store_;
};

TEST_P(LinkFormTest, TheShortNameOnATablesWayIsKeptAndAnotherNameMayGo) {
  const LinkFormCase& c = GetParam();
  ASSERT_EQ(folder_.string().size(), c.place == Place::kDeepFolder
                                         ? kDeepPathLength
                                         : folder_.string().size());
  FolderState before;
  FolderState store_before;
  std::string data;
  {
    // Relative names all through: the deep folder's entries have no path
    // that a call takes.
    InFolder in_folder(folder_);
    c.make();
    before = ReadFolderState(".");
    store_before = ReadFolderState("../store");
    data = ReadFile(kCasTable);
  }

  const RunResult result = RunDbfshortWithin(folder_, kRunLimit);
  ASSERT_FALSE(result.timed_out);

  InFolder in_folder(folder_);
  if (c.keeps_the_short_name) {
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "dbfshort: cannot delete '" + folder_.string() +
                              "/cas.dbf': a file in the folder links to it\n");
    EXPECT_EQ(ReadFolderState("."), before);
  } else {
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("cas.dbf")));
    EXPECT_EQ(ReadFile("cas.dbf"), data);
  }
  EXPECT_EQ(ReadFile(kCasTable), data) << "the table lost its data";
  EXPECT_EQ(ReadFolderState("../store"), store_before);
}

INSTANTIATE_TEST_SUITE_P(Forms, LinkFormTest, testing::ValuesIn(kLinkFormCases),
                         [](const testing::TestParamInfo<LinkFormCase>& info) {
                           return std::string(info.param.title);
                         });

// One run may list several folders through one file system: what a table in
// one of them links through is kept in any other, and a folder listed twice
// lists whole both times.
TEST(LinkGuardAcrossFoldersTest, KeepsWhatATableOfAnyListedFolderLinksThrough) {
  TemporaryFolder sandbox;
  const fs::path first = sandbox / "first";
  const fs::path second = sandbox / "second";
  fs::create_directory(first);
  fs::create_directory(second);
  WriteFile(second / "cas.dbf", "the table's only copy");
  fs::create_symlink("../second/cas.dbf", first / kCasTable);
  WriteFile(second / "fAB12an.dbf", "an old copy");

  const std::unique_ptr<FileSystem> file_system = MakeRealFileSystem();
  for (const fs::path& folder : {first, second, first}) {
    std::vector<std::string> names;
    const std::unique_ptr<Folder> listed = file_system->GetFolder(folder);
    for (const File& file : listed->Files()) {
      if (file.IsFile()) names.push_back(file.Name());
    }
    std::sort(names.begin(), names.end());
    using Names = std::vector<std::string>;
    const Names expected =
        folder == first ? Names{kCasTable} : Names{"cas.dbf", "fAB12an.dbf"};
    EXPECT_EQ(names, expected) << folder;
  }
  const std::unique_ptr<PlacementFolder> entered =
      file_system->EnterFolder(second);
  try {
    file_system->deletefile(*entered, second / "cas.dbf", /*force=*/true);
    ADD_FAILURE() << "the short name a table links to was deleted";
  } catch (const FileSystemError& error) {
    EXPECT_EQ(error.reason(), "a file in the folder links to it");
  }
  EXPECT_EQ(ReadFile(first / kCasTable), "the table's only copy");
  file_system->deletefile(*entered, second / "fAB12an.dbf", /*force=*/true);
  EXPECT_FALSE(fs::exists(second / "fAB12an.dbf"));
}

}  // namespace
}  // namespace dbfshort
