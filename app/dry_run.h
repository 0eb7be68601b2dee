#ifndef DBFSHORT_APP_DRY_RUN_H_
#define DBFSHORT_APP_DRY_RUN_H_

#include <functional>
#include <string>

#include "app/run_plan.h"
#include "platform/path_text.h"

namespace dbfshort {

// The line of one copy, as -n and -v print it: "<long> -> <short>" and a
// newline, each side after the folder's shown prefix, control bytes escaped.
std::string CopyLine(const FolderPaths& folder, const PlannedCopy& copy,
                     PathStyle style);

// Gives `line` the line of every copy of `plan`, in the order they are made,
// one at a time: the listing of a deep tree is far longer than its plan.
// Throws FileSystemError.
void PlanListing(const RunPlan& plan, PathStyle style,
                 const std::function<void(const std::string&)>& line);

}  // namespace dbfshort

#endif  // DBFSHORT_APP_DRY_RUN_H_
