// Which folder names a walk down takes for a run's work folder and leaves
// out.

#include <gtest/gtest.h>

#include <string_view>

#include "platform/utf16_text.h"
#include "platform/windows/work_folder_name.h"

namespace dbfshort::windows_layer {
namespace {

TEST(IsWorkFolderNameTest, OnlyTheWorkFolderFormIsLeftOut) {
  struct Case {
    std::u16string_view name;
    bool work_folder;
  };
  const Case cases[] = {
      {u".dbf0a9zk.tmp", true},
      {u".dbf00000.tmp", true},
      {u".DBF0A9ZK.TMP", true},  // the same folder to Windows
      {u".dbf0a9z.tmp", false},  // a mark is five characters
      {u".dbf0a9zkq.tmp", false},
      {u".dbf0a-zk.tmp", false},
      {u".dbf0a9zk-1.tmp", false},  // a temporary file's form
      {u"dbf0a9zk.tmp", false},
      {u".dbf0a9zk.tmpx", false},
      {u".dbf0a9zk.tm", false},
      {u".dbf0\u00e99zk.tmp", false},
      {u"data", false},
      {u"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsWorkFolderName(c.name), c.work_folder) << Utf8FromUtf16(c.name);
  }
}

TEST(IsWorkFolderNameTest, EveryRunsOwnWorkFolderIsLeftOut) {
  for (std::u16string_view mark : {u"00000", u"0a9zk", u"zzzzz"}) {
    EXPECT_TRUE(IsWorkFolderName(WorkFolderName(mark)));
  }
}

}  // namespace
}  // namespace dbfshort::windows_layer
