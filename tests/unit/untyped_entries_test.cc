// Entries whose type the listing does not give cost a look only when their
// name makes them a table.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/plain_run.h"
#include "tests/support/tables.h"
#include "tests/support/virtual_file_system.h"

namespace dbfshort {
namespace {

using Calls = std::vector<std::string>;
using testing_support::kCasTable;
using testing_support::kCoditopoTable;
using testing_support::kKeyedTable;

TEST(UntypedEntriesTest, OnlyTableNamesAreLookedAtAndNonFilesAreLeftAlone) {
  VirtualFileSystem fs("/data");
  fs.AddListedUntypedEntry("notes.txt", /*is_file=*/true);
  fs.AddListedUntypedEntry(kKeyedTable, /*is_file=*/false);
  fs.AddListedUntypedEntry(kCasTable, /*is_file=*/true);
  fs.AddListedFile(kCoditopoTable);
  RunFolder(fs);
  EXPECT_EQ(fs.CallsOf({"IsFile"}), (Calls{"IsFile vornex42dg1fAB12an00001.dbf",
                                           "IsFile vornex42cas_01ca.dbf"}));
  EXPECT_EQ(fs.CallsNaming("notes.txt"), Calls{});
  // What is not a file is looked at and nothing more.
  EXPECT_EQ(fs.CallsNaming(kKeyedTable),
            Calls{"IsFile vornex42dg1fAB12an00001.dbf"});
  EXPECT_EQ(fs.existing(),
            (std::set<std::string>{"/data/cas.dbf", "/data/coditopo.dbf"}));
  EXPECT_EQ(fs.CopiedFrom("/data/cas.dbf"), kCasTable);
  EXPECT_EQ(fs.CopiedFrom("/data/coditopo.dbf"), kCoditopoTable);
}

TEST(UntypedEntriesTest, AFailedLookEndsTheRunBeforeAnyCopy) {
  VirtualFileSystem fs("/data");
  fs.AddListedFile(kCoditopoTable);
  fs.AddListedUntypedEntry(kCasTable, /*is_file=*/true);
  fs.FailOn("IsFile vornex42cas_01ca.dbf");
  EXPECT_THROW(RunFolder(fs), FileSystemError);
  EXPECT_EQ(fs.calls().back(), "IsFile vornex42cas_01ca.dbf");
  EXPECT_EQ(fs.Touches(), Calls{});
}

}  // namespace
}  // namespace dbfshort
