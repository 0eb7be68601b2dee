// The copy's loop, tested natively with reads that come short before the
// end, as a redirector or a cloud file being fetched may give them and no
// local disk under Wine does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/windows/copy_to_end.h"

namespace dbfshort::windows_layer {
namespace {

constexpr std::uint32_t kReadError = 23;
constexpr std::uint32_t kWriteError = 112;

TEST(CopyToEndTest, CopiesUntilAReadGivesNothing) {
  struct Case {
    const char* what;
    // How many bytes each read gives at most; past the list, whole reads.
    std::vector<std::uint32_t> reads;
    // How many bytes each write takes at most; past the list, all.
    std::vector<std::uint32_t> writes;
    std::uint32_t failing_read;  // this read fails (0: none)
    std::uint32_t failing_write;
    std::uint32_t error;
    std::uint64_t bytes;
  };
  const std::string source(10000, 'x');
  const Case cases[] = {
      {"whole reads", {}, {}, 0, 0, 0, 10000},
      {"a short read before the end", {100}, {}, 0, 0, 0, 10000},
      {"short reads all the way",
       {1, 7, 300, 2, 5, 1000, 3},
       {},
       0,
       0,
       0,
       10000},
      {"short writes", {}, {10, 1, 4095}, 0, 0, 0, 10000},
      {"a read that fails", {100}, {}, 2, 0, kReadError, 100},
      {"a write that fails", {}, {}, 0, 2, kWriteError, 4096},
      {"a write that takes nothing", {}, {100, 0}, 0, 0, kErrorWriteFault, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t position = 0;
    std::size_t read_count = 0;
    std::size_t write_count = 0;
    std::string copy;
    char buffer[4096];
    const CopiedBytes copied = CopyToEnd(
        buffer, sizeof buffer,
        [&](char* data, std::uint32_t size, std::uint32_t& got) {
          ++read_count;
          if (read_count == c.failing_read) return kReadError;
          std::size_t most = size;
          if (read_count <= c.reads.size()) most = c.reads[read_count - 1];
          got = static_cast<std::uint32_t>(
              std::min(most, source.size() - position));
          std::copy_n(source.data() + position, got, data);
          position += got;
          return std::uint32_t{0};
        },
        [&](const char* data, std::uint32_t size, std::uint32_t& written) {
          ++write_count;
          if (write_count == c.failing_write) return kWriteError;
          std::size_t most = size;
          if (write_count <= c.writes.size()) most = c.writes[write_count - 1];
          written =
              static_cast<std::uint32_t>(std::min<std::size_t>(most, size));
          copy.append(data, written);
          return std::uint32_t{0};
        });
    EXPECT_EQ(copied.error, c.error);
    EXPECT_EQ(copied.bytes, c.bytes);
    EXPECT_EQ(copy.size(), c.bytes);
    if (c.error == 0) {
      EXPECT_EQ(copy, source);
    }
  }
}

// A copy is whole only with every byte of the table as it was opened, the
// table still of that size: a change of size is told apart from a copy
// that ended short, as the Linux build tells them.
TEST(WholeCopyCheckTest, EveryByteOfTheTableAsOpened) {
  struct Case {
    std::uint64_t opened, copied, after, copy;
    std::uint32_t error;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},
      {4096, 4096, 4096, 4096, 0},
      // Reads that ended early: a lost connection, a stale size.
      {4096, 1000, 4096, 1000, kCopyEndedShort},
      {4096, 0, 4096, 0, kCopyEndedShort},
      // The copy holds another length than was written into it: a file
      // system dropped writes.
      {4096, 4096, 4096, 4000, kCopyLostWrites},
      {4096, 1000, 4096, 900, kCopyEndedShort},
      // Another program made the table longer or shorter meanwhile; read
      // to its new end, the copy holds the grown table.
      {4096, 4160, 4160, 4160, kTableChangedSize},
      {4096, 2048, 2048, 2048, kTableChangedSize},
      {0, 10, 10, 10, kTableChangedSize},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WholeCopyCheck(c.opened, c.copied, c.after, c.copy), c.error)
        << c.opened << " " << c.copied << " " << c.after << " " << c.copy;
  }
  EXPECT_STREQ(OwnErrorText(kCopyEndedShort), "the table's copy ended short");
  EXPECT_STREQ(OwnErrorText(kTableChangedSize),
               "the table changed size while it was copied");
  EXPECT_EQ(OwnErrorText(kErrorHandleEof), nullptr);
}

}  // namespace
}  // namespace dbfshort::windows_layer
