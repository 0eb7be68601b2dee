#ifndef DBFSHORT_PLATFORM_WINDOWS_MESSAGE_BOX_RULE_H_
#define DBFSHORT_PLATFORM_WINDOWS_MESSAGE_BOX_RULE_H_

// When a report or an answer that has no standard handle to go to is shown
// in a message box: plain C++, so that it is tested on any machine.

#include <cstdint>
#include <optional>

namespace dbfshort::windows_layer {

// The window station flag of one that has a display (WSF_VISIBLE).
inline constexpr std::uint32_t kVisibleStation = 0x0001;

// Only the windowed program (dbfshort.exe) shows a box: the console one
// (dbfshort.com) has a console. And only on a window station with a
// display: Task Scheduler's runs "whether the user is logged on or not",
// services and `psexec -s` run on one without, where a box nobody can see
// would keep the run waiting for ever. `station_flags` are the UOI_FLAGS of
// the process's window station, nothing when they could not be read: then
// the exit status alone tells. Nor in session 0, where services run
// (`session`, from ProcessIdToSessionId; nothing when not read): no user
// sees a box there, whatever the station's flags say.
bool MayShowMessageBox(bool console_program,
                       std::optional<std::uint32_t> station_flags,
                       std::optional<std::uint32_t> session);

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_MESSAGE_BOX_RULE_H_
