#ifndef DBFSHORT_PLATFORM_PROGRESS_LINE_H_
#define DBFSHORT_PLATFORM_PROGRESS_LINE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/progress_view.h"

namespace dbfshort {

// A count of bytes as people read it: "512 B", "1.5 KiB", "12.0 MiB".
std::string ByteCountText(std::uint64_t bytes);

// The counts of `figures`: "12 of 40 copies, 1.5 MiB", or before the plan
// is made "reading the folders".
std::string ProgressCountText(const ProgressFigures& figures);

// `figures` on one line of fewer than `columns` characters, so that a
// terminal of that width never wraps it: "dbfshort: 12 of 40 copies,
// 1.5 MiB, /data/north". The folder is shown through Printable and loses its
// start ("...a/north") when the line would be too long. A width of 0 is
// taken as 80.
std::string ProgressLine(const ProgressFigures& figures, std::size_t columns);

// The line on a terminal, rewritten in place: each Show returns to the
// line's start and writes over what was there, and Close blanks it, leaving
// the cursor where the line began. `write` puts text on the terminal as it
// stands; `columns` says how wide the terminal is now (0 if unknown).
class TerminalLine final : public ProgressView {
 public:
  TerminalLine(std::function<void(const std::string&)> write,
               std::function<std::size_t()> columns);
  void Show(const ProgressFigures& figures) override;
  void Close() override;
  void MakeRoomForOutput() override { Close(); }

 private:
  std::function<void(const std::string&)> write_;
  std::function<std::size_t()> columns_;
  std::size_t shown_ = 0;  // characters of the line on the terminal
};

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_PROGRESS_LINE_H_
