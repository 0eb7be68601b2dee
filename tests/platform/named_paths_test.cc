// The Linux file system's side of named paths, in-process on the machine's
// own disk: absolute paths as text, what stands at a path, and the
// subfolders a listing gives.

#include "platform/linux/named_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/program_runner.h"

namespace dbfshort::linux_layer {
namespace {

namespace fs = std::filesystem;
using testing_support::InFolder;
using testing_support::TemporaryFolder;
using testing_support::WriteFile;
using Names = std::vector<std::string>;

// The current directory is passed in as an argument, so each row is compared as text alone and
// none of these paths has to exist. Empty and "." pieces drop out, so "./data/./x/." under /home/u
// gives /home/u/data/x, while ".." stays in the result.
TEST(AbsolutePathNameTest, JoinsAndTidiesAsTextKeepingDotDot) {
  const struct {
    std::string path;
    std::string absolute;
  } cases[] = {
      {"data", "/home/u/data"},
      {"data/", "/home/u/data"},
      {"data//x///", "/home/u/data/x"},
      {"./data/./x/.", "/home/u/data/x"},
      {".", "/home/u"},
      {"./", "/home/u"},
      // ".." is left for the kernel: through a link it is not the piece
      // before it taken away.
      {"../other", "/home/u/../other"},
      {"link/..", "/home/u/link/.."},
      {"/", "/"},
      {"//", "/"},
      {"/srv//data/", "/srv/data"},
      {"/./srv", "/srv"},
      {"a b/ñ漢", "/home/u/a b/ñ漢"},
      {"back\\slash", "/home/u/back\\slash"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AbsolutePathName("/home/u", c.path), c.absolute) << c.path;
  }
  // The root already ends in a slash, so a plain join with "/" between would give "//data".
  EXPECT_EQ(AbsolutePathName("/", "data"), "/data");
}

TEST(RealNamedPathsTest, TheAbsolutePathStartsAtTheCurrentDirectory) {
  TemporaryFolder folder;
  fs::create_directory(folder / "data");
  const auto file_system = MakeRealFileSystem();
  const InFolder in_folder(folder.path());
  // The expected value is built on what the file system object reports, since folder.path() may
  // spell the same folder differently when a link leads to it.
  const std::string current = file_system->CurrentDirectory();
  EXPECT_EQ(file_system->GetAbsolutePathName("data/"), current + "/data");
  EXPECT_EQ(file_system->GetAbsolutePathName("/srv/"), "/srv");
}

TEST(RealNamedPathsTest, LookUpFollowsLinksAndTellsWhatStandsThere) {
  TemporaryFolder folder;
  fs::create_directory(folder / "dir");
  WriteFile(folder / "table.dbf", "t");
  fs::create_directory_symlink("dir", folder / "dir-link");
  fs::create_symlink("table.dbf", folder / "table-link.dbf");
  // Creating a link does not check its target, so both this one and the next, which points to
  // itself, can be made. Following either reaches nothing, hence kMissing.
  fs::create_symlink("missing", folder / "dangling");
  fs::create_symlink("loop", folder / "loop");
  // Opening a FIFO to read normally blocks until a writer comes, so a lookup that opened what it
  // found could hang here.
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
  const struct {
    std::string name;
    PathKind kind;
  } cases[] = {
      {"dir", PathKind::kFolder},       {"dir-link", PathKind::kFolder},
      {"table.dbf", PathKind::kFile},   {"table-link.dbf", PathKind::kFile},
      {"dangling", PathKind::kMissing}, {"loop", PathKind::kMissing},
      {"nothing", PathKind::kMissing},  {"table.dbf/x", PathKind::kMissing},
      {"fifo", PathKind::kOther},
  };
  const auto file_system = MakeRealFileSystem();
  for (const auto& c : cases) {
    const PathEntry entry = file_system->LookUp((folder / c.name).string());
    EXPECT_EQ(entry.kind, c.kind) << c.name;
    // Only a file carries a name, and it is the one asked for: "table-link.dbf" comes back as
    // itself, not as its target "table.dbf".
    EXPECT_EQ(entry.name, c.kind == PathKind::kFile ? c.name : "") << c.name;
  }
  EXPECT_EQ(file_system->LookUp("/dev/null").kind, PathKind::kOther);
}

TEST(RealNamedPathsTest, SubFoldersAreTheFoldersOfTheListingNotLinksToThem) {
  TemporaryFolder folder;
  TemporaryFolder elsewhere;
  for (const char* name : {"b", "A", "sub.dbf"}) {
    fs::create_directory(folder / name);
  }
  WriteFile(folder / "file", "f");
  // A walk that followed these two links would leave the tree through the first and go round
  // without end through the second.
  fs::create_directory_symlink(elsewhere.path(), folder / "link");
  fs::create_directory_symlink(".", folder / "loop");
  const auto file_system = MakeRealFileSystem();
  const std::unique_ptr<Folder> listed =
      file_system->GetFolder(folder.path().string());
  std::vector<std::string> files;
  for (const File& file : listed->Files()) {
    if (file.IsFile()) files.push_back(file.Name());
  }
  EXPECT_EQ(files, Names{"file"});
  Names subfolders = listed->SubFolders();
  // A directory is read in no fixed order, so the names are sorted before comparing; by byte value
  // "A" comes before "b".
  std::sort(subfolders.begin(), subfolders.end());
  EXPECT_EQ(subfolders, (Names{"A", "b", "sub.dbf"}));
}

}  // namespace
}  // namespace dbfshort::linux_layer
