#include "tests/support/one_by_one_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace dbfshort {
namespace {

struct Failure {
  std::string call;
  int occurrence;  // the nth call recorded as `call` fails
  bool lasting;    // every call recorded as `call` fails
};

struct FailedRun {
  RunOutcome outcome;
  bool reached;  // whether the run made the call that was to fail
};

FailedRun RunFailing(const FailureFixture& fixture, const Failure& failure,
                     const std::function<void(FileSystem&)>& run) {
  VirtualFileSystem fs;
  fixture.prepare(fs);
  if (failure.lasting) {
    fs.FailEvery(failure.call);
  } else {
    fs.FailOn(failure.call, failure.occurrence);
  }
  RunOutcome outcome = OutcomeOf(fs, run);
  const auto made =
      std::count(fs.calls().begin(), fs.calls().end(), failure.call);
  return {std::move(outcome), made >= failure.occurrence};
}

std::vector<Failure> FailuresOf(const FailureFixture& fixture) {
  std::vector<Failure> failures;
  const auto add = [&](const std::string& call, int occurrence) {
    failures.push_back({call, occurrence, /*lasting=*/false});
    // For good, a call fails where it is first made.
    if (occurrence == 1) failures.push_back({call, 1, /*lasting=*/true});
  };
  if (!fixture.failing_calls.empty()) {
    for (const std::string& call : fixture.failing_calls) add(call, 1);
    return failures;
  }
  VirtualFileSystem complete;
  fixture.prepare(complete);
  fixture.run(complete);
  const std::vector<std::string>& all = complete.calls();
  for (auto call = all.begin(); call != all.end(); ++call) {
    if (call->starts_with("Flush")) continue;
    add(*call, static_cast<int>(std::count(all.begin(), call + 1, *call)));
  }
  return failures;
}

}  // namespace

void ExpectEachFailureEndsAsOneByOne(const FailureFixture& fixture) {
  const auto one_by_one = [&fixture](FileSystem& fs) {
    // Each folder entered at its first copy, and let go at the next folder.
    std::string entered_path;
    std::unique_ptr<PlacementFolder> entered;
    for (const PlannedCopy& copy : fixture.plan(fs)) {
      const std::string folder(
          SplitFolderAndName(copy.target_path, fs.Style()).folder);
      if (!entered || folder != entered_path) {
        entered.reset();
        entered = fs.EnterFolder(folder);
        entered_path = folder;
      }
      ReplaceAndCopy(fs, *entered, copy.source, copy.target_path);
    }
  };
  for (const Failure& failure : FailuresOf(fixture)) {
    SCOPED_TRACE(fixture.what + ": " + failure.call + " #" +
                 std::to_string(failure.occurrence) +
                 (failure.lasting ? ", for good" : ", once"));
    const RunOutcome expected =
        RunFailing(fixture, failure, one_by_one).outcome;
    const FailedRun run = RunFailing(fixture, failure, fixture.run);
    EXPECT_EQ(run.outcome.error, expected.error);
    EXPECT_EQ(run.outcome.changes, expected.changes);
    EXPECT_EQ(run.outcome.existing, expected.existing);
    // Only a copy made ahead is made again, the one-table way.
    EXPECT_EQ(run.outcome.error.empty(),
              !run.reached || failure.call.starts_with("PrepareCopy "));
  }
}

}  // namespace dbfshort
