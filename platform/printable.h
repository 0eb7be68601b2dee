#ifndef DBFSHORT_PLATFORM_PRINTABLE_H_
#define DBFSHORT_PLATFORM_PRINTABLE_H_

#include <string>

namespace dbfshort {

// `text` made safe to show on one line, whatever bytes a name holds. Each
// byte of a control character (C0, DEL, C1), of a line or paragraph
// separator, of a bidirectional embedding, override or isolate, and every
// byte that is not part of well-formed UTF-8, is shown as \xNN; all other
// text stands as it is.
std::string Printable(const std::string& text);

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_PRINTABLE_H_
