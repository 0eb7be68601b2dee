// Folders of a fresh overlay, the kernel's and fuse-overlayfs: the first
// copy into a folder copies it up to the upper layer, where it keeps its
// inode number but shows the birth time (or generation) of its copy. It is
// still the folder the run listed, so the run goes on into it.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fault_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_test.h"
#include "tests/support/tables.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

enum class Overlay { kKernel, kFuse };

// An overlay of `lower` over an empty upper layer, mounted on a folder of
// its own; `path()` is empty when it could not be had.
class OverlayMount {
 public:
  OverlayMount(Overlay kind, const fs::path& lower) {
    if (geteuid() != 0) {
      why_not_ = "needs root to mount an overlay";
      return;
    }
    for (const char* name : {"upper", "work", "merged"}) {
      fs::create_directory(layers_.path() / name);
    }
    const fs::path merged = layers_.path() / "merged";
    const std::string options =
        "lowerdir=" + lower.string() +
        ",upperdir=" + (layers_.path() / "upper").string() +
        ",workdir=" + (layers_.path() / "work").string();
    if (kind == Overlay::kKernel) {
      if (mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) !=
          0) {
        why_not_ =
            std::string("cannot mount an overlay: ") + std::strerror(errno);
        return;
      }
    } else {
      if (std::system("command -v fuse-overlayfs >/dev/null 2>&1") != 0) {
        why_not_ = "fuse-overlayfs is not installed";
        return;
      }
      const std::string command = "fuse-overlayfs -o " + options + " '" +
                                  merged.string() + "' 2>/dev/null";
      if (std::system(command.c_str()) != 0) {
        why_not_ = "fuse-overlayfs could not mount an overlay";
        return;
      }
    }
    path_ = merged;
  }
  ~OverlayMount() {
    if (!path_.empty()) umount2(path_.c_str(), MNT_DETACH);
  }
  OverlayMount(const OverlayMount&) = delete;
  OverlayMount& operator=(const OverlayMount&) = delete;

  const fs::path& path() const { return path_; }
  const std::string& why_not() const { return why_not_; }

 private:
  TemporaryFolder layers_;
  fs::path path_;
  std::string why_not_;
};

struct CopyUpCase {
  const char* name;
  Overlay overlay;
  bool recursive;  // -r on the top, else the two folders named
};

class OverlayCopyUpTest : public testing::TestWithParam<CopyUpCase> {};

// The first folder's copy copies it up; the second folder, listed before,
// is copied up when its turn comes. Both keep their copies.
TEST_P(OverlayCopyUpTest, AFolderCopiedUpIsStillTheFolderListed) {
  if (SkipUnderWine("a Linux overlay")) return;
  TemporaryFolder lower;
  for (const char* folder : {"b", "c"}) {
    fs::create_directory(lower.path() / folder);
    AddTable(lower.path() / folder, kCasTable, std::string(folder) + " table");
  }
  WriteFile(lower.path() / "b" / kCasCopy, "old");
  const OverlayMount overlay(GetParam().overlay, lower.path());
  if (overlay.path().empty()) GTEST_SKIP() << overlay.why_not();
  const fs::path& top = overlay.path();

  const RunResult result =
      GetParam().recursive
          ? RunDbfshortWithin(top, kRunLimit, {"-r"})
          : RunDbfshortWithin(top, kRunLimit,
                              {(top / "b").string(), (top / "c").string()});

  ExpectSilentSuccess(result);
  EXPECT_EQ(ReadFile(top / "b" / kCasCopy), "b table");
  EXPECT_EQ(ReadFile(top / "c" / kCasCopy), "c table");
  EXPECT_EQ(ReadFile(lower.path() / "b" / kCasCopy), "old");
}

INSTANTIATE_TEST_SUITE_P(
    Fresh, OverlayCopyUpTest,
    testing::Values(CopyUpCase{"KernelNamedFolders", Overlay::kKernel, false},
                    CopyUpCase{"KernelRecursive", Overlay::kKernel, true},
                    CopyUpCase{"FuseNamedFolders", Overlay::kFuse, false},
                    CopyUpCase{"FuseRecursive", Overlay::kFuse, true}),
    [](const testing::TestParamInfo<CopyUpCase>& info) {
      return info.param.name;
    });

}  // namespace
}  // namespace dbfshort
