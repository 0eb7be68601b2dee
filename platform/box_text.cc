#include "platform/box_text.h"

#include <string_view>

namespace dbfshort {
namespace {

bool StartsCodePoint(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

bool BreaksAfter(char c) { return c == '\\' || c == '/' || c == ' '; }

}  // namespace

void BoxLayout::Keep(std::string_view piece) {
  if (shown_.size() < max_lines_) {
    shown_.emplace_back(piece);
  } else {
    ++left_out_;
  }
}

void BoxLayout::Wrap(std::string_view line) {
  while (true) {
    std::size_t count = 0;
    std::size_t end = 0;         // byte just past `width_` code points
    std::size_t last_break = 0;  // byte just past the last break that fits
    for (; end < line.size(); ++end) {
      if (StartsCodePoint(line[end])) {
        if (count == width_) break;
        ++count;
      }
      if (BreaksAfter(line[end])) last_break = end + 1;
    }
    if (end == line.size()) {
      Keep(line);
      return;
    }
    const std::size_t cut = last_break > 0 ? last_break : end;
    Keep(line.substr(0, cut));
    line.remove_prefix(cut);
  }
}

void BoxLayout::Add(std::string_view text) {
  if (text.empty()) return;
  if (text.back() == '\n') text.remove_suffix(1);
  while (true) {
    const std::size_t newline = text.find('\n');
    Wrap(text.substr(0, newline));
    if (newline == std::string_view::npos) return;
    text.remove_prefix(newline + 1);
  }
}

std::string BoxLayout::Text() const {
  std::string laid_out;
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    if (i > 0) laid_out += '\n';
    laid_out += shown_[i];
  }
  if (left_out_ > 0) {
    laid_out += "\n... and " + std::to_string(left_out_) +
                " more lines; run it from a console to see them all";
  }
  return laid_out;
}

std::string BoxText(const std::string& text, std::size_t width,
                    std::size_t max_lines) {
  BoxLayout layout(width, max_lines);
  layout.Add(text);
  return layout.Text();
}

}  // namespace dbfshort
