// When two files are known to be one, tested natively: WinFsp and Dokan
// drives, which report every file id as 0, do not run under Wine.

#include <gtest/gtest.h>

#include "platform/windows/file_identity.h"

namespace dbfshort::windows_layer {
namespace {

TEST(SameFileTest, OnlyAKnownIdOnTheSameVolumeMatches) {
  struct Case {
    const char* what;
    EntryIdentity one;
    EntryIdentity other;
    bool same;
  };
  const Case cases[] = {
      {"one file", {7, {42, 0}}, {7, {42, 0}}, true},
      {"one file, a 128-bit id", {7, {42, 9}}, {7, {42, 9}}, true},
      {"Wine's serial 0 with known ids", {0, {42, 0}}, {0, {42, 0}}, true},
      {"other files", {7, {42, 0}}, {7, {43, 0}}, false},
      {"other halves of a 128-bit id", {7, {42, 9}}, {7, {42, 8}}, false},
      {"another volume", {7, {42, 0}}, {8, {42, 0}}, false},
      // WinFsp and Dokan: serial 0 and id 0 for every file.
      {"two unknown ids", {0, {0, 0}}, {0, {0, 0}}, false},
      {"unknown ids on one volume", {7, {0, 0}}, {7, {0, 0}}, false},
      {"an unknown id and a known one", {7, {0, 0}}, {7, {42, 0}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameFile(c.one, c.other), c.same) << c.what;
    EXPECT_EQ(SameFile(c.other, c.one), c.same) << c.what;
  }
}

}  // namespace
}  // namespace dbfshort::windows_layer
