// Where the Windows programs show a run's progress, tested natively: Wine
// shows the window, but not a console's line beside it.

#include <gtest/gtest.h>

#include "platform/windows/progress_rule.h"

namespace dbfshort::windows_layer {
namespace {

TEST(ProgressRuleTest, ALineOnAConsoleAWindowWhereABoxWouldBeNoneElsewhere) {
  using enum ProgressShownIn;
  constexpr auto kWhereSeen = ProgressWanted::kWhereSeen;
  constexpr auto kAlways = ProgressWanted::kAlways;
  constexpr auto kNever = ProgressWanted::kNever;
  const struct {
    ProgressWanted wanted;
    bool has_error;
    bool error_is_console;
    bool may_show_box;
    ProgressShownIn shown;
  } cases[] = {
      // dbfshort.com typed in cmd, or dbfshort.exe given the console's
      // standard error: the line there, and never a window beside it.
      {kWhereSeen, true, true, false, kLine},
      {kWhereSeen, true, true, true, kLine},
      // Standard error a file or a pipe (a script): nothing, unless asked.
      {kWhereSeen, true, false, true, kNowhere},
      {kAlways, true, false, false, kLine},
      // A double-click or a drop: the window, where a box would show.
      {kWhereSeen, false, false, true, kWindow},
      {kAlways, false, false, true, kWindow},
      // No standard error and no box (the console program with its handles
      // closed, a station without a display): nothing, even when asked.
      {kWhereSeen, false, false, false, kNowhere},
      {kAlways, false, false, false, kNowhere},
      // --no-progress wins everywhere.
      {kNever, true, true, true, kNowhere},
      {kNever, false, false, true, kNowhere},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WhereProgressIsShown(c.wanted, c.has_error, c.error_is_console,
                                   c.may_show_box),
              c.shown)
        << static_cast<int>(c.wanted) << " error " << c.has_error << " console "
        << c.error_is_console << " box " << c.may_show_box;
  }
}

}  // namespace
}  // namespace dbfshort::windows_layer
