#include "tests/fuzz/short_name_invariants.h"

#include "rules/file_name.h"
#include "rules/short_name_rules.h"

namespace dbfshort {
namespace {

constexpr std::string_view kExtension = ".dbf";

bool IsTableCode(std::string_view code) {
  for (const AcceptedPiece& piece : kTableCodes) {
    if (code == piece.value) return true;
  }
  return false;
}

// A short name of the keyed form: "f", the four characters of the name from
// position 13 unchanged, a table code in lower case, ".dbf".
bool IsKeyedShortName(std::string_view short_name, std::string_view name) {
  const FileName answer(short_name);
  return answer.CharacterCount() == 11 && answer.First(1) == "f" &&
         answer.Piece(2, 4) == FileName(name).Piece(13, 4) &&
         IsTableCode(answer.Piece(6, 2)) && answer.Last(4) == kExtension;
}

}  // namespace

std::string BrokenShortNameInvariant(std::string_view name) {
  const std::string answer = ShortNameFor(name);

  // The answer depends on the name alone: not on where it is stored, nor on
  // what was asked before.
  const std::string elsewhere(name);
  if (ShortNameFor(elsewhere) != answer) return "a copy of the name differs";
  ShortNameFor("vornex42dg1fAB12an00001.dbf");
  if (ShortNameFor(name) != answer) return "an earlier call changed it";

  if (answer.empty()) return "";
  if (!answer.ends_with(kExtension)) return "no .dbf extension";
  const std::size_t stem_length =
      FileName(answer).CharacterCount() - kExtension.size();
  if (stem_length < 1 || stem_length > 8) return "stem not 1 to 8 characters";
  if (answer != "cas.dbf" && answer != "coditopo.dbf" &&
      !IsKeyedShortName(answer, name)) {
    return "not a short name of any form";
  }
  if (!IsDbfTableName(answer)) return "the filter would not pass it";
  if (!ShortNameFor(answer).empty()) return "a short name gives a short name";
  return "";
}

}  // namespace dbfshort
