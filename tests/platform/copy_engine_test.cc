// Each way of copying a table's bytes gives the same copy, and the copy the
// engine places carries the table's bytes, permission bits and times, on
// file systems with and without reflinks.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "placement/replace_and_copy.h"
#include "platform/file_system.h"
#include "platform/linux/copy_data.h"
#include "platform/linux/fd.h"
#include "tests/support/loop_image.h"
#include "tests/support/program_runner.h"

namespace dbfshort::linux_layer {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TemporaryFolder;
using testing_support::WriteFile;

// Bytes that differ from offset to offset, so a shifted or repeated block
// shows.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  unsigned state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245 + 12345;
    byte = static_cast<char>(state >> 16);
  }
  return bytes;
}

struct TableShape {
  std::size_t size;
  mode_t mode;
};

// Empty, tiny, one block and a bit, and more than the copy buffer holds.
constexpr TableShape kTableShapes[] = {
    {0, 0644}, {1, 0600}, {4096 + 7, 0444}, {3 * 128 * 1024 + 5, 0640}};

constexpr CopyMethod kMethods[] = {CopyMethod::kClone, CopyMethod::kCopyRange,
                                   CopyMethod::kReadWrite};

std::string MethodName(CopyMethod method) {
  switch (method) {
    case CopyMethod::kClone:
      return "clone";
    case CopyMethod::kCopyRange:
      return "copy range";
    case CopyMethod::kReadWrite:
      return "read/write";
  }
  return "?";
}

// The method the engine should end up with on a file system that can or
// cannot share extents; every file system here can copy ranges.
CopyMethod Expected(CopyMethod fastest, std::size_t size, bool reflinks) {
  if (size == 0 || fastest == CopyMethod::kReadWrite) {
    return CopyMethod::kReadWrite;
  }
  if (fastest == CopyMethod::kClone && reflinks) return CopyMethod::kClone;
  return CopyMethod::kCopyRange;
}

bool SharesExtents(const fs::path& path) {
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // Room for the request and its first extent.
  alignas(fiemap) char storage[sizeof(fiemap) + sizeof(fiemap_extent)] = {};
  auto* request = reinterpret_cast<fiemap*>(storage);
  request->fm_length = FIEMAP_MAX_OFFSET;
  request->fm_flags = FIEMAP_FLAG_SYNC;
  request->fm_extent_count = 1;
  if (!file || ioctl(file.get(), FS_IOC_FIEMAP, request) != 0) return false;
  const auto* extent =
      reinterpret_cast<const fiemap_extent*>(storage + sizeof(fiemap));
  return request->fm_mapped_extents == 1 &&
         (extent->fe_flags & FIEMAP_EXTENT_SHARED) != 0;
}

// Copies the bytes of the table at `source` into a fresh file at `copy`,
// trying `fastest` first, as the engine fills each copy it makes.
DataCopyResult CopyData(const fs::path& source, const fs::path& copy,
                        CopyMethod fastest) {
  const UniqueFd from(open(source.c_str(), O_RDONLY | O_CLOEXEC));
  const UniqueFd to(
      open(copy.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600));
  struct stat table;
  if (!from || !to || fstat(from.get(), &table) != 0) return {errno};
  return CopyFileData(from.get(), to.get(), table, fastest);
}

// Places a copy of the table at `source` at `copy` as a run does, through
// the program's own placement and `file_system`.
void PlaceCopy(FileSystem& file_system, const fs::path& source,
               const fs::path& copy) {
  PlaceCopies(file_system,
              FolderCopies{copy.parent_path().string(),
                           {PlannedCopy{source.string(), copy.string()}}});
}

void PlaceCopy(const fs::path& source, const fs::path& copy) {
  PlaceCopy(*MakeRealFileSystem(), source, copy);
}

