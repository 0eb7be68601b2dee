/*
 * Pins down which bytes Printable passes through and which it writes as \xHH with two uppercase
 * hex digits. One table of inputs and expected outputs covers control characters, line separators,
 * bidirectional controls and malformed UTF-8, each next to neighbours that must stand unchanged.
 */
#include "platform/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace dbfshort {
namespace {

TEST(PrintableTest, EscapesWhatCouldBreakOrReorderALine) {
  // A hex escape in a literal takes in every hex digit after it, so the CSI row splits its string
  // to keep the "2" of "2J" out of \x9B. In the malformed rows a bad sequence must not swallow
  // what follows: E2 82 'z' escapes two bytes and keeps the 'z'.
  const struct {
    const char* title;
    // A std::string with an explicit length, since a plain literal would end at the NUL row's
    // first byte.
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text", "plain name.dbf", "plain name.dbf"},
      {"a backslash", "back\\slash", "back\\slash"},
      {"C0 controls", "a\nb", "a\\x0Ab"},
      {"NUL and unit separator", std::string("\0\x1F", 2), "\\x00\\x1F"},
      {"DEL", "\x7F~ !", "\\x7F~ !"},
      {"NEL (U+0085)", "a\xC2\x85z", "a\\xC2\\x85z"},
      {"CSI (U+009B)",
       "\xC2\x9B"
       "2J",
       "\\xC2\\x9B2J"},
      {"the first and last C1", "\xC2\x80\xC2\x9F", "\\xC2\\x80\\xC2\\x9F"},
      {"NBSP just past C1", "\xC2\xA0", "\xC2\xA0"},
      {"two-byte letters", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"three-byte letters", "\xE2\x82\xAC \xE6\xBC\xA2",
       "\xE2\x82\xAC \xE6\xBC\xA2"},
      {"four-byte letters", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"the highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"line separator", "\xE2\x80\xA8", "\\xE2\\x80\\xA8"},
      {"paragraph separator", "\xE2\x80\xA9", "\\xE2\\x80\\xA9"},
      {"LRE", "\xE2\x80\xAA", "\\xE2\\x80\\xAA"},
      {"RLO", "evil\xE2\x80\xAEtxt.dbf", "evil\\xE2\\x80\\xAEtxt.dbf"},
      {"LRI to PDI", "\xE2\x81\xA6\xE2\x81\xA9",
       "\\xE2\\x81\\xA6\\xE2\\x81\\xA9"},
      {"left-to-right mark stands", "\xE2\x80\x8E", "\xE2\x80\x8E"},
      {"just past the isolates", "\xE2\x81\xAA", "\xE2\x81\xAA"},
      {"a byte that is never UTF-8", "caf\xC3\xA9\xFF", "caf\xC3\xA9\\xFF"},
      {"a lone continuation byte", "a\x80z", "a\\x80z"},
      {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
      {"an overlong three-byte form", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"a sequence cut short by the end", "ab\xE2\x82", "ab\\xE2\\x82"},
      {"a sequence cut short by a letter", "\xE2\x82z\xC3\xA9",
       "\\xE2\\x82z\xC3\xA9"},
      {"a C1 control hidden in a bad sequence", "\xE2\xC2\x85",
       "\\xE2\\xC2\\x85"},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ carries on after a mismatch, so the title tells which rows failed.
    EXPECT_EQ(Printable(c.text), c.shown) << c.title;
  }
}

}  // namespace
}  // namespace dbfshort
