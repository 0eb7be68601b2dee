#ifndef DBFSHORT_PLATFORM_WINDOWS_COPY_H_
#define DBFSHORT_PLATFORM_WINDOWS_COPY_H_

#include <string>

namespace dbfshort {

// Copies `source` to `destination` (UTF-8 paths) with the system's own file
// copy, which carries attributes and times, so that the destination only ever
// shows its old state or the complete copy. Throws FileSystemError.
void CopyTable(const std::string& source, const std::string& destination,
               bool overwrite);

// Puts a new empty file at `path` in place of whatever file entry stands
// there, by one move. Under Wine a host symlink looks like a plain file, and
// deleting it by name deletes the file it points to; a move replaces the
// entry itself there as on Windows. Returns false with the thread's last
// error set.
bool ReplaceWithEmptyFile(const std::wstring& path);

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_WINDOWS_COPY_H_
