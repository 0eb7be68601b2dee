// Runs the built program among entries that could trap, hang or mislead it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fault_support.h"
#include "tests/program_runner.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Names = std::vector<std::string>;

// Fills a folder with entries that could block, misdirect or confuse a program, runs the built
// program in it under a time limit, and checks its exit status, its output and the files left
// behind. HostileEntriesTest makes the folder, a second folder beside it and a snapshot of that
// second one; a test that changes the outside folder afterwards must take the snapshot again
// before the run. Cases that differ only in the entries they create share one test body through a
// table of titles and builder functions.
constexpr char kKeyedCopy[] = "fAB12an.dbf";

// A folder to run in, beside a folder "outside" it, both in a sandbox whose
// listing shows anything written next to the run's folder.
class HostileEntriesTest : public testing::Test {
 protected:
  explicit HostileEntriesTest(const std::string& folder_name = "run")
      : folder_(sandbox_ / folder_name), outside_(sandbox_ / "outside") {
    fs::create_directory(folder_);
    fs::create_directory(outside_);
    WriteFile(outside_ / "precious", "outside the folder");
    outside_before_ = ReadFolderState(outside_);
  }

  void AddTable(const std::string& name) {
    WriteFile(folder_ / name, "table " + name);
  }
  RunResult Run() { return RunDbfshortWithin(folder_, kRunLimit); }
  void ExpectSilentSuccess(const RunResult& result) {
    EXPECT_FALSE(result.timed_out) << "the run hung";
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
  }
  // Nothing outside the run's folder changed or appeared.
  void ExpectNothingWrittenOutside() {
    // Sorted because the folder's name decides the order: "run" comes after "outside", a name that
    // begins with "-" before it.
    Names expected = {"outside", folder_.filename().string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListFolder(sandbox_.path()), expected);
    EXPECT_EQ(ReadFolderState(outside_), outside_before_);
    // A relative path, so this looks in the test's own working folder, where a command run from a
    // hostile name could have left its file.
    EXPECT_FALSE(fs::exists("pwned"));
  }

  // Must stay declared before the paths: members are initialised in the order of declaration, and
  // folder_ and outside_ are built from sandbox_.
  TemporaryFolder sandbox_;
  fs::path folder_;
  fs::path outside_;
  FolderState outside_before_;
};

TEST_F(HostileEntriesTest, FifosNamedLikeTablesAreNeverOpened) {
  // No writer ever comes: opening one to read would block for good.
  for (const char* name : {kCasTable, kCoditopoTable}) {
    ASSERT_EQ(mkfifo((folder_ / name).c_str(), 0644), 0);
  }
  ASSERT_EQ(mkfifo((outside_ / "fifo").c_str(), 0644), 0);
  outside_before_ = ReadFolderState(outside_);
  fs::create_symlink(outside_ / "fifo", folder_ / kKeyedTable);
  // An ordinary table among the FIFOs shows that the run goes on past them: the four characters
  // after vornex42dg1f are K001 and the next two pl, which gives fK001pl.dbf.
  AddTable("vornex42dg1fK001pl2024a.dbf");
  ExpectSilentSuccess(Run());
  EXPECT_EQ(ListFolder(folder_),
            (Names{kCoditopoTable, "fK001pl.dbf", kCasTable, kKeyedTable,
                   "vornex42dg1fK001pl2024a.dbf"}));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(folder_ / kCasTable)));
  ExpectNothingWrittenOutside();
}

