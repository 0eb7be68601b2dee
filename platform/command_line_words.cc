#include "platform/command_line_words.h"

namespace dbfshort {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Where the program's name ends.
std::size_t AfterProgramName(std::u16string_view command_line) {
  std::size_t at = 0;
  if (!command_line.empty() && command_line[0] == u'"') {
    const std::size_t closing = command_line.find(u'"', 1);
    return closing == std::u16string_view::npos ? command_line.size()
                                                : closing + 1;
  }
  while (at < command_line.size() && !IsBlank(command_line[at])) ++at;
  return at;
}

}  // namespace

bool QuotesGroupWords(std::u16string_view command_line) {
  std::size_t backslashes = 0;
  for (std::size_t at = AfterProgramName(command_line);
       at < command_line.size(); ++at) {
    if (command_line[at] == u'"' && backslashes % 2 == 0) return true;
    backslashes = command_line[at] == u'\\' ? backslashes + 1 : 0;
  }
  return false;
}

std::vector<std::u16string> WordsWithLiteralBackslashes(
    std::u16string_view command_line) {
  std::size_t at = AfterProgramName(command_line);

  std::vector<std::u16string> words;
  for (;;) {
    while (at < command_line.size() && IsBlank(command_line[at])) ++at;
    if (at == command_line.size()) return words;
    std::u16string word;
    bool quoted = false;
    for (; at < command_line.size() && (quoted || !IsBlank(command_line[at]));
         ++at) {
      if (command_line[at] == u'"') {
        quoted = !quoted;
      } else {
        word += command_line[at];
      }
    }
    words.push_back(std::move(word));
  }
}

}  // namespace dbfshort
