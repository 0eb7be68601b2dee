// Which typed paths name a device or nothing at all to Windows, tested
// natively: it needs no system.

#include <gtest/gtest.h>

#include <string>

#include "platform/utf16_text.h"
#include "platform/windows/path_meaning.h"

namespace dbfshort::windows_layer {
namespace {

TEST(PathMeaningTest, TellsDevicesAndPathsThatNameNothingFromEntries) {
  struct Case {
    std::u16string path;
    PathMeaning meaning;
  };
  constexpr PathMeaning kEntry = PathMeaning::kEntry;
  constexpr PathMeaning kNothing = PathMeaning::kNothing;
  constexpr PathMeaning kDevice = PathMeaning::kDevice;
  const Case cases[] = {
      // The reserved names, in any case, in any folder, with any extension
      // and with the trailing spaces, dots and colon the system drops.
      {u"aux", kDevice},
      {u"CON", kDevice},
      {u"Prn", kDevice},
      {u"nul.x", kDevice},
      {u"NUL.tar.gz", kDevice},
      {u"lpt1 .x", kDevice},
      {u"aux .", kDevice},
      {u"aux  ", kDevice},
      {u"con:", kDevice},
      {u"com1", kDevice},
      {u"COM9.txt", kDevice},
      {u"lpt5", kDevice},
      {u"com\u00B9", kDevice},
      {u"LPT\u00B2.log", kDevice},
      {u"com\u00B3", kDevice},
      {u"conin$", kDevice},
      {u"CONOUT$.txt", kDevice},
      {u"C:\\data\\nul", kDevice},
      {u"data/aux.dbf", kDevice},
      {u"C:aux", kDevice},
      {u"\\\\.\\aux", kDevice},
      {u"\\\\?\\NUL", kDevice},
      {u"//./con", kDevice},
      // Names that only look like them.
      {u"com0", kEntry},
      {u"com10", kEntry},
      {u"lpt", kEntry},
      {u"com\u00B4", kEntry},
      {u"auxiliary", kEntry},
      {u"nulls.dbf", kEntry},
      {u" aux", kEntry},
      {u"x.aux", kEntry},
      {u"conin", kEntry},
      {u"clock$", kEntry},
      // Only the last piece of a plain path counts.
      {u"aux\\data", kEntry},
      {u"C:\\con\\", kEntry},
      // A share's path holds no device; an extended path to a drive or a
      // share is taken literally; a device path names a drive or a volume.
      {u"\\\\server\\share\\aux", kEntry},
      {u"\\\\?\\C:\\data\\nul", kEntry},
      {u"\\\\?\\UNC\\server\\share\\con", kEntry},
      {u"\\\\.\\C:\\data", kEntry},
      {u"\\\\.\\C:\\", kEntry},
      {u"\\\\?\\Z:\\", kEntry},
      // A bare drive behind a device prefix is the volume, not its root.
      {u"\\\\.\\C:", kDevice},
      {u"\\\\?\\Z:", kDevice},
      {u"//./c:", kDevice},
      {u"\\\\.\\aux.txt", kEntry},
      // Nothing at all: no text, blanks, a server or a prefix alone.
      {u"", kNothing},
      {u" ", kNothing},
      {u"   ", kNothing},
      {u"\\\\srv", kNothing},
      {u"\\\\srv\\", kNothing},
      {u"//srv/", kNothing},
      {u"\\\\.\\", kNothing},
      {u"\\\\?\\", kNothing},
      // Entries, blanks and all.
      {u"\\\\srv\\share", kEntry},
      {u" x", kEntry},
      {u"x ", kEntry},
      {u".", kEntry},
      {u"C:", kEntry},
      {u"C:\\", kEntry},
      {u"vornex42cas_01ca.dbf", kEntry},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(MeaningOf(test_case.path), test_case.meaning)
        << "'" << Utf8FromUtf16(test_case.path) << "'";
  }
}

}  // namespace
}  // namespace dbfshort::windows_layer
