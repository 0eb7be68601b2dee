#ifndef DBFSHORT_PLATFORM_WINDOWS_COPY_TO_END_H_
#define DBFSHORT_PLATFORM_WINDOWS_COPY_TO_END_H_

// How the bytes of a copy go across. A read that gives nothing is the only
// end of a file that ReadFile promises: a redirector, a filter or a cloud
// file still being fetched may read short before it. Plain C++, so that
// short reads, which no local disk under Wine gives, are tested natively.

#include <cstdint>

#include "platform/windows/error_rules.h"

namespace dbfshort::windows_layer {

struct CopiedBytes {
  std::uint32_t error = 0;  // 0, or the read's or the write's error
  std::uint64_t bytes = 0;  // written before the end or the error
};

// Reads into `buffer` (`size` bytes) until a read gives nothing, and writes
// out all that each read gave. `read(data, size, got)` and
// `write(data, size, written)` give 0 or an error; a write that takes
// nothing fails the copy as a write fault.
template <typename Read, typename Write>
CopiedBytes CopyToEnd(char* buffer, std::uint32_t size, Read read,
                      Write write) {
  CopiedBytes copied;
  for (;;) {
    std::uint32_t got = 0;
    copied.error = read(buffer, size, got);
    if (copied.error != 0 || got == 0) return copied;
    for (std::uint32_t done = 0; done < got;) {
      std::uint32_t written = 0;
      copied.error = write(buffer + done, got - done, written);
      if (copied.error == 0 && written == 0) copied.error = kErrorWriteFault;
      if (copied.error != 0) return copied;
      done += written;
      copied.bytes += written;
    }
  }
}

// The layer's own codes for a copy that is not whole, in the range Win32
// leaves to programs (bit 29), each with its report's words (OwnErrorText).
inline constexpr std::uint32_t kCopyEndedShort = 0x20000001;
inline constexpr std::uint32_t kTableChangedSize = 0x20000002;
inline constexpr std::uint32_t kNotARegularFile = 0x20000003;
inline constexpr std::uint32_t kCopyLostWrites = 0x20000004;

// Whether a copy is whole: it took `copied` bytes of a table that had
// `opened_size` when it was opened and `size_after` once it was read, and
// the copy holds `copy_size`. 0, or why not: a table of another size than
// at its opening changed meanwhile; else every byte of it must have been
// read, and the copy must hold all that was written to it (a file system
// that drops writes reports its failure late, at a flush or a close).
inline std::uint32_t WholeCopyCheck(std::uint64_t opened_size,
                                    std::uint64_t copied,
                                    std::uint64_t size_after,
                                    std::uint64_t copy_size) {
  if (size_after != opened_size) return kTableChangedSize;
  if (copied != opened_size) return kCopyEndedShort;
  if (copy_size != copied) return kCopyLostWrites;
  return 0;
}

// The report's words for one of the codes above; nullptr for any other.
inline const char* OwnErrorText(std::uint32_t error) {
  switch (error) {
    case kCopyEndedShort:
      return "the table's copy ended short";
    case kTableChangedSize:
      return "the table changed size while it was copied";
    case kNotARegularFile:
      return "Not a regular file";
    case kCopyLostWrites:
      return "the copy holds less than was written to it";
    default:
      return nullptr;
  }
}

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_COPY_TO_END_H_
