#ifndef DBFSHORT_RULES_FILE_NAME_H_
#define DBFSHORT_RULES_FILE_NAME_H_

#include <cstddef>
#include <string_view>
#include <vector>

namespace dbfshort {

// A file's name without its folder, as UTF-8 bytes, seen as a sequence of
// characters counted from 1. A character is a Unicode code point; a byte that
// is not part of well-formed UTF-8 counts as one character of its own.
class FileName {
 public:
  explicit FileName(std::string_view bytes);

  std::size_t CharacterCount() const { return starts_.size(); }

  // The `count` characters from `position` (counted from 1). A name too
  // short for the piece gives a shorter, possibly empty, piece.
  std::string_view Piece(std::size_t position, std::size_t count) const;
  std::string_view First(std::size_t count) const { return Piece(1, count); }
  std::string_view Last(std::size_t count) const;

 private:
  std::string_view ByteRange(std::size_t first_character,
                             std::size_t end_character) const;

  std::string_view bytes_;
  std::vector<std::size_t> starts_;  // byte offset of each character
};

// Compares ignoring case, where only ASCII A-Z fold to a-z: a non-ASCII
// letter never equals an ASCII one.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The filter that lets only DBF tables through: the last four characters
// equal ".dbf", case ignored.
bool IsDbfTableName(std::string_view name);

}  // namespace dbfshort

#endif  // DBFSHORT_RULES_FILE_NAME_H_
