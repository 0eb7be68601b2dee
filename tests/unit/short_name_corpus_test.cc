// Replays the fuzzer's seed corpus through the same checks, in the GCC
// builds (with and without sanitizers) that do not build the fuzzer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/fuzz/short_name_invariants.h"

namespace dbfshort {
namespace {

namespace fs = std::filesystem;

TEST(ShortNameCorpusTest, EverySeedKeepsTheInvariants) {
  int seeds = 0;
  for (const auto& entry : fs::directory_iterator(DBFSHORT_FUZZ_CORPUS)) {
    std::ifstream file(entry.path(), std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    EXPECT_EQ(BrokenShortNameInvariant(content.str()), "") << entry.path();
    ++seeds;
  }
  EXPECT_GT(seeds, 0);
}

}  // namespace
}  // namespace dbfshort
