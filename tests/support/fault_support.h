#ifndef DBFSHORT_TESTS_SUPPORT_FAULT_SUPPORT_H_
#define DBFSHORT_TESTS_SUPPORT_FAULT_SUPPORT_H_

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/tables.h"

namespace dbfshort::testing_support {

// Long enough for any run of these tests, even under a sanitizer on a busy
// machine; a run that takes longer hangs.
inline constexpr std::chrono::milliseconds kRunLimit{30000};

// `size` bytes that differ from those made with another `seed`, so a copy
// can be told from its neighbour's and a partial copy from a whole one.
std::string PatternContent(std::size_t size, unsigned seed);

// What a folder's entries hold, so a test can tell whether anything changed:
// each name with its type, bits, inode, times and (for regular files and
// links) content or link text.
struct EntryState {
  mode_t mode = 0;
  ino_t inode = 0;
  timespec modified{};
  std::string content;

  bool operator==(const EntryState& other) const;
};
using FolderState = std::map<std::string, EntryState>;
FolderState ReadFolderState(const std::filesystem::path& folder);

// The state of one entry, not following a link.
EntryState ReadEntryState(const std::filesystem::path& path);

// True when the file system holding `folder` gives anonymous files, so a
// copy in the making has no name that an interrupted run could leave.
bool AnonymousFilesServe(const std::filesystem::path& folder);

// The names in `folder` of copies under temporary names (`.dbfshort-*`),
// sorted.
std::vector<std::string> TemporariesIn(const std::filesystem::path& folder);

// Watches entries (not following links) with inotify for the events in
// `mask`, from its construction on: a way to see that a run opened or wrote
// what it must not.
class EntryWatch {
 public:
  EntryWatch(const std::vector<std::filesystem::path>& paths,
             std::uint32_t mask);
  ~EntryWatch();
  EntryWatch(const EntryWatch&) = delete;
  EntryWatch& operator=(const EntryWatch&) = delete;

  // The events seen so far, as "<path>: <event>"; for an event inside a
  // watched folder, the path names the entry in it.
  std::vector<std::string> Events();

 private:
  int fd_;
  std::map<int, std::string> watched_;
};

// A tmpfs mounted on an existing folder for the life of the object. Needs
// root; `mounted()` says whether it worked and `why_not()` why not.
class TmpfsMount {
 public:
  TmpfsMount(const std::filesystem::path& at, const std::string& options);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  // Changes the mount's options (such as its size) in place; throws on
  // failure.
  void Remount(const std::string& options);
  const std::string& why_not() const { return why_not_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_not_;
};

// A folder on a file system that gives no anonymous files, so copies are
// made under temporary names: bindfs (FUSE) over `backing`, or over a
// temporary folder of its own, mounted with `bindfs_options` (such as
// "--ctime-from-mtime"). Needs root and bindfs; `path()` is empty when it
// could not be had.
class FolderWithoutAnonymousFiles {
 public:
  explicit FolderWithoutAnonymousFiles(std::filesystem::path backing = {},
                                       const std::string& bindfs_options = "");
  ~FolderWithoutAnonymousFiles();
  FolderWithoutAnonymousFiles(const FolderWithoutAnonymousFiles&) = delete;
  FolderWithoutAnonymousFiles& operator=(const FolderWithoutAnonymousFiles&) =
      delete;

  const std::filesystem::path& path() const { return path_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::unique_ptr<TemporaryFolder> backing_;
  std::unique_ptr<TemporaryFolder> mount_point_;
  std::filesystem::path path_;
  std::string why_not_;
};

// Starts the runs of its scope through `prefix` (a command line that ends
// by running the words after it, as setpriv or prlimit do), by way of a
// launcher script in `folder` named in DBFSHORT_LAUNCHER.
class ScopedLauncher {
 public:
  ScopedLauncher(const std::filesystem::path& folder,
                 const std::string& prefix);
  ~ScopedLauncher();
  ScopedLauncher(const ScopedLauncher&) = delete;
  ScopedLauncher& operator=(const ScopedLauncher&) = delete;

  // Whether the program can be started that way at all.
  bool Works() const;

 private:
  std::filesystem::path script_;
  std::string old_launcher_;
  bool had_launcher_ = false;
};

// A Unix socket bound at `at`, left there once its descriptor is closed.
void MakeSocket(const std::filesystem::path& at);

// Bytes and inodes in use on the file system holding `path`.
std::size_t UsedBytes(const std::filesystem::path& path);
std::size_t UsedInodes(const std::filesystem::path& path);

// Where a fault meets the program: on the machine's temporary folder, where
// each copy in the making is anonymous, or on a view without anonymous files,
// where each has a temporary name.
enum class Where { kTemporaryFolder, kWithoutAnonymousFiles };

// Names the cases of a test that runs in both places.
inline std::string WhereName(const ::testing::TestParamInfo<Where>& info) {
  return info.param == Where::kTemporaryFolder ? "TheTemporaryFolder"
                                               : "AFolderWithoutAnonymousFiles";
}

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_SUPPORT_FAULT_SUPPORT_H_
