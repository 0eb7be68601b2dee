// Paths longer than the kernel takes at once (4,096 bytes): a chain of
// folders made one piece at a time, walked with -r, and folders and tables
// named below a current directory that deep. Reports still name the whole
// path.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

constexpr int kLevels = 22;  // of 200 characters: 4,400 bytes and more

std::string LevelName(int level) {
  std::string name = "level" + std::to_string(level) + "-";
  name.resize(200, 'x');
  return name;
}

// The path of a level's folder as text, too long to open as it is.
std::string LevelPath(const fs::path& top, int level) {
  std::string path = top.string();
  for (int at = 0; at <= level; ++at) path += '/' + LevelName(at);
  return path;
}

// The folder at `level` below `top`, opened a piece at a time.
int OpenLevel(const fs::path& top, int level) {
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int at = 0; at <= level && fd >= 0; ++at) {
    const int next =
        openat(fd, LevelName(at).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  return fd;
}

void WriteAt(int folder, const std::string& name, const std::string& text) {
  const int fd = openat(folder, name.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(write(fd, text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
  close(fd);
}

std::string ReadAt(int folder, const std::string& name) {
  const int fd = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "(missing)";
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return text;
}

// Makes the chain below `top` with relative calls, a table and an old copy
// in each level.
void MakeChain(const fs::path& top, int levels) {
  for (int level = 0; level < levels; ++level) {
    const int above = level == 0 ? open(top.c_str(), O_RDONLY | O_DIRECTORY)
                                 : OpenLevel(top, level - 1);
    ASSERT_GE(above, 0);
    ASSERT_EQ(mkdirat(above, LevelName(level).c_str(), 0755), 0);
    close(above);
    const int folder = OpenLevel(top, level);
    ASSERT_GE(folder, 0);
    WriteAt(folder, kCasTable, "table " + std::to_string(level));
    WriteAt(folder, "cas.dbf", "old");
    close(folder);
  }
}

// Removes everything in the open `folder`, a piece at a time: a temporary
// folder's own cleanup goes by whole paths, which are too long here.
void RemoveEverythingIn(int folder) {
  DIR* listing = fdopendir(dup(folder));
  if (listing == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  for (const std::string& name : names) {
    if (unlinkat(folder, name.c_str(), 0) == 0) continue;
    const int below =
        openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (below < 0) continue;
    RemoveEverythingIn(below);
    close(below);
    unlinkat(folder, name.c_str(), AT_REMOVEDIR);
  }
}

// A temporary folder whose tree may be of any depth.
class DeepFolder : public TemporaryFolder {
 public:
  ~DeepFolder() {
    const int top = open(path().c_str(), O_RDONLY | O_DIRECTORY);
    if (top < 0) return;
    RemoveEverythingIn(top);
    close(top);
  }
};

// This process's current directory is a level's folder, reached a piece at
// a time, for the life of the object; the runs it starts inherit it.
class InLevel {
 public:
  InLevel(const fs::path& top, int level)
      : before_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    const int folder = OpenLevel(top, level);
    entered_ = folder >= 0 && fchdir(folder) == 0;
    if (folder >= 0) close(folder);
  }
  ~InLevel() {
    if (fchdir(before_) != 0) ADD_FAILURE() << "cannot go back";
    close(before_);
  }
  InLevel(const InLevel&) = delete;
  InLevel& operator=(const InLevel&) = delete;
  bool entered() const { return entered_; }

 private:
  int before_;
  bool entered_ = false;
};

class LongPathsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (SkipUnderWine("Linux paths")) return;
    MakeChain(top_, kLevels);
  }

  DeepFolder sandbox_;
  fs::path top_ = fs::canonical(sandbox_.path());
};

TEST_F(LongPathsTest, RecursiveRunReachesEveryLevel) {
  const RunResult result = RunDbfshortWithin(top_, kRunLimit, {"-r"});

  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  for (int level = 0; level < kLevels; ++level) {
    const int folder = OpenLevel(top_, level);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(ReadAt(folder, "cas.dbf"), "table " + std::to_string(level))
        << "level " << level;
    close(folder);
  }
}

TEST_F(LongPathsTest, AReportNamesTheWholePath) {
  const int bottom = OpenLevel(top_, kLevels - 1);
  ASSERT_GE(bottom, 0);
  ASSERT_EQ(unlinkat(bottom, "cas.dbf", 0), 0);
  ASSERT_EQ(mkdirat(bottom, "cas.dbf", 0755), 0);
  close(bottom);

  const RunResult result = RunDbfshortWithin(top_, kRunLimit, {"-r"});

  const std::string folder = LevelPath(top_, kLevels - 1);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "dbfshort: cannot copy '" + folder + "/" + kCasTable +
                            "' to '" + folder + "/cas.dbf': Is a directory\n");
}

// A walk down 3,000 folders, with a stack of 256 KiB (a call per folder
// would need more).
TEST(DeepTreeTest, AWalkOfAnyDepthKeepsToTheStack) {
  if (SkipUnderWine("a Linux limit")) return;
  DeepFolder sandbox;
  int folder = open(sandbox.path().c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 3000 && folder >= 0; ++level) {
    ASSERT_EQ(mkdirat(folder, "d", 0755), 0);
    const int below = openat(folder, "d", O_RDONLY | O_DIRECTORY);
    close(folder);
    folder = below;
  }
  ASSERT_GE(folder, 0);
  WriteAt(folder, kCasTable, "deep");
  close(folder);
  ScopedLauncher small_stack(sandbox.path(), "prlimit --stack=262144");
  if (!small_stack.Works()) GTEST_SKIP() << "prlimit (util-linux) is missing";

  const RunResult result =
      RunDbfshortWithin(sandbox.path(), kRunLimit, {"-rn"});

  EXPECT_EQ(result.exit_status, 0) << result.err;
  std::string way = "./";
  for (int level = 0; level < 3000; ++level) way += "d/";
  EXPECT_EQ(result.out, way + kCasTable + " -> " + way + "cas.dbf\n");
}

// The depth of the deep chain, and what runs down it are started with: a
// limit of 600 MB of address space. AddressSanitizer reserves more than
// that, and is slow: there a shorter chain is run without the limit, for
// what the sanitizers find.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kDeepChain = 300;
constexpr char kLittleMemory[] = "env";
#else
constexpr int kDeepChain = 1500;
constexpr char kLittleMemory[] = "prlimit --as=600000000";
#endif

// The name of a level of the deep chain: 254 bytes.
std::string ChainName(int level) {
  std::string name = std::to_string(level) + "-";
  name.resize(254, 'x');
  return name;
}

// Makes a chain of kDeepChain folders of 254-byte names below `top`, each
// holding a table when `tables_in_each`, and gives the bottom one, open, and
// its path from `top` ("./" and each name with a separator).
int MakeDeepChain(const fs::path& top, bool tables_in_each, std::string& way) {
  way = "./";
  int folder = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < kDeepChain && folder >= 0; ++level) {
    const std::string name = ChainName(level);
    way += name + "/";
    if (mkdirat(folder, name.c_str(), 0755) != 0) break;
    const int below =
        openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(folder);
    folder = below;
    if (tables_in_each && folder >= 0) {
      WriteAt(folder, kCasTable, "table " + std::to_string(level));
    }
  }
  return folder;
}

