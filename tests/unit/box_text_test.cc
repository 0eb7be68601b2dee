#include "platform/box_text.h"

#include <gtest/gtest.h>

#include <string>

namespace dbfshort {
namespace {

TEST(BoxTextTest, BreaksLongLinesAfterSeparatorsAndCountsWhatItLeavesOut) {
  const struct {
    std::string text;
    std::size_t width;
    std::size_t max_lines;
    std::string laid_out;
  } cases[] = {
      {"short", 10, 5, "short"},
      {"one\ntwo\n", 10, 5, "one\ntwo"},
      // After the last separator or space that fits.
      {"C:\\data\\tables\\cas.dbf", 10, 5, "C:\\data\\\ntables\\\ncas.dbf"},
      {"a/b c/d", 4, 5, "a/b \nc/d"},
      // Nowhere to break: at the width.
      {"abcdefghij", 4, 5, "abcd\nefgh\nij"},
      // Code points, not bytes: no character is split.
      {"\xC3\xB1\xC3\xB1\xC3\xB1\xC3\xB1\xC3\xB1", 2, 5,
       "\xC3\xB1\xC3\xB1\n\xC3\xB1\xC3\xB1\n\xC3\xB1"},
      {"1\n2\n3\n4", 10, 2,
       "1\n2\n... and 2 more lines; run it from a console to see them all"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BoxText(c.text, c.width, c.max_lines), c.laid_out) << c.text;
  }
}

// A dry run's listing comes a line at a time, 100,000 lines of a deep path
// here, each wrapped into 5: laid out as the whole text would be, the rest
// counted.
TEST(BoxTextTest, TextGivenALineAtATimeIsLaidOutAsTheWhole) {
  const std::string line = "/data/" + std::string(100, 'd') +
                           "/vornex42cas_01ca.dbf -> /data/" +
                           std::string(100, 'd') + "/cas.dbf\n";
  std::string whole;
  BoxLayout layout;
  for (int i = 0; i < 100000; ++i) {
    layout.Add(line);
    if (i < 50) whole += line;
  }
  const std::string laid_out = layout.Text();
  const std::string shown = BoxText(whole);
  EXPECT_EQ(laid_out.substr(0, laid_out.find("\n... and ")),
            shown.substr(0, shown.find("\n... and ")));
  EXPECT_TRUE(laid_out.ends_with(
      "\n... and 499960 more lines; run it from a console to see them all"))
      << laid_out.substr(laid_out.rfind('\n'));
}

TEST(BoxTextTest, OnlyAddsLineBreaks) {
  const std::string report =
      "dbfshort: cannot copy 'vornex42cas_01ca.dbf' to 'Z:\\tmp\\" +
      std::string(250, 'a') + "\\cas.dbf': Is a directory";
  std::string joined;
  for (const char c : BoxText(report)) {
    if (c != '\n') joined += c;
  }
  EXPECT_EQ(joined, report);
}

}  // namespace
}  // namespace dbfshort
