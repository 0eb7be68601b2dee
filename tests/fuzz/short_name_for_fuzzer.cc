// libFuzzer target: any bytes, taken as a file name.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/fuzz/short_name_invariants.h"

// Hands each input to BrokenShortNameInvariant and aborts when a rule is broken, because libFuzzer
// records an input as a failure when the process crashes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // The bytes have no terminating zero and may hold zeros, so the length goes along.
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string broken = dbfshort::BrokenShortNameInvariant(name);
  if (!broken.empty()) {
    std::fprintf(stderr, "ShortNameFor: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
