#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>

#include "rules/file_name.h"
#include "rules/short_name_rules.h"

namespace dbfshort {
namespace {

struct Case {
  const char* why;
  std::string name;
  std::string short_name;
};

// "é" is two bytes and one character; "\xFF" is one invalid byte and one
// character.
const Case kCases[] = {
    {"keyed table", "vornex42dg1fAB12an00001.dbf", "fAB12an.dbf"},
    {"last table code", "vornex42dg1fAB12rl00001.dbf", "fAB12rl.dbf"},
    {"all capitals keep only the key's case", "VORNEX42DG1FAB12AN00001.DBF",
     "fAB12an.dbf"},
    {"mixed-case prefix", "Vornex42Dg1fab12Pp00001.dbf", "fab12pp.dbf"},
    {"free characters play no part", "vornex42dg1fAB12anZZZZZ.dbf",
     "fAB12an.dbf"},
    {"unknown table code", "vornex42dg1fAB12xx00001.dbf", ""},
    {"code at the wrong place", "vornex42dg1fAB1an000001.dbf", ""},
    {"keyed name one short", "vornex42dg1fAB12an0001.dbf", ""},
    {"keyed name one long", "vornex42dg1fAB12an000001.dbf", ""},
    {"non-ASCII key counts code points", "vornex42dg1fé12Xan00001.dbf",
     "fé12Xan.dbf"},
    {"invalid byte counts as one character",
     "vornex42dg1f\xFF"
     "123an00001.dbf",
     "f\xFF"
     "123an.dbf"},
    {"a non-ASCII letter is not its ASCII twin", "vornex42dg1fAB12án00001.dbf",
     ""},
    {"multi-byte character fills the length", "vornex42dg1fAB12an0000é.dbf",
     "fAB12an.dbf"},
    {"two bytes of é do not make two characters", "vornex42dg1fAB12an000é.dbf",
     ""},
    {"surrogate bytes are three characters",
     "vornex42dg1f\xED\xA0\x80"
     "1an00001.dbf",
     "f\xED\xA0\x80"
     "1an.dbf"},
    {"cas table", "vornex42cas_01ca.dbf", "cas.dbf"},
    {"cas in capitals", "VORNEX42CAS_01CA.DBF", "cas.dbf"},
    {"cas free characters", "vornex42cas_zzca.dbf", "cas.dbf"},
    {"cas without ca", "vornex42cas_01cb.dbf", ""},
    {"cas wrong length", "vornex42cas_001ca.dbf", ""},
    {"coditopo table", "coditopo_07ca.dbf", "coditopo.dbf"},
    {"coditopo in mixed case", "Coditopo_07cA.dbf", "coditopo.dbf"},
    {"coditopo without ca", "coditopo_07cx.dbf", ""},
    {"coditopo wrong length", "coditopo_7ca.dbf", ""},
    {"Cyrillic o in the prefix", "v\u043Ernex42dg1fAB12an00001.dbf", ""},
    {"short name fkey offered back", "fAB12an.dbf", ""},
    {"cas short name offered back", "cas.dbf", ""},
    {"coditopo short name offered back", "coditopo.dbf", ""},
    {"extension only", ".dbf", ""},
    {"empty name", "", ""},
    {"shorter than any prefix", "coditop", ""},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.why; }

class ShortNameForTest : public testing::TestWithParam<Case> {};

TEST_P(ShortNameForTest, GivesTheShortNameOrNone) {
  const Case& c = GetParam();
  EXPECT_EQ(ShortNameFor(c.name), c.short_name) << c.why;
}

INSTANTIATE_TEST_SUITE_P(Rules, ShortNameForTest, testing::ValuesIn(kCases));

TEST(ShortNameForTest, EveryTableCodeGivesItsOwnSuffix) {
  const struct {
    const char* name;
    const char* short_name;
  } cases[] = {
      {"vornex42dg1fKEY9an00000.dbf", "fKEY9an.dbf"},
      {"vornex42dg1fKEY9al00000.dbf", "fKEY9al.dbf"},
      {"vornex42dg1fKEY9ap00000.dbf", "fKEY9ap.dbf"},
      {"vornex42dg1fKEY9at00000.dbf", "fKEY9at.dbf"},
      {"vornex42dg1fKEY9pn00000.dbf", "fKEY9pn.dbf"},
      {"vornex42dg1fKEY9pl00000.dbf", "fKEY9pl.dbf"},
      {"vornex42dg1fKEY9pp00000.dbf", "fKEY9pp.dbf"},
      {"vornex42dg1fKEY9tl00000.dbf", "fKEY9tl.dbf"},
      {"vornex42dg1fKEY9tt00000.dbf", "fKEY9tt.dbf"},
      {"vornex42dg1fKEY9rn00000.dbf", "fKEY9rn.dbf"},
      {"vornex42dg1fKEY9rl00000.dbf", "fKEY9rl.dbf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShortNameFor(c.name), c.short_name) << c.name;
  }
  // A code added to the rules needs a case of its own here.
  for (const AcceptedPiece& code : kTableCodes) {
    const std::string name =
        "vornex42dg1fKEY9" + std::string(code.value) + "00000.dbf";
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases),
                            [&](const auto& c) { return c.name == name; }))
        << code.value;
  }
}

struct FilterCase {
  std::string name;
  bool passes;
};

void PrintTo(const FilterCase& c, std::ostream* out) {
  *out << '"' << c.name << '"';
}

class DbfFilterTest : public testing::TestWithParam<FilterCase> {};

TEST_P(DbfFilterTest, LetsOnlyTablesThrough) {
  EXPECT_EQ(IsDbfTableName(GetParam().name), GetParam().passes)
      << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Filter, DbfFilterTest,
    testing::Values(FilterCase{"a.dbf", true}, FilterCase{"a.DBF", true},
                    FilterCase{"a.Dbf", true}, FilterCase{".dbf", true},
                    FilterCase{"a.dbf.bak", false}, FilterCase{"dbf", false},
                    FilterCase{"a.dbfx", false}, FilterCase{"a_dbf", false},
                    FilterCase{"é.dbf", true}, FilterCase{"", false}));

TEST(FileNameTest, PiecesCountCharactersAndStopAtTheEnd) {
  const FileName name(
      "aé\xFF"
      "b");
  EXPECT_EQ(name.CharacterCount(), 4u);
  EXPECT_EQ(name.Piece(2, 1), "é");
  EXPECT_EQ(name.Piece(3, 5),
            "\xFF"
            "b");
  EXPECT_EQ(name.Piece(9, 2), "");
  EXPECT_EQ(name.Last(2),
            "\xFF"
            "b");
  EXPECT_EQ(name.Last(10),
            "aé\xFF"
            "b");
  EXPECT_EQ(name.First(2), "aé");
}

}  // namespace
}  // namespace dbfshort
