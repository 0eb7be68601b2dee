#ifndef DBFSHORT_PLATFORM_WINDOWS_WORK_FOLDERS_H_
#define DBFSHORT_PLATFORM_WINDOWS_WORK_FOLDERS_H_

// The run's work folders, where its files in the making go, and the names
// given out in them: the run's mark, drawn once, and the temporary numbers.

#include <string>
#include <vector>

namespace dbfshort::windows_layer {

// A folder of the run's own inside `folder` (a system path ending in a
// separator) where its files in the making go: `.dbf<mark>.tmp`, the mark
// five letters and digits drawn when the run starts, from its pid and the
// clock, so that a killed run's leftovers never block a later run; the
// `turn`th one there (from 0) has a mark of its own, drawn from the same.
// Ends in a separator.
std::wstring WorkFolderIn(const std::wstring& folder, unsigned turn);

// A fresh name for a temporary in `folder` (a system path ending in a
// separator): in a work folder, a bare number (one to three characters for
// the first 46,656); anywhere else `.dbf<mark>-<number>.tmp`, which no run
// takes for a table. Either way no longer than the shortest table name (17
// characters), so that a copy can be made wherever its table could be.
std::wstring NextTemporaryName(const std::wstring& folder);

// How many names NextTemporaryName has given out in `folder` so far.
unsigned TemporariesGiven(const std::wstring& folder);

// The names NextTemporaryName has given out in `folder` so far.
std::vector<std::wstring> TemporaryNamesGiven(const std::wstring& folder);

// Forgets the numbers given out in `folder`, once its temporaries are gone.
void ForgetTemporaryNumbers(const std::wstring& folder);

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_WORK_FOLDERS_H_
