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

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_COPY_TO_END_H_