TEST_F(HostileEntriesTest, ATableUnderAWriteLeaseEndsTheRunAtOnce) {
  // Another program holds a write lease: a blocking open would wait for it
  // to be broken (45 s by default).
  AddTable(kCoditopoTable);
  const fs::path table = folder_ / kCoditopoTable;
  // Read before the lease: reading under it would wait too.
  const FolderState before = ReadFolderState(folder_);
  // The kernel sends SIGIO to the lease's holder, here the test itself, when the program opens the
  // table; by default that signal would end the test.
  const auto old_handler = signal(SIGIO, SIG_IGN);  // the lease-break notice
  const int fd = open(table.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Not every file system grants leases. The descriptor is closed and the signal handler put back
  // first, since GTEST_SKIP returns from the test.
  if (fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
    close(fd);
    signal(SIGIO, old_handler);
    GTEST_SKIP() << "no lease: " << std::strerror(errno);
  }
  const RunResult result = Run();
  // Closing the descriptor gives up the lease, which has to happen before the folder is read again
  // below. The handler is restored only afterwards, when no lease can raise the signal.
  close(fd);
  signal(SIGIO, old_handler);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 1);
  // A non-blocking open of a leased file fails with EWOULDBLOCK, so this report shows that the
  // program did not wait.
  EXPECT_EQ(result.err, "dbfshort: cannot copy '" +
                            std::string(kCoditopoTable) + "' to '" +
                            (folder_ / "coditopo.dbf").string() +
                            "': " + std::strerror(EWOULDBLOCK) + "\n");
  EXPECT_EQ(ReadFolderState(folder_), before);
  ExpectNothingWrittenOutside();
}

struct TargetCase {
  const char* title;
  void (*make)(const fs::path& target, const fs::path& table,
               const fs::path& outside);
};

void MakeSocket(const fs::path& at) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less leaves room for the terminating zero that strcpy writes into the fixed-size
  // sun_path.
  ASSERT_LT(at.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, at.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // bind has created the socket's file; closing the descriptor does not remove it, so the entry
  // stays with nobody listening.
  close(fd);
}

const TargetCase kTargetCases[] = {
    {"Fifo",
     [](const fs::path& target, const fs::path&, const fs::path&) {
       ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
     }},
    {"Socket", [](const fs::path& target, const fs::path&,
                  const fs::path&) { MakeSocket(target); }},
    {"DanglingLink",
     [](const fs::path& target, const fs::path&, const fs::path& outside) {
       fs::create_symlink(outside / "missing", target);
     }},
    {"LinkToAFileOutside",
     [](const fs::path& target, const fs::path&, const fs::path& outside) {
       fs::create_symlink(outside / "precious", target);
     }},
    {"HardLinkToAFileOutside",
     [](const fs::path& target, const fs::path&, const fs::path& outside) {
       fs::create_hard_link(outside / "precious", target);
     }},
    {"LinkToAFolderOutside",
     [](const fs::path& target, const fs::path&, const fs::path& outside) {
       fs::create_directory_symlink(outside, target);
     }},
    {"LinkToTheTable",
     [](const fs::path& target, const fs::path& table, const fs::path&) {
       fs::create_symlink(table.filename(), target);
     }},
    {"HardLinkToTheTable",
     [](const fs::path& target, const fs::path& table, const fs::path&) {
       // Table and short name are one inode here, so opening the short name with truncation would
       // empty the table before it could be copied.
       fs::create_hard_link(table, target);
     }},
};

class HostileTargetTest : public HostileEntriesTest,
                          public testing::WithParamInterface<TargetCase> {};

TEST_P(HostileTargetTest, IsReplacedByARegularFile) {
  AddTable(kKeyedTable);
  GetParam().make(folder_ / kKeyedCopy, folder_ / kKeyedTable, outside_);
  outside_before_ = ReadFolderState(outside_);
  const EntryState table_before = ReadEntryState(folder_ / kKeyedTable);
  ExpectSilentSuccess(Run());
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder_ / kKeyedCopy)));
  EXPECT_EQ(ReadFile(folder_ / kKeyedCopy), table_before.content);
  EXPECT_NE(ReadEntryState(folder_ / kKeyedCopy).inode, table_before.inode);
  EXPECT_EQ(ReadEntryState(folder_ / kKeyedTable), table_before);
  EXPECT_EQ(ListFolder(folder_), (Names{kKeyedCopy, kKeyedTable}));
  ExpectNothingWrittenOutside();
}

