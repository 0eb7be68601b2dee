// What a temporary's name says of the run that made it, and which names a
// later run reads as its own host's: a table of names, each read back.

#include "platform/linux/temporary_names.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace dbfshort::linux_layer {
namespace {

constexpr char kPrefix[] =
    ".dbfshort-vm-fdf0e1cd23e74eda98d8aae45755208e-4026531836-";

struct NameCase {
  std::string name;
  std::optional<pid_t> pid;
};

TEST(TemporaryNamesTest, OnlyAnExactNameOfThisHostGivesItsPid) {
  const std::string own = kPrefix;
  const NameCase cases[] = {
      {own + "123-0.tmp", 123},
      {own + "2147483647-4294967295.tmp", 2147483647},
      {own + "123-0.tmp.x", std::nullopt},
      {own + "123-0.dbf", std::nullopt},
      {own + "0123-0.tmp", std::nullopt},
      {own + "0-0.tmp", std::nullopt},
      {own + "-0.tmp", std::nullopt},
      {own + "123-.tmp", std::nullopt},
      {own + "123-01.tmp", std::nullopt},
      {own + "12a-0.tmp", std::nullopt},
      {own + "2147483648-0.tmp", std::nullopt},
      {own + "123-4294967296.tmp", std::nullopt},
      // A host whose name begins as this one's does, with more after it.
      {own + "fdf0e1cd23e74eda98d8aae45755208e-4026531836-123-0.tmp",
       std::nullopt},
      {".dbfshort-vmx-fdf0e1cd23e74eda98d8aae45755208e-4026531836-123-0.tmp",
       std::nullopt},
      {".dbfshort-vm-00000000000000000000000000000000-4026531836-123-0.tmp",
       std::nullopt},
      {".dbfshort-vm-fdf0e1cd23e74eda98d8aae45755208e-4026531837-123-0.tmp",
       std::nullopt},
      // The names of the build before, of no host.
      {".dbfshort-123-0.tmp", std::nullopt},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(PidInTemporaryName(c.name, own), c.pid) << c.name;
  }
}

TEST(TemporaryNamesTest, AHostNameIsKeptToLettersAndDigitsAndShort) {
  const struct {
    std::string host;
    std::string shown;
  } cases[] = {
      {"vm", "vm"},       {"build-box.example.org", "build_box_example_org"},
      {"", "_"},          {"h\xc3\xa9llo", "h__llo"},
      {"../..", "_____"}, {std::string(40, 'a'), std::string(32, 'a')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostInTemporaryName(c.host), c.shown) << c.host;
  }
}

TEST(TemporaryNamesTest, ARunsNamesAreFreshShortAndEndInTmp) {
  TemporaryNames names;
  const std::string first = names.Next();
  const std::string second = names.Next();
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    EXPECT_TRUE(name.starts_with(".dbfshort-")) << name;
    EXPECT_TRUE(name.ends_with(".tmp")) << name;
    EXPECT_LE(name.size(), 122u) << name;
  }
}

}  // namespace
}  // namespace dbfshort::linux_layer
