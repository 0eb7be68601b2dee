#include "platform/progress_line.h"

#include <iterator>
#include <utility>

#include "platform/printable.h"

namespace dbfshort {
namespace {

constexpr std::size_t kAssumedColumns = 80;
constexpr char kCut[] = "...";

bool StartsCharacter(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

// Characters, as a terminal shows text that Printable let through.
std::size_t CharacterCount(const std::string& text) {
  std::size_t count = 0;
  for (const char byte : text) count += StartsCharacter(byte) ? 1 : 0;
  return count;
}

// The last `keep` characters of `text`.
std::string LastCharacters(const std::string& text, std::size_t keep) {
  std::size_t start = text.size();
  for (std::size_t kept = 0; start > 0 && kept < keep;) {
    --start;
    if (StartsCharacter(text[start])) ++kept;
  }
  return text.substr(start);
}

// The first `keep` characters of `text`.
std::string FirstCharacters(const std::string& text, std::size_t keep) {
  std::size_t end = 0;
  for (std::size_t kept = 0; end < text.size(); ++end) {
    if (StartsCharacter(text[end]) && kept++ == keep) break;
  }
  return text.substr(0, end);
}

// `line`, cut to `room` characters if it is longer.
std::string Fitted(const std::string& line, std::size_t room) {
  return CharacterCount(line) <= room ? line : FirstCharacters(line, room);
}

}  // namespace

std::string ByteCountText(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB",
                                           "TiB", "PiB", "EiB"};
  // Tenths of the unit, rounded down, so that a figure never runs ahead.
  std::size_t unit = 0;
  std::uint64_t whole = bytes / 1024;
  std::uint64_t rest = bytes % 1024;
  while (whole >= 1024 && unit + 1 < std::size(kUnits)) {
    rest = whole % 1024;
    whole /= 1024;
    ++unit;
  }
  std::string text = std::to_string(whole);
  text += '.';
  text += static_cast<char>('0' + rest * 10 / 1024);
  text += ' ';
  text += kUnits[unit];
  return text;
}

std::string ProgressCountText(const ProgressFigures& figures) {
  if (!figures.planned) return "reading the folders";
  std::string text = std::to_string(figures.copies_placed);
  text += " of ";
  text += std::to_string(figures.copies_planned);
  text += " copies, ";
  text += ByteCountText(figures.bytes_placed);
  return text;
}

std::string ProgressLine(const ProgressFigures& figures, std::size_t columns) {
  const std::size_t room = (columns == 0 ? kAssumedColumns : columns) - 1;
  std::string line = "dbfshort: ";
  line += ProgressCountText(figures);
  if (!figures.planned || figures.folder.empty()) return Fitted(line, room);
  line += ", ";
  const std::string folder = Printable(figures.folder);
  const std::size_t used = CharacterCount(line);
  const std::size_t length = CharacterCount(folder);
  const std::size_t cut = CharacterCount(kCut);
  if (used + length <= room) {
    line += folder;
  } else if (used + cut < room) {
    line += kCut;
    line += LastCharacters(folder, room - used - cut);
  }
  return Fitted(line, room);
}

TerminalLine::TerminalLine(std::function<void(const std::string&)> write,
                           std::function<std::size_t()> columns)
    : write_(std::move(write)), columns_(std::move(columns)) {}

void TerminalLine::Show(const ProgressFigures& figures) {
  const std::string line = ProgressLine(figures, columns_());
  const std::size_t length = CharacterCount(line);
  std::string text = "\r";
  text += line;
  // What is left of a longer line before is blanked.
  if (length < shown_) text.append(shown_ - length, ' ');
  write_(text);
  shown_ = length;
}

void TerminalLine::Close() {
  if (shown_ == 0) return;
  // Built piece by piece: GCC 12 warns falsely on `"..." + text + "..."`.
  std::string text = "\r";
  text.append(shown_, ' ');
  text += '\r';
  write_(text);
  shown_ = 0;
}

}  // namespace dbfshort