// Runs down a deep chain of long names in little memory.
class DeepChainTest : public testing::Test {
 protected:
  void SetUp() override {
    if (SkipUnderWine("a Linux limit")) return;
    if (!little_memory_.Works()) {
      GTEST_SKIP() << "prlimit (util-linux) is missing";
    }
  }

  DeepFolder sandbox_;
  ScopedLauncher little_memory_{sandbox_.path(), kLittleMemory};
  std::string way_;
};

// The plan keeps each name once, so -r and -rn take far less than the
// 287 MB that the path of every folder, kept whole, would take, let alone
// several copies of each.
TEST_F(DeepChainTest, APlanOfLongNamesGrowsWithTheTreeNotItsPaths) {
  const int folder = MakeDeepChain(sandbox_.path(), false, way_);
  ASSERT_GE(folder, 0);
  WriteAt(folder, kCasTable, "deep");

  const RunResult listed =
      RunDbfshortWithin(sandbox_.path(), kRunLimit, {"-rn"});
  const RunResult placed =
      RunDbfshortWithin(sandbox_.path(), kRunLimit, {"-r"});

  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_EQ(listed.out, way_ + kCasTable + " -> " + way_ + "cas.dbf\n");
  EXPECT_EQ(placed.exit_status, 0) << placed.err;
  EXPECT_EQ(ReadAt(folder, "cas.dbf"), "deep");
  close(folder);
}

