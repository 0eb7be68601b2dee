#ifndef DBFSHORT_PLATFORM_WINDOWS_PATH_TEXT_H_
#define DBFSHORT_PLATFORM_WINDOWS_PATH_TEXT_H_

// Windows paths and names as text, without the system: plain C++, so that
// it is tested on any machine.

#include <optional>
#include <string>
#include <string_view>

namespace dbfshort {

// The extended-length form of `path` ("\\?\C:\...",
// "\\?\UNC\server\share\..."), which has no length limit and which the system
// takes literally, piece by piece. So it is made here the way the system would
// read the plain path:
// "/" read as "\", repeated separators as one, "." pieces dropped and ".."
// taking away the piece before it (never the drive or the share). A piece
// keeps trailing dots and spaces, which the system would drop: the names
// come from listings, exactly. A relative path is read from
// `current_directory`, which is absolute. A path already
// in the extended form stays as it is; one with no such form (a relative
// path without an absolute current directory, a server without a share)
// gives nothing.
std::optional<std::u16string> ExtendedLengthPath(
    std::u16string_view path, std::u16string_view current_directory);

// Whether `name` is one Windows allows for a file: none of \ / : * ? " < > |
// and no control character. A system that shows other file systems' names
// as they are (Wine shows a Linux name with a backslash in it) can list
// others; a path made from one would mean another file.
bool IsWindowsFileName(std::u16string_view name);

// `path` starts with "\\.\" or "\\?\", with either separator: a device
// path.
bool StartsWithDevicePrefix(std::u16string_view path);

// Takes the next piece between separators ("\" or "/") off the front of
// `text`, and the separators before it.
std::u16string_view NextPiece(std::u16string_view& text);

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_WINDOWS_PATH_TEXT_H_