// Copies every table's bytes by every method in `folder`, and places every
// table's copy there, and checks each.
void ExpectEveryWayCopiesAlike(const fs::path& folder, bool reflinks) {
  int count = 0;
  for (const TableShape& table : kTableShapes) {
    const fs::path source = folder / ("table" + std::to_string(count++));
    WriteFile(source, Pattern(table.size));
    ASSERT_EQ(chmod(source.c_str(), table.mode), 0);

    for (const CopyMethod fastest : kMethods) {
      SCOPED_TRACE(std::to_string(table.size) + " bytes, " +
                   MethodName(fastest) + " first");
      const fs::path copy = folder / "data.copy";
      const DataCopyResult data = CopyData(source, copy, fastest);
      EXPECT_EQ(data.error, 0);
      EXPECT_EQ(MethodName(data.method),
                MethodName(Expected(fastest, table.size, reflinks)));
      EXPECT_TRUE(ReadFile(copy) == Pattern(table.size));
      if (data.method == CopyMethod::kClone) {
        EXPECT_TRUE(SharesExtents(copy));
      }
      fs::remove(copy);
    }

    SCOPED_TRACE(std::to_string(table.size) + " bytes, placed");
    // Times a copy could not get by chance: days back, odd nanoseconds. Set
    // after the copies above, as reading the table moves its access time.
    const timespec times[2] = {{1'600'000'000, 123'456'789},
                               {1'500'000'000, 987'654'321}};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    const fs::path copy = folder / "copy.dbf";
    PlaceCopy(source, copy);
    struct stat status;
    ASSERT_EQ(lstat(copy.c_str(), &status), 0);
    EXPECT_TRUE(ReadFile(copy) == Pattern(table.size));
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, table.mode);
    EXPECT_EQ(status.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(status.st_mtim.tv_nsec, times[1].tv_nsec);
    EXPECT_EQ(status.st_atim.tv_sec, times[0].tv_sec);
    EXPECT_EQ(status.st_atim.tv_nsec, times[0].tv_nsec);
    // Where reflinks serve, the placed copy shares the table's blocks.
    if (reflinks && table.size > 0) {
      EXPECT_TRUE(SharesExtents(copy));
    }
  }
  // The copies replaced one another and left nothing else behind.
  EXPECT_EQ(testing_support::ListFolder(folder).size(),
            std::size(kTableShapes) + 1);
}

long FileSystemType(const fs::path& path) {
  struct statfs status;
  return statfs(path.c_str(), &status) == 0 ? status.f_type : 0;
}

TEST(CopyEngineTest, EveryWayGivesTheSameCopyWhereReflinksAreMissing) {
  TemporaryFolder folder;
  const long type = FileSystemType(folder.path());
  if (type != EXT4_SUPER_MAGIC && type != TMPFS_MAGIC) {
    GTEST_SKIP() << "the temporary folder is neither ext4 nor tmpfs, so it "
                    "may share extents";
  }
  ExpectEveryWayCopiesAlike(folder.path(), /*reflinks=*/false);
}

// Sets the process's umask for one scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(umask(mask)) {}
  ~ScopedUmask() { umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

// The engine learns the umask once; the copy's bits must still be the
// table's whatever the umask, and where a folder's default ACL replaces it.
TEST(CopyEngineTest, TheCopyTakesTheTablesBitsWhateverTheUmaskOrDefaultAcl) {
  constexpr mode_t kUmasks[] = {0000, 0022, 0077, 0777};
  constexpr mode_t kModes[] = {0777, 0755, 0644, 0640, 0600, 0444, 0400};
  TemporaryFolder plain;
  TemporaryFolder with_acl;
  std::vector<fs::path> folders = {plain.path()};
  const std::string set_acl = "setfacl -d -m u::rwx,g::---,o::--- '" +
                              with_acl.path().string() + "' 2>/dev/null";
  if (std::system(set_acl.c_str()) == 0) {
    folders.push_back(with_acl.path());
  } else {
    std::printf("no default ACL case: setfacl (acl) failed or is missing\n");
  }
  for (const fs::path& folder : folders) {
    for (const mode_t mask : kUmasks) {
      const ScopedUmask scoped(mask);
      const std::unique_ptr<FileSystem> file_system = MakeRealFileSystem();
      for (const mode_t mode : kModes) {
        SCOPED_TRACE(folder.string() + ", umask " + std::to_string(mask) +
                     ", mode " + std::to_string(mode));
        const fs::path source = folder / "table";
        fs::remove(source);
        WriteFile(source, "bits");
        ASSERT_EQ(chmod(source.c_str(), mode), 0);
        const fs::path copy = folder / "copy.dbf";
        fs::remove(copy);
        PlaceCopy(*file_system, source, copy);
        struct stat status;
        ASSERT_EQ(lstat(copy.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
      }
    }
  }
}

// A bindfs (FUSE) view of a folder, mounted with `options` for one test:
// of a temporary folder of its own, or of `backing`.
class BindfsView {
 public:
  BindfsView() = default;
  explicit BindfsView(fs::path backing) : backing_path_(std::move(backing)) {}

  std::optional<std::string> Mount(const std::string& options) {
    if (geteuid() != 0) return "mounting a FUSE view needs root";
    if (std::system("command -v bindfs >/dev/null 2>&1") != 0) {
      return "bindfs is not installed";
    }
    const std::string mount = "bindfs " + options + " '" + backing().string() +
                              "' '" + view_.path().string() + "' 2>&1";
    if (std::system(mount.c_str()) != 0) return "bindfs could not mount";
    mounted_ = true;
    return std::nullopt;
  }
  ~BindfsView() {
    if (mounted_) umount2(view_.path().c_str(), MNT_DETACH);
  }

  fs::path backing() const {
    return backing_path_.empty() ? backing_.path() : backing_path_;
  }
  fs::path view() const { return view_.path(); }

 private:
  fs::path backing_path_;
  TemporaryFolder backing_;
  TemporaryFolder view_;
  bool mounted_ = false;
};

// File systems that choose a new file's bits themselves, or inherit an ACL
// no look at the folder shows: the copy still gets the table's bits.
TEST(CopyEngineTest, TheCopyTakesTheTablesBitsWhereTheFileSystemChoosesThem) {
  const struct {
    const char* title;
    const char* options;
    const char* backing_acl;  // a default ACL on the folder behind the view
  } cases[] = {
      {"new files forced to 0644", "--create-with-perms=0644", nullptr},
      {"a default ACL behind a view without xattrs", "--xattr-none",
       "u::r,g::-,o::-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    BindfsView view;
    if (const auto why_not = view.Mount(c.options)) GTEST_SKIP() << *why_not;
    if (c.backing_acl != nullptr) {
      const std::string set_acl = "setfacl -d -m " +
                                  std::string(c.backing_acl) + " '" +
                                  view.backing().string() + "'";
      if (std::system(set_acl.c_str()) != 0) {
        GTEST_SKIP() << "setfacl (acl) failed or is missing";
      }
    }
    const ScopedUmask scoped(022);
    const std::unique_ptr<FileSystem> file_system = MakeRealFileSystem();
    for (const mode_t mode : {0600, 0640, 0755}) {
      const fs::path source = view.view() / ("table" + std::to_string(mode));
      WriteFile(source, "bits");
      ASSERT_EQ(chmod(source.c_str(), mode), 0);
      const fs::path copy = view.view() / "copy.dbf";
      PlaceCopy(*file_system, source, copy);
      struct stat status;
      ASSERT_EQ(lstat(copy.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, mode) << mode;
    }
  }
}

TEST(CopyEngineTest, EveryWayGivesTheSameCopyOnXfsWithReflinks) {
  testing_support::LoopImage xfs(testing_support::ImageKind::kXfs, 320);
  if (!xfs.mounted()) GTEST_SKIP() << xfs.why_not();
  ASSERT_EQ(FileSystemType(xfs.point()), XFS_SUPER_MAGIC);
  ExpectEveryWayCopiesAlike(xfs.point(), /*reflinks=*/true);
}

// A sparse table: its size and the pieces written in it, the rest holes.
struct SparseTable {
  const char* title;
  off_t size;
  std::vector<std::pair<off_t, std::size_t>> pieces;
  off_t reserved_past_end = 0;  // blocks taken beyond its size
};

constexpr off_t kMiB = 1 << 20;

// Four times the room of the disk they are copied on.
const SparseTable kSparseTables[] = {
    {"data at both ends and between",
     256 * kMiB,
     {{0, 8192}, {100 * kMiB + 12345, 5000}, {256 * kMiB - 4096, 4096}}},
    {"holes at both ends", 256 * kMiB, {{64 * kMiB, 8192}}},
    {"nothing written", 256 * kMiB, {}},
    {"data up to a partial last block",
     256 * kMiB - 3,
     {{256 * kMiB - 13, 10}}},
    // More blocks than its size, and holes all the same.
    {"room reserved past its end", 8 * kMiB, {{0, 8192}}, 30 * kMiB},
};

// Whether two files hold the same bytes, read a few MiB at a time.
bool SameBytes(const fs::path& a, const fs::path& b) {
  const UniqueFd one(open(a.c_str(), O_RDONLY | O_CLOEXEC));
  const UniqueFd two(open(b.c_str(), O_RDONLY | O_CLOEXEC));
  if (!one || !two) return false;
  std::vector<char> x(4 * kMiB);
  std::vector<char> y(4 * kMiB);
  for (;;) {
    const ssize_t n = read(one.get(), x.data(), x.size());
    const ssize_t m = read(two.get(), y.data(), y.size());
    if (n != m || n < 0) return false;
    if (n == 0) return true;
    if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) != 0) {
      return false;
    }
  }
}

// Writes `table` at `path`, its pieces and its holes.
void MakeSparseTable(const fs::path& path, const SparseTable& table) {
  const UniqueFd fd(open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd);
  ASSERT_EQ(ftruncate(fd.get(), table.size), 0);
  for (const auto& [at, length] : table.pieces) {
    const std::string bytes = Pattern(length);
    ASSERT_EQ(pwrite(fd.get(), bytes.data(), length, at),
              static_cast<ssize_t>(length));
  }
  if (table.reserved_past_end > 0) {
    ASSERT_EQ(fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, table.size,
                        table.reserved_past_end),
              0);
  }
}

// The copy at `copy` is the table at `source` byte for byte, and takes the
// room of its data alone.
void ExpectWholeAndSparse(const fs::path& source, const fs::path& copy,
                          off_t size) {
  struct stat status;
  ASSERT_EQ(stat(copy.c_str(), &status), 0);
  EXPECT_EQ(status.st_size, size);
  // The data's blocks, and a few for the file system's own records.
  EXPECT_LE(status.st_blocks * 512, 256 * 1024);
  EXPECT_TRUE(SameBytes(source, copy));
}

// Where no reflink serves, the copy keeps the table's holes: it is the
// table byte for byte, takes the room of its data alone, and so fits on a
// disk far smaller than the table's size. Through a FUSE view that shows
// no holes (bindfs reports the whole table as data), the table's blocks
// still say it is sparse, and its blocks of zeros become the copy's holes.
TEST(CopyEngineTest, ASparseTablesCopyKeepsItsHolesOnExt4AndThroughAView) {
  testing_support::LoopImage ext4(testing_support::ImageKind::kExt4, 64);
  if (!ext4.mounted()) GTEST_SKIP() << ext4.why_not();
  const fs::path copy = ext4.point() / "copy.dbf";
  BindfsView view(ext4.point());
  const std::optional<std::string> no_view = view.Mount("");
  if (no_view) std::printf("no case through a view: %s\n", no_view->c_str());
  fs::path source;
  for (const SparseTable& table : kSparseTables) {
    // A name of its own each time: the view keeps a name's old size for a
    // moment.
    if (!source.empty()) fs::remove(source);
    source = ext4.point() / ("table" + std::to_string(&table - kSparseTables));
    MakeSparseTable(source, table);
    for (const CopyMethod fastest : kMethods) {
      SCOPED_TRACE(std::string(table.title) + ", " + MethodName(fastest) +
                   " first");
      fs::remove(copy);
      EXPECT_EQ(CopyData(source, copy, fastest).error, 0);
      ExpectWholeAndSparse(source, copy, table.size);
    }
    {
      SCOPED_TRACE(std::string(table.title) + ", placed");
      PlaceCopy(source, copy);
      ExpectWholeAndSparse(source, copy, table.size);
    }
    // Room reserved past the end shows as more blocks, not fewer: through
    // a view that hides the holes, nothing tells the table is sparse.
    if (no_view || table.reserved_past_end > 0) continue;
    SCOPED_TRACE(std::string(table.title) + ", through a bindfs view");
    fs::remove(copy);
    PlaceCopy(view.view() / source.filename(), view.view() / "copy.dbf");
    ExpectWholeAndSparse(source, copy, table.size);
  }
}

// A tmpfs of 256 KiB, mounted for one test.
class SmallTmpfs {
 public:
  std::optional<std::string> Mount() {
    if (geteuid() != 0) return "mounting a small tmpfs needs root";
    fs::create_directory(point());
    if (mount("tmpfs", point().c_str(), "tmpfs", 0, "size=256k") != 0) {
      return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    mounted_ = true;
    return std::nullopt;
  }
  ~SmallTmpfs() {
    if (mounted_) umount2(point().c_str(), MNT_DETACH);
  }

  fs::path point() const { return folder_ / "mnt"; }
  fs::path outside(const std::string& name) const { return folder_ / name; }

 private:
  TemporaryFolder folder_;
  bool mounted_ = false;
};

TEST(CopyEngineTest, AFullDiskEndsTheCopyWhateverWayItTakesAndLeavesNoPart) {
  SmallTmpfs disk;
  if (const auto why_not = disk.Mount()) GTEST_SKIP() << *why_not;
  // One table on the full disk itself, one on another file system, where
  // the faster ways give way first; a run reaches that one, as any table,
  // through its folder: here by a link there.
  const fs::path inside = disk.point() / "inside.dbf";
  const fs::path outside = disk.point() / "outside.dbf";
  WriteFile(inside, Pattern(200 * 1024));
  WriteFile(disk.outside("outside.dbf"), Pattern(1024 * 1024));
  fs::create_symlink(disk.outside("outside.dbf"), outside);
  const fs::path copy = disk.point() / "copy.dbf";
  for (const fs::path& source : {inside, outside}) {
    for (const CopyMethod fastest : kMethods) {
      SCOPED_TRACE(source.filename().string() + ", " + MethodName(fastest) +
                   " first");
      EXPECT_EQ(CopyData(source, copy, fastest).error, ENOSPC);
      fs::remove(copy);
    }
    SCOPED_TRACE(source.filename().string() + ", placed");
    try {
      PlaceCopy(source, copy);
      ADD_FAILURE() << "the copy did not fail";
    } catch (const FileSystemError& error) {
      EXPECT_EQ(error.reason(), std::strerror(ENOSPC));
    }
    EXPECT_EQ(testing_support::ListFolder(disk.point()),
              (std::vector<std::string>{"inside.dbf", "outside.dbf"}));
  }
}

}  // namespace
}  // namespace dbfshort::linux_layer
