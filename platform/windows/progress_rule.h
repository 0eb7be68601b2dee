#ifndef DBFSHORT_PLATFORM_WINDOWS_PROGRESS_RULE_H_
#define DBFSHORT_PLATFORM_WINDOWS_PROGRESS_RULE_H_

// Where a run of the Windows programs shows its progress: plain C++, so
// that it is tested on any machine.

#include "platform/progress_view.h"

namespace dbfshort::windows_layer {

enum class ProgressShownIn { kNowhere, kLine, kWindow };

// On standard error as a line, where it is a console (or wherever it goes,
// with --progress); with no standard error at all, in the progress window
// where a failure would show in a box (`may_show_box`, which only the
// windowed program on a station with a display may), as the user sees
// nothing else; never with --no-progress.
ProgressShownIn WhereProgressIsShown(ProgressWanted wanted, bool has_error,
                                     bool error_is_console, bool may_show_box);

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_PROGRESS_RULE_H_