INSTANTIATE_TEST_SUITE_P(AtTheShortName, HostileTargetTest,
                         testing::ValuesIn(kTargetCases),
                         [](const testing::TestParamInfo<TargetCase>& info) {
                           return std::string(info.param.title);
                         });

// A table that is a link to its own short name, directly or on the way to
// its file: deleting the short name would destroy or cut off the table.
struct LinkedTableCase {
  const char* title;
  void (*make)(const fs::path& folder, const fs::path& outside);
};

const LinkedTableCase kLinkedTableCases[] = {
    {"ThroughARelativeLink",
     [](const fs::path& folder, const fs::path&) {
       WriteFile(folder / "cas.dbf", "the table's only copy");
       fs::create_symlink("cas.dbf", folder / kCasTable);
     }},
    {"ThroughAnAbsoluteLink",
     [](const fs::path& folder, const fs::path&) {
       WriteFile(folder / "cas.dbf", "the table's only copy");
       fs::create_symlink(folder / "cas.dbf", folder / kCasTable);
     }},
    {"ThroughALinkAtTheShortName",
     [](const fs::path& folder, const fs::path& outside) {
       // Here the data lies outside; deleting cas.dbf would remove only the middle link, but the
       // table would then lead nowhere.
       fs::create_symlink(outside / "precious", folder / "cas.dbf");
       fs::create_symlink("cas.dbf", folder / kCasTable);
     }},
    {"ByWayOfALinkOutside",
     [](const fs::path& folder, const fs::path& outside) {
       WriteFile(folder / "cas.dbf", "the table's only copy");
       // The chain leaves the folder and comes back: kCasTable to outside/back to cas.dbf. Looking
       // at the first link alone would not show the short name.
       fs::create_symlink(folder / "cas.dbf", outside / "back");
       fs::create_symlink(outside / "back", folder / kCasTable);
     }},
};

class LinkedTableTest : public HostileEntriesTest,
                        public testing::WithParamInterface<LinkedTableCase> {};

TEST_P(LinkedTableTest, EndsTheRunBeforeDeletingTheShortName) {
  GetParam().make(folder_, outside_);
  // The case ByWayOfALinkOutside adds a link to the outside folder, so the fixture's own snapshot
  // would be out of date.
  outside_before_ = ReadFolderState(outside_);
  const FolderState before = ReadFolderState(folder_);
  const std::string content = ReadFile(folder_ / kCasTable);
  const RunResult result = Run();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "dbfshort: cannot delete '" +
                            (folder_ / "cas.dbf").string() +
                            "': a file in the folder links to it\n");
  EXPECT_EQ(ReadFolderState(folder_), before);
  EXPECT_EQ(ReadFile(folder_ / kCasTable), content);
  ExpectNothingWrittenOutside();
}

INSTANTIATE_TEST_SUITE_P(
    ToItsShortName, LinkedTableTest, testing::ValuesIn(kLinkedTableCases),
    [](const testing::TestParamInfo<LinkedTableCase>& info) {
      return std::string(info.param.title);
    });

// Keys that carry what a shell, a terminal or a report could trip over.
struct HostileKey {
  const char* title;
  const char* key;  // four characters
};
// Characters are not bytes: the last key takes 2 + 3 + 4 + 1 = 10 bytes for its four, while in
// BytesThatAreNotUtf8 each single byte has to count as one character.
const HostileKey kHostileKeys[] = {
    {"Newlines", "a\nb\r"},
    {"TerminalEscape", "\x1b[2J"},
    {"BackslashAndQuotes", "\\'\"`"},
    {"CommandSubstitution", "$(x)"},
    {"ShellOperators", ";|&*"},
    {"LeadingDashes", "--rf"},
    {"BytesThatAreNotUtf8", "\xff\xfe\x80\xc0"},
    {"WideCharacters", "\xc3\x84\xe2\x82\xac\xf0\x9f\x98\x80~"},
};

