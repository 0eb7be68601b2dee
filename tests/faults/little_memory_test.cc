// Runs under a limit on address space too small for their plan: each ends
// with one line that says what it was doing, never with a bare
// "std::bad_alloc" or a crash, and a run that ends changes nothing it had
// not placed.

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

constexpr int kFolders = 10000;

std::string FolderName(int number) {
  std::string name = "d";  // built piece by piece: GCC 12 warns falsely
  name += std::to_string(number);
  return name;
}

// Whether `err` is one report line whose reason is a lack of memory.
bool IsOneOutOfMemoryLine(const std::string& err) {
  const bool one_line = err.find('\n') == err.size() - 1;
  return one_line && err.starts_with("dbfshort: cannot ") &&
         (err.ends_with("': out of memory\n") ||
          err.ends_with("': Cannot allocate memory\n"));
}

TEST(LittleMemoryTest, ARunShortOfMemoryEndsWithALineNamingWhatItDid) {
  if (SkipUnderWine("a Linux limit")) return;
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than this";
#endif
  TemporaryFolder sandbox;
  const fs::path top = fs::canonical(sandbox.path()) / "top";
  fs::create_directory(top);
  AddTable(top, kCasTable);
  const int folder = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (int number = 0; number < kFolders; ++number) {
    ASSERT_EQ(mkdirat(folder, FolderName(number).c_str(), 0755), 0);
  }
  close(folder);
  const fs::path last = top / FolderName(kFolders - 1);
  AddTable(last, kKeyedTable);

  {
    const ScopedLauncher limited(sandbox.path(), "prlimit --as=600000000");
    if (!limited.Works()) GTEST_SKIP() << "prlimit (util-linux) is missing";
  }
  bool plan_refused = false;
  for (const char* option : {"-rn", "-r"}) {
    // From a limit that lets the program start to one its plan fits in.
    for (int kilobytes = 2000; kilobytes <= 8000; kilobytes += 500) {
      SCOPED_TRACE(std::string(option) + " in " + std::to_string(kilobytes) +
                   " kB");
      ScopedLauncher limited(
          sandbox.path(), "prlimit --as=" + std::to_string(kilobytes) + "000");
      if (RunDbfshortWithin(top, kRunLimit, {"--version"}).exit_status != 0) {
        continue;  // too little even to start
      }
      fs::remove(top / kCasCopy);
      fs::remove(last / kKeyedCopy);

      const RunResult result = RunDbfshortWithin(top, kRunLimit, {option});

      ASSERT_FALSE(result.timed_out);
      EXPECT_EQ(result.signal, 0);
      if (result.exit_status == 0) continue;
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_TRUE(IsOneOutOfMemoryLine(result.err)) << result.err;
      if (result.err.starts_with("dbfshort: cannot plan the folder '")) {
        plan_refused = true;
        // Every folder is planned before the first copy.
        EXPECT_FALSE(fs::exists(top / kCasCopy));
        EXPECT_FALSE(fs::exists(last / kKeyedCopy));
      }
    }
  }
  EXPECT_TRUE(plan_refused) << "no limit was too small for the plan";
  // With room enough, the same run succeeds.
  const RunResult result = RunDbfshortWithin(top, kRunLimit, {"-r"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(ReadFile(last / kKeyedCopy), TableContent(kKeyedTable));
}

}  // namespace
}  // namespace dbfshort
