// What a path typed by a user means to Windows.

#include "platform/windows/path_meaning.h"

#include <array>

#include "platform/path_text.h"
#include "platform/utf16_text.h"

namespace dbfshort::windows_layer {
namespace {

// The system counts ISO 8859-1's superscript one, two and three as digits
// of a port's name.
bool IsPortDigit(char16_t c) {
  return (c >= u'1' && c <= u'9') || c == u'\u00B9' || c == u'\u00B2' ||
         c == u'\u00B3';
}

// `name` is a device's own name, exactly (letters in any case).
bool IsDeviceName(std::u16string_view name) {
  constexpr std::array<std::u16string_view, 6> kNames = {
      u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
  for (const std::u16string_view known : kNames) {
    if (SameLettersAsciiFolded(name, known)) return true;
  }
  return name.size() == 4 &&
         (SameLettersAsciiFolded(name.substr(0, 3), u"COM") ||
          SameLettersAsciiFolded(name.substr(0, 3), u"LPT")) &&
         IsPortDigit(name[3]);
}

// `piece`, the last of a plain path, as the system reads it for a device:
// without a colon at its end, its trailing dots and spaces, its extension,
// and the spaces before that.
bool ReadsAsDevice(std::u16string_view piece) {
  if (piece.ends_with(u':')) piece.remove_suffix(1);
  while (!piece.empty() && (piece.back() == u'.' || piece.back() == u' ')) {
    piece.remove_suffix(1);
  }
  piece = piece.substr(0, piece.find(u'.'));
  while (piece.ends_with(u' ')) piece.remove_suffix(1);
  return IsDeviceName(piece);
}

}  // namespace

PathMeaning MeaningOf(std::u16string_view path) {
  if (path.find_first_not_of(u' ') == std::u16string_view::npos) {
    return PathMeaning::kNothing;
  }
  if (StartsWithDevicePrefix(path)) {
    std::u16string_view rest = path.substr(4);
    const std::u16string_view first = NextPiece(rest);
    if (first.empty()) return PathMeaning::kNothing;
    // "\\.\C:" is the volume itself; "\\.\C:\" is its root folder.
    const bool whole_volume = rest.empty() && first.size() == 2 &&
                              first[1] == u':' &&
                              !IsSeparator(path.back(), PathStyle::kWindows);
    return IsDeviceName(first) || whole_volume ? PathMeaning::kDevice
                                               : PathMeaning::kEntry;
  }
  if (path.size() >= 2 && IsSeparator(path[0], PathStyle::kWindows) &&
      IsSeparator(path[1], PathStyle::kWindows)) {
    std::u16string_view rest = path.substr(2);
    const std::u16string_view server = NextPiece(rest);
    const std::u16string_view share = NextPiece(rest);
    return server.empty() || share.empty() ? PathMeaning::kNothing
                                           : PathMeaning::kEntry;
  }
  std::size_t start = LastPieceStart(path, PathStyle::kWindows);
  // "C:aux" is the device too: the drive is no part of the name.
  if (start == 0 && path.size() >= 2 && path[1] == u':') start = 2;
  return ReadsAsDevice(path.substr(start)) ? PathMeaning::kDevice
                                           : PathMeaning::kEntry;
}

}  // namespace dbfshort::windows_layer
