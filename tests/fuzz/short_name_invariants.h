#ifndef DBFSHORT_TESTS_FUZZ_SHORT_NAME_INVARIANTS_H_
#define DBFSHORT_TESTS_FUZZ_SHORT_NAME_INVARIANTS_H_

#include <string>
#include <string_view>

namespace dbfshort {

// What must hold of ShortNameFor for any name at all: the answer is empty or
// a well-formed short name of at most eight characters before ".dbf"; it
// depends on the name alone; and a short name offered back gives nothing.
// Returns what broke, or empty text.
std::string BrokenShortNameInvariant(std::string_view name);

}  // namespace dbfshort

#endif  // DBFSHORT_TESTS_FUZZ_SHORT_NAME_INVARIANTS_H_
