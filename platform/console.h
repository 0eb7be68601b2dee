#ifndef DBFSHORT_PLATFORM_CONSOLE_H_
#define DBFSHORT_PLATFORM_CONSOLE_H_

#include <string>

namespace dbfshort {

// Shows a one-line error report to the user: on standard error, or where the
// process has none, in whatever the platform offers instead.
void ReportError(const std::string& line);

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_CONSOLE_H_
