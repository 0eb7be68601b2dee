// Tables that link to their own short name across Wine volumes, and folders
// that Wine gives the same identity: the link guard must still see the link.
// Under Wine a Linux link looks like a plain file, with its target's id (or
// none) and the volume of the folder it is listed in; a mount point that is
// no drive's root has the volume serial 0, and every tmpfs root the same id.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/tables.h"
#include "tests/windows/mapped_drive.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Like kCasTable, short cas.dbf.
constexpr char kOtherTable[] = "vornex42cas_02ca.dbf";

// The folders of one case, with what it mounted and mapped.
class Layout {
 public:
  // A tmpfs mounted at `folder` (made here), or nothing with why_not set.
  fs::path Mount(const fs::path& folder) {
    fs::create_directories(folder);
    mounts_.push_back(std::make_unique<TmpfsMount>(folder, "size=4m"));
    if (!mounts_.back()->mounted()) why_not_ = mounts_.back()->why_not();
    return folder;
  }
  // A drive of its own, told apart by the serial that Wine reads from the
  // root; its root's path, or an empty one with why_not set.
  fs::path Drive() {
    drive_ = std::make_unique<MappedDrive>();
    if (!drive_->mapped()) {
      why_not_ = "cannot map a drive in the Wine prefix";
      return {};
    }
    WriteFile(drive_->root() / ".windows-serial", "4a7c1d3e\n");
    return drive_->root();
  }
  std::string DrivePath() const {
    return std::string(1, drive_->letter()) + ":\\";
  }

  const fs::path& base() const { return base_.path(); }
  const std::string& why_not() const { return why_not_; }

 private:
  TemporaryFolder base_;  // first, so it goes last
  std::vector<std::unique_ptr<TmpfsMount>> mounts_;
  std::unique_ptr<MappedDrive> drive_;
  std::string why_not_;
};

// What a case made: the run's arguments, the short name it must refuse to
// delete, and every folder whose entries must stay as they are.
struct Made {
  std::vector<std::string> arguments;
  fs::path refused;
  std::vector<fs::path> folders;
};

struct CrossVolumeCase {
  const char* title;
  std::function<Made(Layout&)> make;
};

// cas.dbf beside a table whose short name it is, in `folder`.
void AddShortNameAndItsTable(const fs::path& folder) {
  fs::create_directories(folder);
  WriteFile(folder / "cas.dbf", "the linked table's only data");
  WriteFile(folder / kOtherTable, "another table");
}

const CrossVolumeCase kCases[] = {
    {"LinkOnATmpfsToTheMainDisk",
     [](Layout& layout) {
       const fs::path disk = layout.base() / "C";
       AddShortNameAndItsTable(disk);
       const fs::path mount = layout.Mount(layout.base() / "m1");
       fs::create_symlink(disk / "cas.dbf", mount / kCasTable);
       return Made{{ProgramPath(disk), ProgramPath(mount)},
                   disk / "cas.dbf",
                   {disk, mount}};
     }},
    {"LinkOnADriveWithItsOwnSerial",
     [](Layout& layout) {
       const fs::path disk = layout.base() / "C";
       AddShortNameAndItsTable(disk);
       const fs::path drive = layout.Drive();
       if (drive.empty()) return Made{};
       fs::create_symlink(disk / "cas.dbf", drive / kCasTable);
       return Made{{ProgramPath(disk), layout.DrivePath()},
                   disk / "cas.dbf",
                   {disk, drive}};
     }},
    // A mount point below a walked folder is never entered, as on Windows:
    // the walk starts at the mount's root and finds the link below it.
    {"LinkBelowATmpfsRootWithRecursion",
     [](Layout& layout) {
       const fs::path disk = layout.base() / "C";
       AddShortNameAndItsTable(disk);
       const fs::path mount = layout.Mount(layout.base() / "m1");
       fs::create_directory(mount / "sub");
       fs::create_symlink("../../C/cas.dbf", mount / "sub" / kCasTable);
       return Made{{"-r", ProgramPath(disk), ProgramPath(mount)},
                   disk / "cas.dbf",
                   {disk, mount, mount / "sub"}};
     }},
    {"TwoTmpfsRootsAreTwoFolders",
     [](Layout& layout) {
       const fs::path first = layout.Mount(layout.base() / "m1");
       const fs::path second = layout.Mount(layout.base() / "m2");
       AddShortNameAndItsTable(first);
       fs::create_symlink("cas.dbf", first / kCasTable);
       return Made{{ProgramPath(first), ProgramPath(second)},
                   first / "cas.dbf",
                   {first, second}};
     }},
};

class CrossVolumeTest : public testing::TestWithParam<CrossVolumeCase> {};

TEST_P(CrossVolumeTest, EndsTheRunAndEveryTableKeepsItsData) {
  if (SkipUnlessUnderWine()) return;
  Layout layout;
  const Made made = GetParam().make(layout);
  if (!layout.why_not().empty()) GTEST_SKIP() << layout.why_not();
  std::vector<FolderState> before;
  for (const fs::path& folder : made.folders) {
    before.push_back(ReadFolderState(folder));
  }

  const RunResult result =
      RunDbfshortWithin(layout.base(), kRunLimit, made.arguments);
  EXPECT_FALSE(result.timed_out) << "the run hung";
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "dbfshort: cannot delete '" +
                            ProgramPath(made.refused) +
                            "': a file in the folder links to it\n");
  for (std::size_t i = 0; i < made.folders.size(); ++i) {
    EXPECT_EQ(ReadFolderState(made.folders[i]), before[i]) << made.folders[i];
  }
}

INSTANTIATE_TEST_SUITE_P(
    AcrossVolumes, CrossVolumeTest, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<CrossVolumeCase>& info) {
      return std::string(info.param.title);
    });

}  // namespace
}  // namespace dbfshort
