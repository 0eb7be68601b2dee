#ifndef DBFSHORT_PLATFORM_POSIX_COPY_H_
#define DBFSHORT_PLATFORM_POSIX_COPY_H_

#include <string>

#include "platform/posix_copy_data.h"

namespace dbfshort {

// Copies the regular file `source` to `destination` so that the destination
// only ever shows its old state or the complete copy, which carries the
// source's permission bits and times. Nothing is opened for writing through
// a path that already exists. Throws FileSystemError.
void PosixCopyFile(const std::string& source, const std::string& destination,
                   bool overwrite);

// The same, with `fastest` as the first method tried; gives the method that
// copied the bytes. Lets tests take each way through the copy.
CopyMethod PosixCopyFileTrying(CopyMethod fastest, const std::string& source,
                               const std::string& destination, bool overwrite);

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_POSIX_COPY_H_
