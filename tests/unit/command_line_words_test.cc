#include "platform/command_line_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf16_text.h"

namespace dbfshort {
namespace {

// What cmd and Explorer hand over, as the raw command line.
TEST(CommandLineWordsTest, QuotesGroupAndEveryBackslashStandsForItself) {
  const struct {
    std::u16string line;
    std::vector<std::u16string> words;
  } cases[] = {
      {u"dbfshort.exe", {}},
      {u"dbfshort.exe   ", {}},
      {u"dbfshort.exe a b", {u"a", u"b"}},
      {u"dbfshort.exe \t a\t\tb  ", {u"a", u"b"}},
      // The quoted folder with a trailing backslash, and what follows it.
      {uR"("C:\Program Files\dbfshort.exe" "C:\My Folder\" -n)",
       {uR"(C:\My Folder\)", u"-n"}},
      {uR"(dbfshort.exe "D:\" "E:\x y\")", {uR"(D:\)", uR"(E:\x y\)"}},
      {uR"(dbfshort.exe D:\ C:\data\)", {uR"(D:\)", uR"(C:\data\)"}},
      {uR"(dbfshort.exe \\server\share\folder)", {uR"(\\server\share\folder)"}},
      {uR"(dbfshort.exe "\\server\share\my folder\")",
       {uR"(\\server\share\my folder\)"}},
      {u"dbfshort.exe C:/data/ ./x", {u"C:/data/", u"./x"}},
      {uR"(dbfshort.exe "a b"c d" "e)", {u"a bc", u"d e"}},
      {uR"(dbfshort.exe "" x)", {u"", u"x"}},
      {uR"(dbfshort.exe "unclosed words)", {u"unclosed words"}},
      // The program's name runs to its closing quote; a word may follow at
      // once.
      {uR"("C:\a b\dbfshort.exe"x y)", {u"x", u"y"}},
      {uR"("C:\a b\dbfshort.exe)", {}},
      {u"dbfshort.exe it's \u00F1\u0142\u03A9\u6F22 \U0001F600",
       {u"it's", u"\u00F1\u0142\u03A9\u6F22", u"\U0001F600"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WordsWithLiteralBackslashes(c.line), c.words)
        << Utf8FromUtf16(c.line);
  }
}

// Only a quote that no backslash escapes groups words; one that is escaped
// is part of its word, as the usual split reads it.
TEST(CommandLineWordsTest, OnlyAnUnescapedQuoteGroupsWords) {
  const struct {
    std::u16string line;
    bool groups;
  } cases[] = {
      {u"dbfshort.exe a b", false},
      {uR"(dbfshort.exe \"\")", false},
      {uR"(dbfshort.exe a\"b)", false},
      {uR"(dbfshort.exe a\\\"b)", false},
      {uR"("C:\a b\dbfshort.exe" \"x)", false},
      {uR"(dbfshort.exe "C:\My Folder\" -n)", true},
      {uR"(dbfshort.exe a\\"b c")", true},
      {uR"(dbfshort.exe "")", true},
      {uR"(dbfshort.exe \"x "y z")", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuotesGroupWords(c.line), c.groups) << Utf8FromUtf16(c.line);
  }
}

}  // namespace
}  // namespace dbfshort
