#ifndef DBFSHORT_PLATFORM_WINDOWS_IDENTITY_H_
#define DBFSHORT_PLATFORM_WINDOWS_IDENTITY_H_

// What makes an open file the one it is, as the system gives it: its
// volume and its id there.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/windows/file_identity.h"

namespace dbfshort::windows_layer {

// The id a FILE_ID_128 holds.
FileId FileIdFrom(const FILE_ID_128& id);

// The identity of the open `handle`, from FILE_ID_INFO where the system
// gives it, else from its 64-bit index and 32-bit volume serial. One volume
// always gives the same kind. Nothing when the system says neither.
std::optional<EntryIdentity> IdentityOf(HANDLE handle);

// The serial of the volume that the open `file` is on; 0 when the system
// does not say, which Wine gives some volumes too.
DWORD VolumeOf(HANDLE file);

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_IDENTITY_H_