// A table in every folder of the chain: a batch of copies across folders
// holds the paths of only so many of them at once, and the dry run writes
// each line as it is made. Its listing (574 MB) is counted, not kept.
TEST_F(DeepChainTest, ACopyInEachFolderIsPlacedInLittleMemory) {
  const int bottom = MakeDeepChain(sandbox_.path(), true, way_);
  ASSERT_GE(bottom, 0);
  close(bottom);
  std::size_t listing_bytes = 0;
  std::string way = "./";
  for (int level = 0; level < kDeepChain; ++level) {
    way += ChainName(level) + "/";
    listing_bytes += (way + kCasTable + " -> " + way + "cas.dbf\n").size();
  }

  RunResult listed;
  {
    const TemporaryFolder launcher_folder;
    const ScopedLauncher counted(
        launcher_folder.path(), std::string("bash -o pipefail -c '") +
                                    kLittleMemory + " \"$@\" | wc -c' counted");
    listed = RunDbfshortWithin(sandbox_.path(), kRunLimit, {"-rn"});
  }
  const RunResult result =
      RunDbfshortWithin(sandbox_.path(), kRunLimit, {"-r"});

  EXPECT_EQ(listed.exit_status, 0) << listed.err.substr(0, 200);
  EXPECT_EQ(listed.out, std::to_string(listing_bytes) + "\n");

  EXPECT_EQ(result.exit_status, 0) << result.err.substr(0, 200);
  int folder = open(sandbox_.path().c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < kDeepChain && folder >= 0; ++level) {
    const int below =
        openat(folder, ChainName(level).c_str(), O_RDONLY | O_DIRECTORY);
    close(folder);
    folder = below;
    ASSERT_EQ(ReadAt(folder, "cas.dbf"), "table " + std::to_string(level));
  }
  close(folder);
}

// The current directory is more than 4,031 bytes deep, so every absolute
// path below it is too long to open as it is.
TEST_F(LongPathsTest, FoldersAndTablesNamedBelowADeepCurrentDirectory) {
  const int deep = 20;
  ASSERT_GE(LevelPath(top_, deep).size(), 4031u);
  const std::string named = LevelName(deep + 1);
  const struct {
    std::vector<std::string> arguments;
    std::string line;
  } cases[] = {
      {{"-v", named}, named + "/" + kCasTable + " -> " + named + "/cas.dbf\n"},
      {{"-v", named + "/" + kCasTable},
       named + "/" + kCasTable + " -> " + named + "/cas.dbf\n"},
      {{"-rv", "."},
       std::string("./") + kCasTable + " -> ./cas.dbf\n./" + named + "/" +
           kCasTable + " -> ./" + named + "/cas.dbf\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ShownArguments(c.arguments));
    {
      const int folder = OpenLevel(top_, deep + 1);
      ASSERT_GE(folder, 0);
      WriteAt(folder, "cas.dbf", "old");
      close(folder);
    }
    const InLevel in_level(top_, deep);
    ASSERT_TRUE(in_level.entered());

    const RunResult result = RunDbfshortWithin(".", kRunLimit, c.arguments);

    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, c.line);
    const int folder = OpenLevel(top_, deep + 1);
    EXPECT_EQ(ReadAt(folder, "cas.dbf"), "table " + std::to_string(deep + 1));
    close(folder);
  }
}

}  // namespace
}  // namespace dbfshort
