#ifndef DBFSHORT_PLATFORM_WINDOWS_WORK_FOLDER_NAME_H_
#define DBFSHORT_PLATFORM_WINDOWS_WORK_FOLDER_NAME_H_

// The name of a run's work folder, `.dbf<mark>.tmp` with a mark of five
// letters and digits: plain C++, so that it is tested on any machine.

#include <cstddef>
#include <string>
#include <string_view>

namespace dbfshort::windows_layer {

// A run's mark is this many letters and digits.
inline constexpr std::size_t kRunMarkLength = 5;

// The name of the work folder of the run marked `mark`.
std::u16string WorkFolderName(std::u16string_view mark);

// Whether `name` is that of a work folder, this run's or another's (in any
// case of letters). A walk down leaves such folders out: another run may
// remove its own at any moment, and none ever holds a table.
bool IsWorkFolderName(std::u16string_view name);

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_WORK_FOLDER_NAME_H_
