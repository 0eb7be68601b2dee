// The thread that reads tables ahead of their copies: what it is asked to
// read comes into memory, and it lets go of a descriptor before that one
// closes, however the asks, forgets, closes and its own end interleave.

#include "platform/linux/read_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/fd.h"
#include "tests/support/program_runner.h"

namespace dbfshort::linux_layer {
namespace {

using testing_support::TemporaryFolder;
using testing_support::WriteFile;

constexpr std::size_t kSize = 4 << 20;

std::string TableName(int number) {
  return std::string("t") + static_cast<char>('0' + number) + ".dbf";
}

// How many of the file's pages are in memory.
std::size_t PagesInMemory(int fd, std::size_t size) {
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) return 0;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((size + page - 1) / page);
  std::size_t in_memory = 0;
  if (mincore(mapped, size, resident.data()) == 0) {
    for (const unsigned char flags : resident) in_memory += flags & 1;
  }
  munmap(mapped, size);
  return in_memory;
}

TEST(ReadAheadTest, WhatIsAskedComesIntoMemory) {
  const TemporaryFolder folder;
  WriteFile(folder / "table.dbf", std::string(kSize, 'x'));
  const UniqueFd table(open((folder / "table.dbf").c_str(), O_RDONLY));
  ASSERT_TRUE(table);
  // Out of memory first, where the file system lets its pages go.
  ASSERT_EQ(fdatasync(table.get()), 0);
  posix_fadvise(table.get(), 0, 0, POSIX_FADV_DONTNEED);
  const std::size_t pages = kSize / sysconf(_SC_PAGESIZE);
  if (PagesInMemory(table.get(), kSize) > pages / 2) {
    GTEST_SKIP() << "this file system keeps its files in memory";
  }
  ReadAhead read_ahead;
  read_ahead.Ask(table.get(), kSize);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (PagesInMemory(table.get(), kSize) < pages &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(PagesInMemory(table.get(), kSize), pages);
  read_ahead.Forget(table.get());
}

// Descriptors asked of, forgotten and closed at once, their numbers taken
// again by the next ones opened, and the reader ended with asks waiting:
// under the sanitizers a use of a closed descriptor's memory, a lost join or
// a wait that never ends shows here, and the asks beyond the bound return
// at once.
TEST(ReadAheadTest, ForgottenDescriptorsMayCloseAtOnce) {
  const TemporaryFolder folder;
  for (int i = 0; i < 8; ++i) {
    WriteFile(folder / TableName(i),
              std::string(64 << 10, static_cast<char>('a' + i)));
  }
  for (int round = 0; round < 50; ++round) {
    ReadAhead read_ahead;
    std::vector<UniqueFd> open_tables;
    for (int i = 0; i < 200; ++i) {
      UniqueFd table(
          open((folder / TableName(i % 8)).c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(table);
      read_ahead.Ask(table.get(), 64 << 10);
      if (i % 3 == 0) {
        // Held while others come and go: forgotten only at the round's end.
        open_tables.push_back(std::move(table));
        continue;
      }
      read_ahead.Forget(table.get());
    }
    // A copy whose table was closed already forgets no descriptor.
    read_ahead.Forget(-1);
    if (round % 2 == 0) {
      for (const UniqueFd& table : open_tables) read_ahead.Forget(table.get());
      open_tables.clear();
    }
    // Otherwise the reader ends first, with asks of open ones waiting.
  }
}

}  // namespace
}  // namespace dbfshort::linux_layer
