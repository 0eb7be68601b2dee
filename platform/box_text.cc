#include "platform/box_text.h"

#include <string_view>
#include <vector>

namespace dbfshort {
namespace {

bool StartsCodePoint(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

bool BreaksAfter(char c) { return c == '\\' || c == '/' || c == ' '; }

// Breaks one line into pieces of at most `width` code points.
void Wrap(std::string_view line, std::size_t width,
          std::vector<std::string>& lines) {
  while (true) {
    std::size_t count = 0;
    std::size_t end = 0;         // byte just past `width` code points
    std::size_t last_break = 0;  // byte just past the last break that fits
    for (; end < line.size(); ++end) {
      if (StartsCodePoint(line[end])) {
        if (count == width) break;
        ++count;
      }
      if (BreaksAfter(line[end])) last_break = end + 1;
    }
    if (end == line.size()) {
      lines.emplace_back(line);
      return;
    }
    const std::size_t cut = last_break > 0 ? last_break : end;
    lines.emplace_back(line.substr(0, cut));
    line.remove_prefix(cut);
  }
}

}  // namespace

std::string BoxText(const std::string& text, std::size_t width,
                    std::size_t max_lines) {
  std::vector<std::string> lines;
  std::string_view rest = text;
  if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  while (true) {
    const std::size_t newline = rest.find('\n');
    Wrap(rest.substr(0, newline), width, lines);
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }
  std::string laid_out;
  for (std::size_t i = 0; i < lines.size() && i < max_lines; ++i) {
    if (i > 0) laid_out += '\n';
    laid_out += lines[i];
  }
  if (lines.size() > max_lines) {
    laid_out += "\n... and " + std::to_string(lines.size() - max_lines) +
                " more lines; run it from a console to see them all";
  }
  return laid_out;
}

}  // namespace dbfshort
