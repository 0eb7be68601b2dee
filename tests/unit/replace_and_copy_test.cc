#include "placement/replace_and_copy.h"

#include <gtest/gtest.h>

#include "tests/support/virtual_file_system.h"

namespace dbfshort {
namespace {

using Calls = std::vector<std::string>;

TEST(ReplaceAndCopyTest, CopiesDirectlyWhenNothingStandsAtTheTarget) {
  VirtualFileSystem fs;
  ReplaceAndCopy(fs, "long.dbf", "/data/short.dbf");
  EXPECT_EQ(fs.calls(), (Calls{"fileexists /data/short.dbf",
                               "copyfile long.dbf /data/short.dbf overwrite"}));
}

TEST(ReplaceAndCopyTest, DeletesWithForceBeforeCopyingOverAFile) {
  VirtualFileSystem fs;
  fs.AddFileAt("/data/short.dbf");
  ReplaceAndCopy(fs, "long.dbf", "/data/short.dbf");
  EXPECT_EQ(fs.calls(), (Calls{"fileexists /data/short.dbf",
                               "deletefile /data/short.dbf force",
                               "copyfile long.dbf /data/short.dbf overwrite"}));
}

TEST(ReplaceAndCopyTest, TheSecondOfTwoSourcesStays) {
  VirtualFileSystem fs;
  ReplaceAndCopy(fs, "first.dbf", "/data/short.dbf");
  ReplaceAndCopy(fs, "second.dbf", "/data/short.dbf");
  EXPECT_EQ(fs.CopiedFrom("/data/short.dbf"), "second.dbf");
}

TEST(ReplaceAndCopyTest, AFailureStopsAtTheFailingCall) {
  const struct {
    std::string failing;
    Calls made;
  } cases[] = {
      {"fileexists /data/short.dbf", {"fileexists /data/short.dbf"}},
      {"deletefile /data/short.dbf force",
       {"fileexists /data/short.dbf", "deletefile /data/short.dbf force"}},
      {"copyfile long.dbf /data/short.dbf overwrite",
       {"fileexists /data/short.dbf", "deletefile /data/short.dbf force",
        "copyfile long.dbf /data/short.dbf overwrite"}},
  };
  for (const auto& c : cases) {
    VirtualFileSystem fs;
    fs.AddFileAt("/data/short.dbf");
    fs.FailOn(c.failing);
    EXPECT_THROW(ReplaceAndCopy(fs, "long.dbf", "/data/short.dbf"),
                 FileSystemError)
        << c.failing;
    EXPECT_EQ(fs.calls(), c.made) << c.failing;
  }
}

}  // namespace
}  // namespace dbfshort
