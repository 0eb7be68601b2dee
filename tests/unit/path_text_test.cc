// Path text in either style, tested natively: it needs no system.

#include "platform/path_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/utf16_text.h"

namespace dbfshort {
namespace {

std::string Text(const std::optional<std::u16string>& path) {
  return path ? Utf8FromUtf16(*path) : "(nothing)";
}

const char* NameOf(PathStyle style) {
  return style == PathStyle::kWindows ? "windows" : "posix";
}

TEST(PathTextTest, OnlyTheWindowsStyleReadsABackslashAsASeparator) {
  using enum PathStyle;
  EXPECT_EQ(Separator(kPosix), '/');
  EXPECT_EQ(Separator(kWindows), '\\');
  struct Case {
    PathStyle style;
    char c;
    bool separator;
  };
  const Case cases[] = {
      {kPosix, '/', true},    {kPosix, '\\', false},  {kPosix, ':', false},
      {kWindows, '/', true},  {kWindows, '\\', true}, {kWindows, ':', false},
      {kWindows, 'a', false},
  };
  for (const Case& test_case : cases) {
    const char c = test_case.c;
    EXPECT_EQ(IsSeparator(c, test_case.style), test_case.separator)
        << NameOf(test_case.style) << " " << c;
    // The Windows layer's UTF-16 and wide text read the same.
    EXPECT_EQ(IsSeparator(static_cast<char16_t>(c), test_case.style),
              test_case.separator)
        << NameOf(test_case.style) << " " << c;
    EXPECT_EQ(IsSeparator(static_cast<wchar_t>(c), test_case.style),
              test_case.separator)
        << NameOf(test_case.style) << " " << c;
  }
}

TEST(PathTextTest, TheLastPieceStartsAfterTheLastSeparator) {
  using enum PathStyle;
  struct Case {
    PathStyle style;
    std::string_view path;
    std::size_t start;
  };
  const Case cases[] = {
      {kPosix, "/data/t.dbf", 6}, {kPosix, "t.dbf", 0},
      {kPosix, "/data/", 6},      {kPosix, "", 0},
      {kPosix, "a\\b.dbf", 0},    {kWindows, "C:\\data\\t.dbf", 8},
      {kWindows, "a\\b.dbf", 2},  {kWindows, "a/b.dbf", 2},
      {kWindows, "C:t.dbf", 0},   {kWindows, "\\\\server\\share", 9},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(LastPieceStart(test_case.path, test_case.style), test_case.start)
        << NameOf(test_case.style) << " " << test_case.path;
    std::u16string wide(test_case.path.begin(), test_case.path.end());
    EXPECT_EQ(LastPieceStart(wide, test_case.style), test_case.start)
        << NameOf(test_case.style) << " " << test_case.path;
  }
}

TEST(PathTextTest, AnEntryInAFolderHasOneSeparatorBefore) {
  using enum PathStyle;
  struct Case {
    PathStyle style;
    std::string_view folder;
    std::string_view path;  // with the entry "t.dbf"
  };
  const Case cases[] = {
      {kPosix, "/data", "/data/t.dbf"},
      {kPosix, "/data/", "/data/t.dbf"},
      {kPosix, "/", "/t.dbf"},
      {kPosix, "", "/t.dbf"},
      {kPosix, "a\\", "a\\/t.dbf"},
      {kWindows, "C:\\data", "C:\\data\\t.dbf"},
      {kWindows, "C:\\", "C:\\t.dbf"},
      {kWindows, "C:/data/", "C:/data/t.dbf"},
      {kWindows, "\\\\server\\share", "\\\\server\\share\\t.dbf"},
      {kWindows, "", "\\t.dbf"},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(PathInFolder(test_case.folder, test_case.style, "t.dbf"),
              test_case.path)
        << NameOf(test_case.style) << " " << test_case.folder;
  }
}

TEST(PathTextTest, APathSplitsAtItsLastSeparatorKeepingARootWhole) {
  using enum PathStyle;
  struct Case {
    PathStyle style;
    std::string_view path;
    std::string_view folder;
    std::string_view name;
  };
  const Case cases[] = {
      {kPosix, "t.dbf", "", "t.dbf"},
      {kPosix, "/data/t.dbf", "/data", "t.dbf"},
      {kPosix, "/data//t.dbf", "/data", "t.dbf"},
      {kPosix, "/t.dbf", "/", "t.dbf"},
      {kPosix, "//t.dbf", "/", "t.dbf"},  // a target at the root
      {kPosix, "a/b/", "a/b", ""},
      {kPosix, "/", "/", ""},
      {kPosix, "a/../t.dbf", "a/..", "t.dbf"},
      {kPosix, "a\\t.dbf", "", "a\\t.dbf"},
      {kWindows, "t.dbf", "", "t.dbf"},
      {kWindows, "C:\\data\\t.dbf", "C:\\data", "t.dbf"},
      {kWindows, "C:/data/t.dbf", "C:/data", "t.dbf"},
      {kWindows, "C:\\t.dbf", "C:\\", "t.dbf"},
      {kWindows, "C:\\\\t.dbf", "C:\\", "t.dbf"},  // a target at a root
      {kWindows, "\\\\?\\C:\\t.dbf", "\\\\?\\C:\\", "t.dbf"},
      {kWindows, "\\\\server\\share\\t.dbf", "\\\\server\\share", "t.dbf"},
      {kWindows, "D:\\data\\", "D:\\data", ""},
      {kWindows, "E:t.dbf", "", "E:t.dbf"},
  };
  for (const Case& test_case : cases) {
    const auto split = SplitFolderAndName(test_case.path, test_case.style);
    EXPECT_EQ(split.folder, test_case.folder)
        << NameOf(test_case.style) << " " << test_case.path;
    EXPECT_EQ(split.name, test_case.name)
        << NameOf(test_case.style) << " " << test_case.path;
  }
  // The same cut in the UTF-16 text of the Windows layer.
  const auto wide =
      SplitFolderAndName(std::u16string_view(u"C:\\data\\t.dbf"), kWindows);
  EXPECT_TRUE(wide.folder == u"C:\\data");
  EXPECT_TRUE(wide.name == u"t.dbf");
}

TEST(PathTextTest, APathNamesAFolderByItsEnd) {
  using enum PathStyle;
  struct Case {
    PathStyle style;
    std::string_view path;
    bool folder;
  };
  const Case cases[] = {
      {kPosix, "", false},         {kPosix, "t.dbf", false},
      {kPosix, "a/", true},        {kPosix, ".", true},
      {kPosix, "..", true},        {kPosix, "a/.", true},
      {kPosix, "a/..", true},      {kPosix, "a/...", false},
      {kPosix, "a/.dbf", false},   {kPosix, "a\\", false},
      {kPosix, "a\\.", false},     {kWindows, "", false},
      {kWindows, "t.dbf", false},  {kWindows, "a\\", true},
      {kWindows, "a/", true},      {kWindows, "a\\.", true},
      {kWindows, "a\\..", true},   {kWindows, "C:\\", true},
      {kWindows, "a\\...", false},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(NamesAFolder(test_case.path, test_case.style), test_case.folder)
        << NameOf(test_case.style) << " " << test_case.path;
  }
}

TEST(PathTextTest, OnlyAWindowsDriveWithoutASeparatorIsDriveRelative) {
  using enum PathStyle;
  struct Case {
    PathStyle style;
    std::string_view path;
    bool drive_relative;
  };
  const Case cases[] = {
      {kWindows, "E:", true},
      {kWindows, "E:sub", true},
      {kWindows, "z:t.dbf", true},
      {kWindows, "E:\\sub", false},
      {kWindows, "E:/sub", false},
      {kWindows, "E", false},
      {kWindows, "1:", false},
      {kWindows, "sub", false},
      {kWindows, "\\\\server\\share", false},
      {kPosix, "E:", false},
      {kPosix, "E:sub", false},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(IsDriveRelative(test_case.path, test_case.style),
              test_case.drive_relative)
        << NameOf(test_case.style) << " " << test_case.path;
  }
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
