#ifndef DBFSHORT_PLATFORM_PROGRAM_ARGUMENTS_H_
#define DBFSHORT_PLATFORM_PROGRAM_ARGUMENTS_H_

#include <string>
#include <vector>

namespace dbfshort {

// The words the program was started with, after its own name, as UTF-8:
// on POSIX the bytes of `argv` as they stand; on Windows the wide command
// line, so that a dropped path keeps every character, whatever the ANSI
// code page holds. Called once, as the program starts, so that a platform
// sets the process up for the run there too.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_PROGRAM_ARGUMENTS_H_
