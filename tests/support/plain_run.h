#ifndef DBFSHORT_TESTS_SUPPORT_PLAIN_RUN_H_
#define DBFSHORT_TESTS_SUPPORT_PLAIN_RUN_H_

// The run the program makes when started with no PATH, in the current
// directory, through its own planning and placing: for the tests that drive
// such a run in-process.

#include <string>
#include <vector>

#include "app/run_plan.h"
#include "placement/replace_and_copy.h"
#include "platform/file_system.h"

namespace dbfshort {

// The copies a plain run makes, in walk order. Touches nothing.
std::vector<PlannedCopy> PlanFolderRun(FileSystem& file_system);

// Makes every copy of a plain run, as the program does. Throws
// FileSystemError on the first failing operation; copies made before it stay.
void RunFolder(FileSystem& file_system);

// What -n prints for `plan`, as one text.
std::string ListingText(const RunPlan& plan, PathStyle style);

// What -n prints for a plain run: one "<long name> -> <short name>" line a
// copy, in walk order, control bytes escaped. Touches nothing.
std::string DryRunListing(FileSystem& file_system);

}  // namespace dbfshort

#endif  // DBFSHORT_TESTS_SUPPORT_PLAIN_RUN_H_
