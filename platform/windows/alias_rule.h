#ifndef DBFSHORT_PLATFORM_WINDOWS_ALIAS_RULE_H_
#define DBFSHORT_PLATFORM_WINDOWS_ALIAS_RULE_H_

// When a name reaches another file through its 8.3 alias. Aliases are part
// of a folder's namespace as long names are: a name that one of them
// matches opens, moves over and deletes that file. The system makes them
// with a "~" and a number, so that they meet no name of the rules; a
// hand-set one (`fsutil file setshortname`, a restore from backup) may be
// any 8.3 name. Plain C++, so that it is tested on any machine: Wine sets
// no alias by hand.

#include <string>

namespace dbfshort::windows_layer {

// Whether `name` reaches the entry named `long_name` only through its
// alias `alias` (empty where it has none): then a move or a delete by that
// name would act on another file. All three in upper case, as names match.
bool ReachedThroughAlias(const std::wstring& name,
                         const std::wstring& long_name,
                         const std::wstring& alias);

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_ALIAS_RULE_H_
