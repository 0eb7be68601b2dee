// When a short name would reach another file through its 8.3 alias, tested
// natively: Wine sets no alias by hand, and one equal to a short name of
// the rules would make the copy's move replace that file.

#include <gtest/gtest.h>

#include <string>

#include "platform/windows/alias_rule.h"

namespace dbfshort::windows_layer {
namespace {

TEST(ReachedThroughAliasTest, OnlyAnAliasOfAnotherNameReachesAnotherFile) {
  struct Case {
    const char* what;
    std::wstring name;  // the name asked for, in upper case
    std::wstring long_name;
    std::wstring alias;
    bool reached;
  };
  const Case cases[] = {
      {"a hand-set alias equal to the short name", L"CAS.DBF",
       L"VORNEX42CAS_01CA.DBF", L"CAS.DBF", true},
      {"a generated alias", L"CAS.DBF", L"VORNEX42CAS_01CA.DBF",
       L"VORNEX~1.DBF", false},
      {"no alias", L"CAS.DBF", L"VORNEX42CAS_01CA.DBF", L"", false},
      // The entry itself: FAT gives an 8.3 long name in lower case its
      // upper-case alias; another case of the same name is the same entry.
      {"the entry's own name as its alias", L"CAS.DBF", L"CAS.DBF", L"CAS.DBF",
       false},
      {"the entry by its long name", L"CAS.DBF", L"CAS.DBF", L"", false},
      {"the entry by its long name, with an alias", L"VORNEX42CAS_01CA.DBF",
       L"VORNEX42CAS_01CA.DBF", L"CAS.DBF", false},
      {"another name altogether", L"CODITO.DBF", L"VORNEX42CAS_01CA.DBF",
       L"CAS.DBF", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReachedThroughAlias(c.name, c.long_name, c.alias), c.reached)
        << c.what;
  }
}

}  // namespace
}  // namespace dbfshort::windows_layer
