// The wide command line, split into words: `main`'s own arguments hold the
// ANSI code page's bytes, which lose any character outside it.

#include "platform/program_arguments.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/command_line_words.h"
#include "platform/utf16_text.h"

namespace dbfshort {
namespace {

std::u16string Units(const wchar_t* text) {
  return std::u16string(text, text + wcslen(text));
}

bool HoldsAQuote(const std::u16string& word) {
  return word.find(u'"') != std::u16string::npos;
}

}  // namespace

std::vector<std::string> ProgramArguments(int /*argc*/, char** /*argv*/) {
  const std::u16string line = Units(GetCommandLineW());
  std::vector<std::u16string> words;
  int count = 0;
  if (wchar_t** usual = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) words.push_back(Units(usual[i]));
    LocalFree(usual);
  }
  if (count == 0 || (std::any_of(words.begin(), words.end(), HoldsAQuote) &&
                     QuotesGroupWords(line))) {
    words = WordsWithLiteralBackslashes(line);
  }
  std::vector<std::string> arguments;
  for (const std::u16string& word : words) {
    arguments.push_back(Utf8FromUtf16(word));
  }
  return arguments;
}

}  // namespace dbfshort
