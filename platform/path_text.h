#ifndef DBFSHORT_PLATFORM_PATH_TEXT_H_
#define DBFSHORT_PLATFORM_PATH_TEXT_H_

// Paths as text, in the way of one system or the other, without asking
// either: plain C++, so that both ways are tested on any machine.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dbfshort {

// How a system writes its paths.
enum class PathStyle {
  kPosix,    // "/" parts the pieces
  kWindows,  // "\" and "/" part them; drives, shares and device paths
};

// The separator that paths of `style` are joined with: "/" or "\".
char Separator(PathStyle style);

// Whether `c` parts a path's pieces: "/" in either style, "\" in the Windows
// style. Of any character type, for the Windows layer's UTF-16 and wide
// text too.
template <typename Char>
constexpr bool IsSeparator(Char c, PathStyle style) {
  return c == Char{'/'} || (style == PathStyle::kWindows && c == Char{'\\'});
}

// Where the last piece of `path` starts: just after its last separator.
std::size_t LastPieceStart(std::string_view path, PathStyle style);
std::size_t LastPieceStart(std::u16string_view path, PathStyle style);

// A path cut at its last separator: the folder that holds the entry, and
// the entry's name there.
template <typename Char>
struct FolderAndName {
  // Without the separators it ends in, but a root's ("/", "C:\"), so that
  // it names the folder as the run's own paths do; empty for a bare name.
  std::basic_string_view<Char> folder;
  // Empty where the path ends in a separator.
  std::basic_string_view<Char> name;
};

// `path` cut into its folder part and its last piece, as text: no piece is
// tidied or resolved. Of any character type, for the Windows layer's UTF-16
// and wide text too; the parts are views into `path`.
template <typename Char>
constexpr FolderAndName<Char> SplitFolderAndName(
    std::basic_string_view<Char> path, PathStyle style) {
  std::size_t start = path.size();
  while (start > 0 && !IsSeparator(path[start - 1], style)) --start;
  const std::basic_string_view<Char> name = path.substr(start);
  if (start == 0) return {{}, name};
  std::size_t end = start - 1;  // the separator before the name
  while (end > 0 && IsSeparator(path[end - 1], style)) --end;
  // A root keeps its separator: "/" alone, or a drive's "C:\".
  if (end == 0 ||
      (style == PathStyle::kWindows && path[end - 1] == Char{':'})) {
    ++end;
  }
  return {path.substr(0, end), name};
}
inline FolderAndName<char> SplitFolderAndName(std::string_view path,
                                              PathStyle style) {
  return SplitFolderAndName<char>(path, style);
}

// Makes `folder` the path of the entry `name` in it, with one separator
// between: PathInFolder without a copy of the folder's path.
void AppendToPath(std::string& folder, PathStyle style, std::string_view name);

// The path of the entry `name` in `folder`, with one separator between.
std::string PathInFolder(std::string_view folder, PathStyle style,
                         std::string_view name);

// Whether `path` can only name a folder: it ends in a separator, or in a
// "." or ".." piece, which a path tidied as text would otherwise drop.
bool NamesAFolder(std::string_view path, PathStyle style);

// Whether `path` is relative to the current folder of a drive ("E:",
// "E:sub"). Only the Windows style has drives.
bool IsDriveRelative(std::string_view path, PathStyle style);

// The rest is the Windows style's alone, on the UTF-16 text of its API.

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

#endif  // DBFSHORT_PLATFORM_PATH_TEXT_H_
