// Stops the file system beneath a bindfs view, as a crash would, right
// after a run through the view ended with status 0, and checks that every
// short name holds its whole copy once the image is mounted again. bindfs
// answers a folder's flush without passing it on, so only the flush of
// each placed copy puts its name on disk. Needs root, bindfs, loop devices
// and xfs_io; skipped otherwise.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/loop_image.h"
#include "tests/support/program_runner.h"
#include "tests/support/tables.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr int kFolders = 20;
constexpr int kTablesEach = 3;
constexpr std::size_t kTableSize = 5000;

class ViewDurabilityTest : public testing::TestWithParam<ImageKind> {};

TEST_P(ViewDurabilityTest, StatusZeroMeansEveryNameIsOnDisk) {
  if (std::system("command -v xfs_io >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xfs_io (xfsprogs) is not installed";
  }
  LoopImage image(GetParam(), 512);
  if (!image.mounted()) GTEST_SKIP() << image.why_not();
  // In each folder the first table replaces an old file at its short name
  // (a rename over it), the others take free names.
  const fs::path top = image.point() / "top";
  std::vector<std::pair<fs::path, std::string>> copies;
  for (int folder = 0; folder < kFolders; ++folder) {
    const fs::path at = top / ("sub" + std::to_string(folder));
    fs::create_directories(at);
    for (int table = 0; table < kTablesEach; ++table) {
      const int number = folder * kTablesEach + table;
      const std::string content =
          PatternContent(kTableSize, static_cast<unsigned>(number));
      AddTable(at, NumberedTable(number), content);
      if (table == 0) WriteFile(at / NumberedCopy(number), "OLD");
      copies.emplace_back(at / NumberedCopy(number), content);
    }
  }
  const int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(syncfs(fd), 0);
  close(fd);

  auto view = std::make_optional<FolderWithoutAnonymousFiles>(image.point());
  if (view->path().empty()) GTEST_SKIP() << view->why_not();
  const RunResult result = RunDbfshort(view->path() / "top", {"-r"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // A power cut right after the run: what the file system still holds in
  // memory, its log included, is lost.
  image.ShutDown(/*flush_log=*/false);
  view.reset();
  image.Remount();

  int whole = 0;
  for (const auto& [short_name, content] : copies) {
    if (ReadFile(short_name) == content) ++whole;
  }
  EXPECT_EQ(whole, static_cast<int>(copies.size()))
      << "short names holding their whole copy after status 0";
  for (int folder = 0; folder < kFolders; ++folder) {
    EXPECT_EQ(TemporariesIn(top / ("sub" + std::to_string(folder))),
              std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(On, ViewDurabilityTest,
                         testing::Values(ImageKind::kExt4, ImageKind::kXfs),
                         [](const testing::TestParamInfo<ImageKind>& info) {
                           return ImageKindName(info.param) + "ThroughBindfs";
                         });

}  // namespace
}  // namespace dbfshort
