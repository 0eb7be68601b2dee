#ifndef DBFSHORT_PLATFORM_COMMAND_LINE_WORDS_H_
#define DBFSHORT_PLATFORM_COMMAND_LINE_WORDS_H_

#include <string>
#include <string_view>
#include <vector>

namespace dbfshort {

// Windows hands a program its command line as one text. The usual split
// (CommandLineToArgvW's) takes a backslash before a quote as escaping it, so
// a quoted folder with a trailing backslash as cmd passes it, "C:\My
// Folder\", comes out as `C:\My Folder"` run together with every word after
// it. No path and no option of this program can hold a quote, so a line
// whose usual split gives one is split by these rules instead: spaces and
// tabs outside quotes part the words, quotes group and are dropped, and
// every backslash stands for itself.
//
// Gives the words after the program's name (which, as in the usual split,
// runs to the next quote when it starts with one, else to the first space
// or tab; the first word starts right after it).
std::vector<std::u16string> WordsWithLiteralBackslashes(
    std::u16string_view command_line);

// Whether a quote after the program's name groups words, rather than being
// one that a backslash escapes. Wine (and a caller that quotes as the usual
// split reads) escapes every quote that a word holds, so `""` typed in bash
// comes as \"\": that word is the two quotes, as the usual split has it.
bool QuotesGroupWords(std::u16string_view command_line);

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_COMMAND_LINE_WORDS_H_
