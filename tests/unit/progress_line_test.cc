// The progress line's text, and its drawing on a terminal.

#include "platform/progress_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dbfshort {
namespace {

TEST(ByteCountTextTest, GivesTenthsOfTheLargestUnitRoundedDown) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1535, "1.4 KiB"},
      {1536, "1.5 KiB"},
      {1024 * 1024 - 1, "1023.9 KiB"},
      {12 * 1024 * 1024 + 1024 * 1024 / 2, "12.5 MiB"},
      {5ull << 30, "5.0 GiB"},
      {~std::uint64_t{0}, "15.9 EiB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ByteCountText(c.bytes), c.text) << c.bytes;
  }
}

ProgressFigures Placing(std::string folder) {
  ProgressFigures figures;
  figures.planned = true;
  figures.copies_placed = 12;
  figures.copies_planned = 40;
  figures.bytes_placed = 1536;
  figures.folder = std::move(folder);
  return figures;
}

TEST(ProgressLineTest, FitsTheWidthCuttingTheFolderFromItsStart) {
  const struct {
    ProgressFigures figures;
    std::size_t columns;
    std::string line;
  } cases[] = {
      {ProgressFigures{}, 80, "dbfshort: reading the folders"},
      {Placing(""), 80, "dbfshort: 12 of 40 copies, 1.5 KiB"},
      {Placing("/data/north"), 80,
       "dbfshort: 12 of 40 copies, 1.5 KiB, /data/north"},
      // 0 is an unknown width, taken as 80.
      {Placing("/data/north"), 0,
       "dbfshort: 12 of 40 copies, 1.5 KiB, /data/north"},
      // 47 characters in all fit 48 columns, and not 47.
      {Placing("/data/north"), 48,
       "dbfshort: 12 of 40 copies, 1.5 KiB, /data/north"},
      {Placing("/data/north"), 47,
       "dbfshort: 12 of 40 copies, 1.5 KiB, ...a/north"},
      // Names show as reports show them, and count as they show.
      {Placing("/data/\n\x1b"), 80,
       "dbfshort: 12 of 40 copies, 1.5 KiB, /data/\\x0A\\x1B"},
      {Placing("/data/\xce\xa9\xe6\xbc\xa2x"), 43,
       "dbfshort: 12 of 40 copies, 1.5 KiB, ...\xce\xa9\xe6\xbc\xa2x"},
      // Too narrow for any of the folder: the line itself is cut.
      {Placing("/data/north"), 20, "dbfshort: 12 of 40 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressLine(c.figures, c.columns), c.line)
        << c.figures.folder << " in " << c.columns;
  }
}

// What takes away a line of `length` characters. Built piece by piece:
// GCC 12 warns falsely on `"..." + text + "..."`.
std::string Blanking(std::size_t length) {
  std::string text = "\r";
  text.append(length, ' ');
  text += '\r';
  return text;
}

TEST(TerminalLineTest, RewritesItsLineInPlaceAndBlanksItAtTheEnd) {
  std::vector<std::string> written;
  TerminalLine line([&](const std::string& text) { written.push_back(text); },
                    [] { return std::size_t{80}; });
  line.Close();  // nothing shown yet: nothing to take away
  EXPECT_TRUE(written.empty());
  line.Show(Placing("/data/north"));
  line.Show(Placing("/a"));
  line.MakeRoomForOutput();
  line.MakeRoomForOutput();
  line.Show(Placing("/a"));
  line.Close();
  const std::string first = "dbfshort: 12 of 40 copies, 1.5 KiB, /data/north";
  const std::string second = "dbfshort: 12 of 40 copies, 1.5 KiB, /a";
  std::string shorter = "\r";
  shorter += second;
  // What is left of the longer line is blanked.
  std::string over_longer = shorter;
  over_longer.append(first.size() - second.size(), ' ');
  EXPECT_EQ(written, (std::vector<std::string>{"\r" + first, over_longer,
                                               Blanking(second.size()), shorter,
                                               Blanking(second.size())}));
}

}  // namespace
}  // namespace dbfshort
