#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/plain_run.h"
#include "tests/support/virtual_file_system.h"

namespace dbfshort {
namespace {

TEST(DryRunListingTest, ListsEveryCopyInWalkOrderAndTouchesNothing) {
  VirtualFileSystem fs("/data");
  // Two tables share fAB12an.dbf: the walk reaches the digits first.
  fs.AddListedFile("vornex42dg1fAB12anzzzzz.dbf");
  fs.AddListedFile("notes.txt");
  fs.AddListedFile("vornex42dg1fAB12xx00001.dbf");
  fs.AddListedFile("vornex42cas_01ca.dbf");
  fs.AddListedFile("vornex42dg1fAB12an00001.dbf");
  fs.AddFileAt("/data/cas.dbf");
  EXPECT_EQ(DryRunListing(fs),
            "vornex42cas_01ca.dbf -> cas.dbf\n"
            "vornex42dg1fAB12an00001.dbf -> fAB12an.dbf\n"
            "vornex42dg1fAB12anzzzzz.dbf -> fAB12an.dbf\n");
  EXPECT_EQ(fs.Touches(), std::vector<std::string>{});
  EXPECT_EQ(fs.existing(), std::set<std::string>{"/data/cas.dbf"});
}

TEST(DryRunListingTest, KeepsEachCopyToOneLine) {
  VirtualFileSystem fs;
  // Control characters in the free part and in the key, which the short
  // name carries.
  fs.AddListedFile("vornex42cas_\n\rca.dbf");
  fs.AddListedFile(
      "vornex42dg1fA\tB\x1b"
      "an00001.dbf");
  EXPECT_EQ(DryRunListing(fs),
            "vornex42cas_\\x0A\\x0Dca.dbf -> cas.dbf\n"
            "vornex42dg1fA\\x09B\\x1Ban00001.dbf -> fA\\x09B\\x1Ban.dbf\n");
}

TEST(DryRunListingTest, AnEmptyFolderListsNothing) {
  VirtualFileSystem fs;
  fs.AddListedFile("readme.txt");
  EXPECT_EQ(DryRunListing(fs), "");
}

TEST(DryRunListingTest, AFolderThatCannotBeReadThrows) {
  VirtualFileSystem fs;
  fs.FailOn("Files");
  EXPECT_THROW(DryRunListing(fs), FileSystemError);
}

}  // namespace
}  // namespace dbfshort
