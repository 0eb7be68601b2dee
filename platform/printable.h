#ifndef DBFSHORT_PLATFORM_PRINTABLE_H_
#define DBFSHORT_PLATFORM_PRINTABLE_H_

#include <string>

namespace dbfshort {

// `text` made safe to show on one line, whatever bytes a name holds: control
// characters are shown as \xNN, every other byte as it stands.
std::string Printable(const std::string& text);

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_PRINTABLE_H_
