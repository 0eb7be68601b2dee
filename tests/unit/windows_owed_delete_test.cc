// The order of the Windows layer's owed delete and the copy's move, tested
// natively: Wine never refuses a move over an entry that a delete alone
// removes.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/windows/owed_delete.h"

namespace dbfshort::windows_layer {
namespace {

constexpr std::uint32_t kRefused = 5;

// Runs steps on an owed delete, logging each delete and move.
class Steps {
 public:
  // Deletes of `failing` throw, as a failed delete does.
  explicit Steps(std::string failing = "") : failing_(std::move(failing)) {}

  void Owe(const std::string& path, bool move_may_replace = true) {
    standing_.insert(path);
    owed_.Owe(EntryToDelete{path, Wide(path), 0, nullptr}, move_may_replace);
  }

  // Moves onto `path`, each try giving the next of `errors`. A move onto an
  // entry owed a delete and not deleted yet replaces it.
  std::uint32_t MoveOnto(const std::string& path,
                         std::vector<std::uint32_t> errors) {
    std::size_t next = 0;
    return owed_.MoveOnto(Wide(path), [&] {
      const bool replacing = standing_.erase(path) != 0;
      log_.push_back("move " + path + (replacing ? " replacing" : ""));
      const std::uint32_t error = next < errors.size() ? errors[next++] : 0;
      if (error != 0 && replacing) standing_.insert(path);
      return error;
    });
  }

  OwedDelete& owed() { return owed_; }
  const std::vector<std::string>& log() const { return log_; }

 private:
  static std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
  }

  std::string failing_;
  std::vector<std::string> log_;
  std::set<std::string> standing_;  // entries owed a delete, still there
  OwedDelete owed_{[this](const EntryToDelete& entry) {
    log_.push_back("delete " + entry.path);
    standing_.erase(entry.path);
    if (entry.path == failing_) throw std::runtime_error("delete failed");
  }};
};

TEST(OwedDeleteTest, TheMoveTakesOverItsOwnDeleteAndAnyOtherGoesFirst) {
  struct Case {
    const char* what;
    std::string failing;  // the delete that fails
    std::function<void(Steps&)> steps;
    std::vector<std::string> log;
    bool throws;
  };
  const Case cases[] = {
      {"nothing owed",
       "",
       [](Steps& s) { EXPECT_EQ(s.MoveOnto("a", {}), 0u); },
       {"move a"},
       false},
      {"the move replaces the entry, which no later step deletes",
       "",
       [](Steps& s) {
         s.Owe("a");
         EXPECT_EQ(s.MoveOnto("a", {}), 0u);
         s.owed().Settle();
       },
       {"move a replacing"},
       false},
      {"an entry that does not give way is deleted alone",
       "",
       [](Steps& s) {
         s.Owe("a");
         EXPECT_EQ(s.MoveOnto("a", {kRefused}), 0u);
       },
       {"move a replacing", "delete a", "move a"},
       false},
      {"a move refused again gives its error",
       "",
       [](Steps& s) {
         s.Owe("a");
         EXPECT_EQ(s.MoveOnto("a", {kRefused, kRefused}), kRefused);
       },
       {"move a replacing", "delete a", "move a"},
       false},
      {"the delete alone fails as the delete: no move after it",
       "a",
       [](Steps& s) {
         s.Owe("a");
         s.MoveOnto("a", {kRefused});
       },
       {"move a replacing", "delete a"},
       true},
      {"a delete owed elsewhere goes before the move",
       "",
       [](Steps& s) {
         s.Owe("b");
         EXPECT_EQ(s.MoveOnto("a", {}), 0u);
       },
       {"delete b", "move a"},
       false},
      {"and its failure ends the step before the move",
       "b",
       [](Steps& s) {
         s.Owe("b");
         s.MoveOnto("a", {});
       },
       {"delete b"},
       true},
      {"an entry no move may replace goes at once",
       "",
       [](Steps& s) {
         s.Owe("a", /*move_may_replace=*/false);
         EXPECT_EQ(s.MoveOnto("a", {}), 0u);
       },
       {"delete a", "move a"},
       false},
      {"a second delete pays the first",
       "",
       [](Steps& s) {
         s.Owe("a");
         s.Owe("b");
         s.owed().Settle();
         s.owed().Settle();
       },
       {"delete a", "delete b"},
       false},
      {"a failed delete is reported once",
       "a",
       [](Steps& s) {
         s.Owe("a");
         EXPECT_THROW(s.owed().Settle(), std::runtime_error);
         s.owed().Settle();
       },
       {"delete a"},
       false},
  };
  for (const Case& c : cases) {
    Steps steps(c.failing);
    bool threw = false;
    try {
      c.steps(steps);
    } catch (const std::runtime_error&) {
      threw = true;
    }
    EXPECT_EQ(threw, c.throws) << c.what;
    EXPECT_EQ(steps.log(), c.log) << c.what;
  }
}

}  // namespace
}  // namespace dbfshort::windows_layer