// Built piece by piece: GCC 12 warns falsely on `"..." + text + "..."`.
std::string KeyedTableWith(const std::string& key) {
  // These twelve characters put the key at positions 13 to 16. With the key AB12 the name is
  // vornex42dg1fAB12an00001.dbf, and ShortNameWith gives fAB12an.dbf.
  std::string name = "vornex42dg1f";
  name += key;
  name += "an00001.dbf";
  return name;
}
std::string ShortNameWith(const std::string& key) {
  std::string name = "f";
  name += key;
  name += "an.dbf";
  return name;
}

TEST_F(HostileEntriesTest, NamesOfEveryKindCopyUnderTheirShortNames) {
  Names expected;
  for (const HostileKey& key : kHostileKeys) {
    AddTable(KeyedTableWith(key.key));
    expected.push_back(KeyedTableWith(key.key));
    expected.push_back(ShortNameWith(key.key));
  }
  // 255 bytes, the longest a name can be: tables by their extension that no
  // rule takes, and a file that is no table.
  const std::vector<std::string> longest = {
      std::string(251, 'x') + ".dbf",
      std::string("vornex42dg1fAB12an").append(233, '0').append(".dbf"),
      std::string(255, 'y'),
      std::string(1, '-').append(250, 'z').append(".DBF"),
      "-rf.dbf",
      "--help.dbf",
  };
  // No copies are expected of these, so only the names themselves are added. The second, 18 + 233
  // + 4 = 255 bytes, begins as a keyed table's name does and still gets no short name.
  for (const std::string& name : longest) {
    AddTable(name);
    expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  const FolderState before = ReadFolderState(folder_);

  ExpectSilentSuccess(Run());
  EXPECT_EQ(ListFolder(folder_), expected);
  const FolderState after = ReadFolderState(folder_);
  // The run may add files but not change or remove any; at throws if an entry is gone, which fails
  // the test.
  for (const auto& [name, state] : before) {
    EXPECT_EQ(after.at(name), state) << name;
  }
  for (const HostileKey& key : kHostileKeys) {
    EXPECT_EQ(ReadFile(folder_ / (ShortNameWith(key.key))),
              "table " + KeyedTableWith(key.key))
        << key.title;
  }
  ExpectNothingWrittenOutside();
}

TEST_F(HostileEntriesTest, AReportAboutAnyNameIsOneLine) {
  const std::string table = KeyedTableWith("a\n\x1b\\");
  AddTable(table);
  // A folder at the short name makes the copy fail, which is how the test gets a report with both
  // names in it.
  fs::create_directory(folder_ / "fa\n\x1b\\an.dbf");
  const RunResult result = Run();
  EXPECT_EQ(result.exit_status, 1);
  // The newline and the escape byte are expected as \x0A and \x1B, while the key's own backslash
  // stands undoubled before "an".
  EXPECT_EQ(result.err,
            "dbfshort: cannot copy 'vornex42dg1fa\\x0A\\x1B\\an00001"
            ".dbf' to '" +
                folder_.string() + "/fa\\x0A\\x1B\\an.dbf': Is a directory\n");
  ExpectNothingWrittenOutside();
}

// The folder itself named to trip up anything that pastes paths into a
// command line or a report.
class HostileFolderTest : public HostileEntriesTest {
 protected:
  // The name has no slash, so it stays a single folder. If a shell expanded it, touch would create
  // the file pwned that ExpectNothingWrittenOutside looks for.
  HostileFolderTest()
      : HostileEntriesTest("-x\n'$(touch pwned)\"\\ \xff;rm -rf ~") {}
};

TEST_F(HostileFolderTest, CopiesInAFolderWithAHostileName) {
  AddTable(kKeyedTable);
  AddTable(kCasTable);
  ExpectSilentSuccess(Run());
  EXPECT_EQ(ListFolder(folder_),
            (Names{"cas.dbf", kKeyedCopy, kCasTable, kKeyedTable}));
  EXPECT_EQ(ReadFile(folder_ / "cas.dbf"), "table " + std::string(kCasTable));
  ExpectNothingWrittenOutside();
}

}  // namespace
}  // namespace dbfshort
