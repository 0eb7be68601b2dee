#ifndef DBFSHORT_RULES_SHORT_NAME_RULES_H_
#define DBFSHORT_RULES_SHORT_NAME_RULES_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace dbfshort {

// One accepted value of a rule's tested piece and the text that ends the
// short name it gives.
struct AcceptedPiece {
  std::string_view value;
  std::string_view short_name_end;
};

// One long-name form. A name matches when its first `prefix_length`
// characters equal `prefix`, it has exactly `name_length` characters, and the
// two characters at `tested_position` equal one of `accepted`. The short name
// is then `short_name_start`, the `key_length` characters at `key_position`
// unchanged, and the accepted piece's `short_name_end`.
struct ShortNameRule {
  std::string_view rule;
  std::string_view prefix;
  std::size_t prefix_length;
  std::size_t name_length;
  std::size_t tested_position;
  std::span<const AcceptedPiece> accepted;
  std::string_view short_name_start;
  std::size_t key_position;
  std::size_t key_length;
};

inline constexpr std::size_t kTestedPieceLength = 2;

// The table codes of the keyed tables, in the order they are tried.
inline constexpr AcceptedPiece kTableCodes[] = {
    {"an", "an.dbf"}, {"al", "al.dbf"}, {"ap", "ap.dbf"}, {"at", "at.dbf"},
    {"pn", "pn.dbf"}, {"pl", "pl.dbf"}, {"pp", "pp.dbf"}, {"tl", "tl.dbf"},
    {"tt", "tt.dbf"}, {"rn", "rn.dbf"}, {"rl", "rl.dbf"},
};
inline constexpr AcceptedPiece kCasPiece[] = {{"ca", "cas.dbf"}};
inline constexpr AcceptedPiece kCoditopoPiece[] = {{"ca", "coditopo.dbf"}};

// The long-name forms, in the order they are tried.
inline constexpr ShortNameRule kShortNameRules[] = {
    // rule          prefix          prefix  name  tested  accepted
    //                               length  length pos.            short name
    {"keyed-table", "vornex42dg1f", 12, 27, 17, kTableCodes, "f", 13, 4},
    {"cas", "vornex42cas_", 12, 20, 15, kCasPiece, "", 0, 0},
    {"coditopo", "coditopo_", 9, 17, 12, kCoditopoPiece, "", 0, 0},
};

// The short name for a table's long name, or empty text when no rule applies.
// The caller has already checked the ".dbf" extension.
std::string ShortNameFor(std::string_view name);

}  // namespace dbfshort

#endif  // DBFSHORT_RULES_SHORT_NAME_RULES_H_
