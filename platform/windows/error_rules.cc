// What the Windows layer makes of the errors its calls give.

#include "platform/windows/error_rules.h"

namespace dbfshort::windows_layer {

bool IsNotFound(std::uint32_t error) {
  return error == kErrorFileNotFound || error == kErrorPathNotFound;
}

bool LeadsNowhere(std::uint32_t error) {
  return IsNotFound(error) || error == kErrorCantResolveFilename;
}

bool NamesNothing(std::uint32_t error) {
  switch (error) {
    case kErrorInvalidName:
    case kErrorBadPathname:
    case kErrorInvalidDrive:
    case kErrorNotReady:
    case kErrorBadNetPath:
    case kErrorBadNetName:
    case kErrorBadDevType:  // Wine's answer for a share it cannot find
    case kErrorDirectory:
      return true;
    default:
      return IsNotFound(error);
  }
}

bool ListingEnded(std::uint32_t error) {
  return error == kErrorNoMoreFiles || error == kErrorFileNotFound;
}

bool IsDiskFull(std::uint32_t error) {
  return error == kErrorDiskFull || error == kErrorHandleDiskFull;
}

bool IsRefusedByClass(std::uint32_t error) {
  return error == kErrorInvalidFunction || error == kErrorNotSupported ||
         error == kErrorInvalidParameter;
}

bool FolderFlushUnsupported(std::uint32_t error, bool opened) {
  // Refused at the open, the folder may not be ours to write.
  return IsRefusedByClass(error) || (error == kErrorAccessDenied && opened);
}

bool ExtendedFormRefused(std::uint32_t error) {
  return IsRefusedByClass(error) || error == kErrorFileSystemLimitation;
}

bool TriesOlderDeleteForm(std::uint32_t error) {
  return ExtendedFormRefused(error) || error == kErrorAccessDenied;
}

bool RefusedByReadOnlyTarget(std::uint32_t error) {
  return error == kErrorAccessDenied || error == kErrorAlreadyExists;
}

bool ClearReadOnlyBeforeRetry(std::uint32_t error, bool extended_rename,
                              bool cleared_before) {
  return RefusedByReadOnlyTarget(error) &&
         (!extended_rename || !cleared_before);
}

bool HeldByAnother(std::uint32_t error) {
  return error == kErrorSharingViolation || error == kErrorLockViolation;
}

}  // namespace dbfshort::windows_layer
