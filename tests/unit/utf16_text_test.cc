#include "platform/utf16_text.h"

#include <gtest/gtest.h>

#include <string>

namespace dbfshort {
namespace {

TEST(Utf16TextTest, WellFormedTextConvertsBothWays) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  };
  const Case cases[] = {
      {u"", ""},
      {u"fAB12an.dbf", "fAB12an.dbf"},
      {u"\u00C4\u00DF", "\xC3\x84\xC3\x9F"},
      {u"\u20AC\uFFFD", "\xE2\x82\xAC\xEF\xBF\xBD"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& test_case : cases) {
    EXPECT_EQ(Utf8FromUtf16(test_case.utf16), test_case.utf8);
    EXPECT_EQ(Utf16FromUtf8(test_case.utf8), test_case.utf16);
  }
}

TEST(Utf16TextTest, LoneSurrogatesSurviveTheRoundTrip) {
  const std::u16string names[] = {
      {u'a', char16_t{0xD800}, u'b'},
      {char16_t{0xDC00}},
      {char16_t{0xDC00}, char16_t{0xD800}},  // low then high: no pair
      {char16_t{0xD83D}},                    // high at the very end
  };
  for (const std::u16string& name : names) {
    const std::string utf8 = Utf8FromUtf16(name);
    EXPECT_EQ(Utf16FromUtf8(utf8), name);
  }
  EXPECT_EQ(Utf8FromUtf16(std::u16string{char16_t{0xD800}}), "\xED\xA0\x80");
}

TEST(Utf16TextTest, BytesWithNoUtf16FormGiveNothing) {
  const std::string texts[] = {
      "\x80",              // a continuation byte alone
      "\xC3",              // a sequence cut short
      "\xC0\xAF",          // overlong
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",  // no such lead byte
      // A pair written as two three-byte forms: it would come back as one
      // four-byte sequence, so it is not a name the listing gave.
      "\xED\xA0\xBD\xED\xB8\x80",
      "ab\xE2\x82",  // a name cut in the middle of a character
  };
  for (const std::string& text : texts) {
    EXPECT_FALSE(Utf16FromUtf8(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace dbfshort
