#ifndef DBFSHORT_PLATFORM_CONSOLE_H_
#define DBFSHORT_PLATFORM_CONSOLE_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/box_text.h"
#include "platform/progress_view.h"

namespace dbfshort {

// Shows a one-line error report to the user: on standard error, or where the
// process has none, in whatever the platform offers instead.
void ReportError(const std::string& line);

// Writes `text` to standard output as it stands (where a windowed program
// has none, to the console it was started from, if any). Throws
// FileSystemError when the output cannot take it, so that a full disk is not
// reported as success.
void WriteOutput(const std::string& text);

// Shows a whole answer (help, the version, a dry run's listing): written as
// WriteOutput writes, or where a windowed program has no console to write
// to at all, in a window, so that it is never lost.
void ShowOutput(const std::string& text);

// Shows an answer made a piece at a time (a dry run's listing) as
// ShowOutput shows a whole one. Where the answer goes to a stream, each
// piece is written soon after it is added, so that the answer is never held
// whole; for a window only what the window shows is kept, and shown at End.
// Add and End throw FileSystemError as WriteOutput does.
class ShownOutput {
 public:
  ShownOutput();
  void Add(const std::string& text);
  void End();

 private:
  // Pieces are written once they add up to this many bytes.
  static constexpr std::size_t kWrittenAtOnce = 64 * 1024;

  std::string pending_;           // pieces not written yet
  std::optional<BoxLayout> box_;  // where the answer is shown in a window
};

// Where a run shows its progress, as `wanted` and what the user can see
// allow: standard error's terminal, a window; none (null) otherwise.
std::unique_ptr<ProgressView> MakeProgressView(ProgressWanted wanted);

// What --help adds about starting the program on this platform: nothing
// where there is one way, else a paragraph after a blank line.
std::string PlatformHelp();

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_CONSOLE_H_
