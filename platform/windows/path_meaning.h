#ifndef DBFSHORT_PLATFORM_WINDOWS_PATH_MEANING_H_
#define DBFSHORT_PLATFORM_WINDOWS_PATH_MEANING_H_

// What a path typed by a user means to Windows before anything is looked
// at: plain C++, so that it is tested on any machine.

#include <string_view>

namespace dbfshort::windows_layer {

enum class PathMeaning {
  kEntry,    // a file or folder, which may or may not be there
  kNothing,  // no entry at all: empty or blank text, a server with no share
  kDevice,   // a device (NUL, CON, COM1...), in whatever folder it is typed
};

// The system drops the trailing spaces of a name, so blank text names no
// entry. It reads the last piece of a plain path as a device when it is one
// of the reserved names (CON, PRN, AUX, NUL, COM1-9, LPT1-9 and their
// forms with the superscript digits, CONIN$, CONOUT$), in any case, with
// any extension and with trailing spaces, dots or a colon. A share's path
// holds no device; a "\\.\" or "\\?\" path names one by its first piece,
// exactly, and a bare drive there ("\\.\C:", "\\?\C:", no separator
// after it) is the volume itself. An extended "\\?\" path to a drive's
// folder or a share is taken literally.
PathMeaning MeaningOf(std::u16string_view path);

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_PATH_MEANING_H_
