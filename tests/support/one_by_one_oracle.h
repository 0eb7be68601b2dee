#ifndef DBFSHORT_TESTS_SUPPORT_ONE_BY_ONE_ORACLE_H_
#define DBFSHORT_TESTS_SUPPORT_ONE_BY_ONE_ORACLE_H_

// However a run batches its copies, a failure must leave what placing one
// table after another with ReplaceAndCopy would have left: one check for
// every entry point that places copies.

#include <functional>
#include <string>
#include <vector>

#include "placement/replace_and_copy.h"
#include "platform/file_system.h"
#include "tests/support/virtual_file_system.h"

namespace dbfshort {

// A folder set up for a run, and the run to fail there call by call.
struct FailureFixture {
  std::string what;  // names the fixture in a failure's trace
  // Fills the recording file system (working folder /data) before each run.
  std::function<void(VirtualFileSystem&)> prepare;
  // The copies the run places, in order, planned the way it plans them, so
  // that a failure while planning ends the one-by-one run as well.
  std::function<std::vector<PlannedCopy>(FileSystem&)> plan;
  // The entry point under test: plans and places those copies its own way.
  std::function<void(FileSystem&)> run;
  // The calls to fail. Left empty: every call a complete run makes but the
  // flushes, which have no counterpart one table after another.
  std::vector<std::string> failing_calls;
};

// Fails each call of `fixture` in turn, once and then for good, and expects
// the run to end as placing its plan one table after another would: the
// same error, the same calls but the looks in the same order, the same
// files standing. Only a copy made ahead may fail without ending the run,
// since the one-table way makes it again in its turn.
void ExpectEachFailureEndsAsOneByOne(const FailureFixture& fixture);

}  // namespace dbfshort

#endif  // DBFSHORT_TESTS_SUPPORT_ONE_BY_ONE_ORACLE_H_
