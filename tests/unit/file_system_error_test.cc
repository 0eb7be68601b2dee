#include <gtest/gtest.h>

#include "platform/file_system.h"

namespace dbfshort {
namespace {

TEST(FileSystemErrorTest, TheReportIsOneLineWhateverTheNameHolds) {
  const FileSystemError error(CopyOperation("a\nb.dbf"), "/d/x\ty\x7F.dbf",
                              "No space left on device");
  EXPECT_STREQ(error.what(),
               "cannot copy 'a\\x0Ab.dbf' to '/d/x\\x09y\\x7F.dbf': No space "
               "left on device");
  // The parts keep their bytes for whoever needs them unescaped.
  EXPECT_EQ(error.path(), "/d/x\ty\x7F.dbf");
}

TEST(FileSystemErrorTest, NonAsciiNamesAreShownAsTheyAre) {
  const FileSystemError error("delete", "/d/fé12Xan.dbf", "Permission denied");
  EXPECT_STREQ(error.what(),
               "cannot delete '/d/fé12Xan.dbf': Permission denied");
}

}  // namespace
}  // namespace dbfshort
