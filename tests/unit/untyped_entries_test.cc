// Entries whose type the listing does not give cost a look only when their
// name makes them a table.

#include <gtest/gtest.h>

#include "tests/support/plain_run.h"
#include "tests/support/virtual_file_system.h"

namespace dbfshort {
namespace {

using Calls = std::vector<std::string>;

TEST(UntypedEntriesTest, OnlyTableNamesAreLookedAtAndNonFilesAreLeftAlone) {
  VirtualFileSystem fs("/data");
  fs.AddListedUntypedEntry("notes.txt", /*is_file=*/true);
  fs.AddListedUntypedEntry("vornex42dg1fAB12an00001.dbf", /*is_file=*/false);
  fs.AddListedUntypedEntry("vornex42cas_01ca.dbf", /*is_file=*/true);
  fs.AddListedFile("coditopo_07ca.dbf");
  RunFolder(fs);
  EXPECT_EQ(fs.calls(),
            (Calls{"CurrentDirectory", "GetFolder /data", "Files",
                   "IsFile vornex42dg1fAB12an00001.dbf",
                   "IsFile vornex42cas_01ca.dbf",
                   "OpenTable coditopo_07ca.dbf /data/coditopo.dbf",
                   "PrepareCopy coditopo_07ca.dbf",
                   "OpenTable vornex42cas_01ca.dbf /data/cas.dbf",
                   "PrepareCopy vornex42cas_01ca.dbf", "FlushCopies",
                   "fileexists /data/coditopo.dbf",
                   "copyfile coditopo_07ca.dbf /data/coditopo.dbf overwrite",
                   "fileexists /data/cas.dbf",
                   "copyfile vornex42cas_01ca.dbf /data/cas.dbf overwrite",
                   "FlushNames"}));
}

TEST(UntypedEntriesTest, AFailedLookEndsTheRunBeforeAnyCopy) {
  VirtualFileSystem fs("/data");
  fs.AddListedFile("coditopo_07ca.dbf");
  fs.AddListedUntypedEntry("vornex42cas_01ca.dbf", /*is_file=*/true);
  fs.FailOn("IsFile vornex42cas_01ca.dbf");
  EXPECT_THROW(RunFolder(fs), FileSystemError);
  EXPECT_EQ(fs.calls(), (Calls{"CurrentDirectory", "GetFolder /data", "Files",
                               "IsFile vornex42cas_01ca.dbf"}));
}

}  // namespace
}  // namespace dbfshort
