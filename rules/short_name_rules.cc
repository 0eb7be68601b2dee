#include "rules/short_name_rules.h"

#include "rules/file_name.h"

namespace dbfshort {
namespace {

constexpr bool PrefixLengthsAgree() {
  for (const ShortNameRule& rule : kShortNameRules) {
    if (rule.prefix.size() != rule.prefix_length) return false;
  }
  return true;
}
static_assert(PrefixLengthsAgree());

}  // namespace

std::string ShortNameFor(std::string_view name) {
  const FileName file_name(name);
  std::string result;
  // Each rule is tried on its own; the prefixes differ, so at most one
  // matches.
  for (const ShortNameRule& rule : kShortNameRules) {
    const bool prefix_matches = EqualsIgnoringAsciiCase(
        file_name.First(rule.prefix_length), rule.prefix);
    const bool length_matches = file_name.CharacterCount() == rule.name_length;
    if (!prefix_matches || !length_matches) continue;
    const std::string_view tested =
        file_name.Piece(rule.tested_position, kTestedPieceLength);
    for (const AcceptedPiece& piece : rule.accepted) {
      if (EqualsIgnoringAsciiCase(tested, piece.value)) {
        result = std::string(rule.short_name_start);
        result += file_name.Piece(rule.key_position, rule.key_length);
        result += piece.short_name_end;
      }
    }
  }
  return result;
}

}  // namespace dbfshort
