#ifndef DBFSHORT_PLATFORM_WINDOWS_PROGRESS_WINDOW_H_
#define DBFSHORT_PLATFORM_WINDOWS_PROGRESS_WINDOW_H_

// The shell's progress window, in which dbfshort.exe shows how far a run
// has come.

#include <shlobj.h>
#include <windows.h>

#include "platform/progress_view.h"

namespace dbfshort::windows_layer {

struct ComCalls;

// The shell's own progress window (IProgressDialog, as Explorer's copies
// show): the folder at work, the copies placed out of those planned and the
// bytes, and Cancel. Made at its first Show, on the progress thread, which
// alone uses it; the window itself runs on a thread of the shell's own, so
// it answers while the run works.
class ProgressWindow final : public ProgressView {
 public:
  ProgressWindow() = default;
  ~ProgressWindow() override { Close(); }
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  void Show(const ProgressFigures& figures) override;
  void Close() override;
  bool StopAsked() override;
  // No step waits for another program any longer.
  void Stopping() override;

 private:
  bool Open();

  const ComCalls* com_ = nullptr;
  bool com_started_ = false;
  bool failed_ = false;  // no window to be had: the run goes on without
  IProgressDialog* dialog_ = nullptr;
};

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_PROGRESS_WINDOW_H_
