#ifndef DBFSHORT_PLATFORM_BOX_TEXT_H_
#define DBFSHORT_PLATFORM_BOX_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dbfshort {

// Text laid out for a message box, which wraps only at spaces and grows
// past the screen: each line longer than `width` characters is broken after
// its last path separator or space that fits (else at `width`), and past
// `max_lines` lines the rest is counted, not shown. Counts UTF-8 code
// points; never splits one. The text may come a piece at a time (a dry
// run's listing, line by line): only the lines shown are kept, so what it
// holds stays bounded however long the text grows.
class BoxLayout {
 public:
  explicit BoxLayout(std::size_t width = 72, std::size_t max_lines = 40)
      : width_(width), max_lines_(max_lines) {}

  // Adds `text`, which ends where a line ends (the newline that ends it may
  // be left out).
  void Add(std::string_view text);

  // The text laid out so far.
  std::string Text() const;

 private:
  // Breaks one line into pieces of at most `width_` code points.
  void Wrap(std::string_view line);
  // Keeps a piece where the box shows it, else counts it.
  void Keep(std::string_view piece);

  std::size_t width_;
  std::size_t max_lines_;
  std::vector<std::string> shown_;
  std::size_t left_out_ = 0;
};

// `text` laid out as BoxLayout lays it out.
std::string BoxText(const std::string& text, std::size_t width = 72,
                    std::size_t max_lines = 40);

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_BOX_TEXT_H_
