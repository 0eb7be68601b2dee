// Where a run of the Windows programs shows its progress.

#include "platform/windows/progress_rule.h"

namespace dbfshort::windows_layer {

ProgressShownIn WhereProgressIsShown(ProgressWanted wanted, bool has_error,
                                     bool error_is_console, bool may_show_box) {
  if (wanted == ProgressWanted::kNever) return ProgressShownIn::kNowhere;
  if (!has_error) {
    return may_show_box ? ProgressShownIn::kWindow : ProgressShownIn::kNowhere;
  }
  if (error_is_console || wanted == ProgressWanted::kAlways) {
    return ProgressShownIn::kLine;
  }
  return ProgressShownIn::kNowhere;
}

}  // namespace dbfshort::windows_layer
