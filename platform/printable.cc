#include "platform/printable.h"

#include <cstddef>
#include <cstdio>

namespace dbfshort {
namespace {

void AppendEscaped(std::string& shown, unsigned char byte) {
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
  shown += escaped;
}

// The length of the well-formed UTF-8 sequence at `at` (shortest form, no
// surrogate, at most U+10FFFF), and its code point; 0 when the byte there
// starts none.
std::size_t DecodeUtf8(const std::string& text, std::size_t at,
                       char32_t& code_point) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[at + i]);
  };
  const unsigned char lead = byte(0);
  std::size_t length;
  char32_t lowest;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    lowest = 0x80;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    lowest = 0x800;
    code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    lowest = 0x10000;
    code_point = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  if (code_point < lowest || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// Characters that end a line, move the cursor or reorder the text around
// them for a terminal or a log reader.
bool DisturbsTheLine(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) ||  // C0, DEL and C1 controls
         c == 0x2028 || c == 0x2029 ||            // line, paragraph separator
         (c >= 0x202A && c <= 0x202E) ||          // bidi embeddings, overrides
         (c >= 0x2066 && c <= 0x2069);            // bidi isolates
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t code_point = 0;
    const std::size_t length = DecodeUtf8(text, at, code_point);
    if (length == 0) {
      AppendEscaped(shown, static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    if (DisturbsTheLine(code_point)) {
      for (std::size_t i = 0; i < length; ++i) {
        AppendEscaped(shown, static_cast<unsigned char>(text[at + i]));
      }
    } else {
      shown.append(text, at, length);
    }
    at += length;
  }
  return shown;
}

}  // namespace dbfshort
