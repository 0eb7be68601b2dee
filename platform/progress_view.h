#ifndef DBFSHORT_PLATFORM_PROGRESS_VIEW_H_
#define DBFSHORT_PLATFORM_PROGRESS_VIEW_H_

#include <cstdint>
#include <string>

namespace dbfshort {

// How far a run has come, as the user sees it.
struct ProgressFigures {
  // False while the run still reads its folders: nothing is planned yet.
  bool planned = false;
  std::uint64_t copies_placed = 0;
  std::uint64_t copies_planned = 0;
  std::uint64_t bytes_placed = 0;
  // The folder whose copies are being placed, as a report names it.
  std::string folder;

  bool operator==(const ProgressFigures&) const = default;
};

// Whether a run shows its progress: --progress, --no-progress, or where the
// user can see it (standard error a terminal, a windowed program's desktop).
enum class ProgressWanted { kWhereSeen, kAlways, kNever };

// Where a long run shows that it is at work: a line on a terminal, a
// window. Show, Close and StopAsked come from one thread, the progress
// thread; MakeRoomForOutput from the run's own, never at the same time.
class ProgressView {
 public:
  virtual ~ProgressView() = default;
  // Shows `figures` in place of what was shown before.
  virtual void Show(const ProgressFigures& figures) = 0;
  // Takes away what was shown, so that the run ends as if none had been.
  virtual void Close() = 0;
  // Whether the user asked the run to stop (a window's Cancel).
  virtual bool StopAsked() { return false; }
  // Once the run knows that the user asked it to stop: from then on the
  // platform may cut short what would keep the run from stopping.
  virtual void Stopping() {}
  // Before the run writes a line where the view is shown (-v on the same
  // terminal): the view takes itself away until its next Show.
  virtual void MakeRoomForOutput() {}
};

}  // namespace dbfshort

#endif  // DBFSHORT_PLATFORM_PROGRESS_VIEW_H_
