// The Windows layer's path text, tested natively: it needs no system.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/utf16_text.h"
#include "platform/windows/path_text.h"

namespace dbfshort {
namespace {

std::string Text(const std::optional<std::u16string>& path) {
  return path ? Utf8FromUtf16(*path) : "(nothing)";
}

TEST(ExtendedLengthPathTest, GivesTheFormWithoutALengthLimit) {
  struct Case {
    std::u16string path;
    std::u16string current_directory;
    std::u16string expected;  // empty: no extended form
  };
  const std::u16string long_piece(300, u'd');
  const Case cases[] = {
      // Drive paths, and a drive's root, which keeps its separator.
      {u"C:\\data\\t.dbf", u"", u"\\\\?\\C:\\data\\t.dbf"},
      {u"C:\\", u"", u"\\\\?\\C:\\"},
      {u"C:\\..\\..", u"", u"\\\\?\\C:\\"},
      // Forward slashes, repeated separators and "." and ".." pieces are
      // read as the system reads them; ".." never leaves the drive.
      {u"c:/data//sub/./t.dbf", u"", u"\\\\?\\c:\\data\\sub\\t.dbf"},
      {u"C:\\a\\..\\..\\b", u"", u"\\\\?\\C:\\b"},
      {u"C:\\a\\b\\..", u"", u"\\\\?\\C:\\a"},
      {u"C:\\a\\...\\b", u"", u"\\\\?\\C:\\a\\...\\b"},
      // A target at a drive's root holds two separators in a row.
      {u"D:\\\\cas.dbf", u"", u"\\\\?\\D:\\cas.dbf"},
      // Trailing dots and spaces stay: the names are the listing's own.
      {u"C:\\data.\\t .dbf ", u"", u"\\\\?\\C:\\data.\\t .dbf "},
      // UNC paths and share roots; ".." never leaves the share.
      {u"\\\\server\\share\\dir\\t.dbf", u"",
       u"\\\\?\\UNC\\server\\share\\dir\\t.dbf"},
      {u"\\\\server\\share", u"", u"\\\\?\\UNC\\server\\share\\"},
      {u"\\\\server\\share\\", u"", u"\\\\?\\UNC\\server\\share\\"},
      {u"//server/share/../x", u"", u"\\\\?\\UNC\\server\\share\\x"},
      // Already extended: taken as it is, dots and all.
      {u"\\\\?\\C:\\a\\..\\b", u"", u"\\\\?\\C:\\a\\..\\b"},
      {u"\\\\?\\UNC\\server\\share\\x", u"", u"\\\\?\\UNC\\server\\share\\x"},
      // Device paths: a drive, or a device by its name.
      {u"\\\\.\\C:\\a\\.\\b", u"", u"\\\\?\\C:\\a\\b"},
      {u"//?/C:/a", u"", u"\\\\?\\C:\\a"},
      {u"\\\\.\\Volume{1}\\x", u"", u"\\\\?\\Volume{1}\\x"},
      // Relative paths, read from the current directory.
      {u"t.dbf", u"C:\\data", u"\\\\?\\C:\\data\\t.dbf"},
      {u"sub\\..\\t.dbf", u"C:\\data\\", u"\\\\?\\C:\\data\\t.dbf"},
      {u"..\\t.dbf", u"\\\\server\\share\\data",
       u"\\\\?\\UNC\\server\\share\\t.dbf"},
      {u"", u"C:\\data", u"\\\\?\\C:\\data"},
      {u"\\t.dbf", u"C:\\data", u"\\\\?\\C:\\t.dbf"},
      {u"\\t.dbf", u"\\\\server\\share\\data",
       u"\\\\?\\UNC\\server\\share\\t.dbf"},
      {u"C:t.dbf", u"c:\\data", u"\\\\?\\c:\\data\\t.dbf"},
      {u"C:t.dbf", u"D:\\data", u"\\\\?\\C:\\t.dbf"},
      // Past the 260 characters of the plain form.
      {u"Z:\\" + long_piece + u"\\t.dbf", u"",
       u"\\\\?\\Z:\\" + long_piece + u"\\t.dbf"},
      {u"t.dbf", u"Z:\\" + long_piece,
       u"\\\\?\\Z:\\" + long_piece + u"\\t.dbf"},
      // No form: nothing to read a relative path from, or no share.
      {u"t.dbf", u"", u""},
      {u"t.dbf", u"data", u""},
      {u"\\\\server", u"", u""},
      {u"\\\\server\\", u"", u""},
      {u"\\\\.\\", u"", u""},
  };
  for (const Case& test_case : cases) {
    const std::optional<std::u16string> expected =
        test_case.expected.empty() ? std::nullopt
                                   : std::optional(test_case.expected);
    EXPECT_EQ(
        Text(ExtendedLengthPath(test_case.path, test_case.current_directory)),
        Text(expected))
        << Utf8FromUtf16(test_case.path) << " from "
        << Utf8FromUtf16(test_case.current_directory);
  }
}

TEST(IsWindowsFileNameTest, RefusesWhatWindowsNeverAllowsInAName) {
  using namespace std::string_view_literals;
  struct Case {
    std::u16string_view name;
    bool allowed;
  };
  const Case cases[] = {
      {u"cas.dbf", true},
      {u"vornex42dg1f\u00C4\u00DF\u20ACxan00001.dbf", true},
      {u"name with spaces.dbf", true},
      {u"trailing dot.", true},
      {u"...", true},
      {u"%$#@!.dbf", true},
      {u"del\x7f.dbf", true},
      {u"vornex42dg1fa\\bcal12345.dbf", false},
      {u"a/b.dbf", false},
      {u"c:cas.dbf", false},
      {u"fAB*2an.dbf", false},
      {u"fAB?2an.dbf", false},
      {u"f\"AB2an.dbf", false},
      {u"f<AB2an.dbf", false},
      {u"f>AB2an.dbf", false},
      {u"f|AB2an.dbf", false},
      {u"tab\there.dbf", false},
      {u"nul\0.dbf"sv, false},
      {u"\x1f.dbf", false},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(IsWindowsFileName(test_case.name), test_case.allowed)
        << Utf8FromUtf16(test_case.name);
  }
}

}  // namespace
}  // namespace dbfshort
