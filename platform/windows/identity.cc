// What makes an open file the one it is.

#include "platform/windows/identity.h"

#include <cstring>

namespace dbfshort::windows_layer {

FileId FileIdFrom(const FILE_ID_128& id) {
  FileId file;
  std::memcpy(&file.low, id.Identifier, sizeof file.low);
  std::memcpy(&file.high, id.Identifier + sizeof file.low, sizeof file.high);
  return file;
}

std::optional<EntryIdentity> IdentityOf(HANDLE handle) {
  FILE_ID_INFO id;
  // Before Windows 8 the class is refused; a file system without 128-bit
  // ids gives zeros.
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) &&
      FileIdFrom(id.FileId).known()) {
    return EntryIdentity{id.VolumeSerialNumber, FileIdFrom(id.FileId)};
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return std::nullopt;
  return EntryIdentity{information.dwVolumeSerialNumber,
                       {(std::uint64_t{information.nFileIndexHigh} << 32) |
                            information.nFileIndexLow,
                        0}};
}

DWORD VolumeOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information;
  return GetFileInformationByHandle(file, &information)
             ? information.dwVolumeSerialNumber
             : 0;
}

}  // namespace dbfshort::windows_layer
