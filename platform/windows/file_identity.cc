// When two files are known to be one.

#include "platform/windows/file_identity.h"

namespace dbfshort::windows_layer {

bool SameFile(const EntryIdentity& one, const EntryIdentity& other) {
  return one.file.known() && other.file.known() && one == other;
}

}  // namespace dbfshort::windows_layer
