// When the Windows programs may show a message box, tested natively: what
// Wine never shows (its window station always has a display).

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/windows/message_box_rule.h"

namespace dbfshort::windows_layer {
namespace {

TEST(MessageBoxRuleTest, OnlyTheWindowedProgramOnAVisibleStationShowsABox) {
  struct Case {
    bool console_program;
    std::optional<std::uint32_t> station_flags;  // nothing: not read
    std::optional<std::uint32_t> session;        // nothing: not read
    bool shows;
  };
  const Case cases[] = {
      // WinSta0 of a logged-on user.
      {false, kVisibleStation, 1u, true},
      {false, kVisibleStation | 0x8000'0000u, 2u, true},
      // A service's or a background task's station, or one whose flags
      // could not be read: no box that would wait unseen.
      {false, 0u, 1u, false},
      {false, 0xFFFF'FFFEu, 1u, false},
      {false, std::nullopt, 1u, false},
      // Session 0, where services run, even on a station that says it has
      // a display (an interactive service); or a session not read.
      {false, kVisibleStation, 0u, false},
      {false, kVisibleStation, std::nullopt, false},
      // The console program never shows one.
      {true, kVisibleStation, 1u, false},
      {true, 0u, 1u, false},
      {true, std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MayShowMessageBox(c.console_program, c.station_flags, c.session),
              c.shows)
        << "console " << c.console_program << ", flags "
        << (c.station_flags ? static_cast<long long>(*c.station_flags) : -1)
        << ", session "
        << (c.session ? static_cast<long long>(*c.session) : -1);
  }
}

}  // namespace
}  // namespace dbfshort::windows_layer
