#include "rules/file_name.h"

#include <algorithm>

namespace dbfshort {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence starting at `at`, or 1 when the
// byte there does not start one (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF).
std::size_t SequenceLength(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) -> unsigned char {
    return static_cast<unsigned char>(bytes[at + i]);
  };
  const std::size_t available = bytes.size() - at;
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
  if (lead < 0x80) {
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_min = 0xA0;
    if (lead == 0xED) second_max = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_min = 0x90;
    if (lead == 0xF4) second_max = 0x8F;
  } else {
    return 1;
  }
  if (available < length) return 1;
  if (byte(1) < second_min || byte(1) > second_max) return 1;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 1;
  }
  return length;
}

unsigned char FoldAscii(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + 32)
                                      : byte;
}

}  // namespace

FileName::FileName(std::string_view bytes) : bytes_(bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += SequenceLength(bytes, at)) {
    starts_.push_back(at);
  }
}

std::string_view FileName::ByteRange(std::size_t first_character,
                                     std::size_t end_character) const {
  const std::size_t count = CharacterCount();
  first_character = std::min(first_character, count);
  end_character = std::clamp(end_character, first_character, count);
  const std::size_t begin =
      first_character < count ? starts_[first_character] : bytes_.size();
  const std::size_t end =
      end_character < count ? starts_[end_character] : bytes_.size();
  return bytes_.substr(begin, end - begin);
}

std::string_view FileName::Piece(std::size_t position,
                                 std::size_t count) const {
  if (position == 0) return {};
  const std::size_t first = position - 1;
  return ByteRange(first, first + std::min(count, CharacterCount()));
}

std::string_view FileName::Last(std::size_t count) const {
  const std::size_t total = CharacterCount();
  return ByteRange(total - std::min(count, total), total);
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return FoldAscii(static_cast<unsigned char>(x)) ==
           FoldAscii(static_cast<unsigned char>(y));
  });
}

bool IsDbfTableName(std::string_view name) {
  return EqualsIgnoringAsciiCase(FileName(name).Last(4), ".dbf");
}

}  // namespace dbfshort
