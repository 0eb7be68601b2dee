#include "platform/path_text.h"

#include <vector>

namespace dbfshort {
namespace {

constexpr std::u16string_view kExtendedPrefix = u"\\\\?\\";

bool IsSeparator(char16_t c) { return IsSeparator(c, PathStyle::kWindows); }

template <typename Char>
bool StartsWithDrive(std::basic_string_view<Char> path) {
  return path.size() >= 2 && path[1] == Char{':'} &&
         ((path[0] >= Char{'A'} && path[0] <= Char{'Z'}) ||
          (path[0] >= Char{'a'} && path[0] <= Char{'z'}));
}

// "E:" or "E:sub", not "E:\sub".
template <typename Char>
bool StartsDriveRelative(std::basic_string_view<Char> path) {
  return StartsWithDrive(path) &&
         (path.size() == 2 || !IsSeparator(path[2], PathStyle::kWindows));
}

template <typename Char>
std::size_t LastPieceStartOf(std::basic_string_view<Char> path,
                             PathStyle style) {
  std::size_t start = path.size();
  while (start > 0 && !IsSeparator(path[start - 1], style)) --start;
  return start;
}

bool SameDrive(std::u16string_view a, std::u16string_view b) {
  const auto upper = [](char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
  };
  return StartsWithDrive(a) && StartsWithDrive(b) && upper(a[0]) == upper(b[0]);
}

// The extended form of `root` ("C:", "UNC\server\share" or a device name)
// followed by `rest`, its pieces resolved.
std::u16string Join(std::u16string_view root, std::u16string_view rest) {
  std::vector<std::u16string_view> pieces;
  while (!rest.empty()) {
    const std::u16string_view piece = NextPiece(rest);
    if (piece.empty() || piece == u".") continue;
    if (piece == u"..") {
      if (!pieces.empty()) pieces.pop_back();
      continue;
    }
    pieces.push_back(piece);
  }
  std::u16string out(kExtendedPrefix);
  out += root;
  // A root alone keeps its separator: "\\?\C:" would be the volume itself.
  if (pieces.empty()) out += u'\\';
  for (const std::u16string_view piece : pieces) {
    out += u'\\';
    out += piece;
  }
  return out;
}

// The root of an absolute path: "C:" or "UNC\server\share", with what
// follows it in `rest`; nothing when the path has no root.
std::optional<std::u16string> RootOf(std::u16string_view path,
                                     std::u16string_view& rest) {
  if (StartsWithDrive(path)) {
    rest = path.substr(2);
    return std::u16string(path.substr(0, 2));
  }
  if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) {
    return std::nullopt;
  }
  rest = path.substr(2);
  const std::u16string_view server = NextPiece(rest);
  const std::u16string_view share = NextPiece(rest);
  if (server.empty() || share.empty()) return std::nullopt;
  std::u16string root = u"UNC\\";
  root += server;
  root += u'\\';
  root += share;
  return root;
}

}  // namespace

char Separator(PathStyle style) {
  return style == PathStyle::kWindows ? '\\' : '/';
}

std::size_t LastPieceStart(std::string_view path, PathStyle style) {
  return LastPieceStartOf(path, style);
}

std::size_t LastPieceStart(std::u16string_view path, PathStyle style) {
  return LastPieceStartOf(path, style);
}

void AppendToPath(std::string& folder, PathStyle style, std::string_view name) {
  if (folder.empty() || !IsSeparator(folder.back(), style)) {
    folder += Separator(style);
  }
  folder += name;
}

std::string PathInFolder(std::string_view folder, PathStyle style,
                         std::string_view name) {
  std::string path(folder);
  AppendToPath(path, style, name);
  return path;
}

bool NamesAFolder(std::string_view path, PathStyle style) {
  if (path.empty()) return false;
  if (IsSeparator(path.back(), style)) return true;
  const std::string_view last = path.substr(LastPieceStart(path, style));
  return last == "." || last == "..";
}

bool IsDriveRelative(std::string_view path, PathStyle style) {
  return style == PathStyle::kWindows && StartsDriveRelative(path);
}

bool StartsWithDevicePrefix(std::u16string_view path) {
  return path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
         (path[2] == u'.' || path[2] == u'?') && IsSeparator(path[3]);
}

std::u16string_view NextPiece(std::u16string_view& text) {
  while (!text.empty() && IsSeparator(text.front())) text.remove_prefix(1);
  std::size_t end = 0;
  while (end < text.size() && !IsSeparator(text[end])) ++end;
  const std::u16string_view piece = text.substr(0, end);
  text.remove_prefix(end);
  return piece;
}

std::optional<std::u16string> ExtendedLengthPath(
    std::u16string_view path, std::u16string_view current_directory) {
  if (path.starts_with(kExtendedPrefix)) return std::u16string(path);
  if (StartsWithDevicePrefix(path)) {
    // A device path names a drive, or a device by its own name.
    std::u16string_view rest = path.substr(4);
    if (StartsWithDrive(rest)) return Join(rest.substr(0, 2), rest.substr(2));
    const std::u16string_view device = NextPiece(rest);
    if (device.empty()) return std::nullopt;
    return Join(device, rest);
  }
  std::u16string_view rest;
  if (StartsDriveRelative(path) && SameDrive(path, current_directory)) {
    // "C:name" is read from the current directory when it is on C:.
    std::u16string joined(current_directory);
    joined += u'\\';
    joined += path.substr(2);
    return ExtendedLengthPath(joined, {});
  }
  if (std::optional<std::u16string> root = RootOf(path, rest)) {
    return Join(*root, rest);
  }
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    return std::nullopt;  // a server without a share
  }
  // Relative: to the current directory, or to its root for "\name".
  std::u16string_view directory_rest;
  const std::optional<std::u16string> root =
      RootOf(current_directory, directory_rest);
  if (!root) return std::nullopt;
  std::u16string joined;
  if (!path.empty() && IsSeparator(path[0])) {
    joined = path;
  } else {
    joined = directory_rest;
    joined += u'\\';
    joined += path;
  }
  return Join(*root, joined);
}

bool IsWindowsFileName(std::u16string_view name) {
  for (const char16_t c : name) {
    if (c < 0x20) return false;
    switch (c) {
      case u'\\':
      case u'/':
      case u':':
      case u'*':
      case u'?':
      case u'"':
      case u'<':
      case u'>':
      case u'|':
        return false;
      default:
        break;
    }
  }
  return true;
}

}  // namespace dbfshort
