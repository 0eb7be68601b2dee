// When a report is shown in a message box.

#include "platform/windows/message_box_rule.h"

namespace dbfshort::windows_layer {

bool MayShowMessageBox(bool console_program,
                       std::optional<std::uint32_t> station_flags,
                       std::optional<std::uint32_t> session) {
  return !console_program && station_flags &&
         (*station_flags & kVisibleStation) != 0 && session && *session != 0;
}

}  // namespace dbfshort::windows_layer
