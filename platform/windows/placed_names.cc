// The copies placed in a batch, their names flushed at its end.

#include "platform/windows/placed_names.h"

#include <cstddef>
#include <utility>

#include "platform/windows/error_text.h"
#include "platform/windows/wide_text.h"

namespace dbfshort::windows_layer {

void PlacedNames::Add(UniqueHandle file, const std::wstring& name,
                      std::string destination) {
  names_.insert(UpperCase(name));
  placed_.push_back({std::move(file), std::move(destination)});
}

bool PlacedNames::Holds(const std::wstring& name) const {
  return !names_.empty() && names_.count(UpperCase(name)) != 0;
}

void PlacedNames::FlushAll() {
  // Taken first: whatever fails, each is flushed once and let go.
  std::vector<Placed> placed;
  placed.swap(placed_);
  names_.clear();
  std::vector<DWORD> errors(placed.size());
  side_by_side_.Run(placed.size(), [&](std::size_t copy) {
    errors[copy] =
        FlushFileBuffers(placed[copy].file.get()) ? 0 : GetLastError();
  });
  for (std::size_t copy = 0; copy < placed.size(); ++copy) {
    if (errors[copy] != 0) {
      FailWithError("flush", placed[copy].destination, errors[copy]);
    }
  }
}

}  // namespace dbfshort::windows_layer
