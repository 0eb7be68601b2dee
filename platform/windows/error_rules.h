#ifndef DBFSHORT_PLATFORM_WINDOWS_ERROR_RULES_H_
#define DBFSHORT_PLATFORM_WINDOWS_ERROR_RULES_H_

// What the Windows layer makes of the errors its calls give: when nothing
// stands at a name, when a file system lacks a call and an older one serves,
// when a refused move is worth another try, and when another program holds
// a file (how long to wait for it is in waits.h). Plain C++, so that the rules
// are tested on any machine, for systems that Wine does not behave like.

#include <cstdint>

namespace dbfshort::windows_layer {

// The Win32 error codes the rules name (winerror.h), by value.
inline constexpr std::uint32_t kErrorInvalidFunction = 1;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidDrive = 15;
inline constexpr std::uint32_t kErrorNoMoreFiles = 18;
inline constexpr std::uint32_t kErrorNotReady = 21;
inline constexpr std::uint32_t kErrorWriteFault = 29;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorLockViolation = 33;
inline constexpr std::uint32_t kErrorHandleEof = 38;
inline constexpr std::uint32_t kErrorHandleDiskFull = 39;
inline constexpr std::uint32_t kErrorDiskFull = 112;
inline constexpr std::uint32_t kErrorNotSupported = 50;
inline constexpr std::uint32_t kErrorBadNetPath = 53;
inline constexpr std::uint32_t kErrorBadDevType = 66;
inline constexpr std::uint32_t kErrorBadNetName = 67;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorInvalidName = 123;
inline constexpr std::uint32_t kErrorBadPathname = 161;
inline constexpr std::uint32_t kErrorAlreadyExists = 183;
inline constexpr std::uint32_t kErrorDirectory = 267;
inline constexpr std::uint32_t kErrorFileSystemLimitation = 665;
inline constexpr std::uint32_t kErrorCantResolveFilename = 1921;

// Whether `error` says that the entry asked for is not there: no such
// file, or no folder on the way to it.
bool IsNotFound(std::uint32_t error);

// Whether `error`, from an open that follows links, says that the path
// leads nowhere: to nothing (a dangling link), or round a loop of links.
bool LeadsNowhere(std::uint32_t error);

// Whether `error`, from a look at a path a user typed, says that nothing
// stands there, whatever part of it is missing: the file, a folder on the
// way, the drive, the share or its server.
bool NamesNothing(std::uint32_t error);

// Whether a folder's read that failed with `error` has simply read every
// entry: a drive's root has no "." entry, so an empty one gives "not
// found" at once.
bool ListingEnded(std::uint32_t error);

// Whether a call refused with `error` was refused for what it is, not for
// the entry it was made on: the system or the file system does not take
// that call, or that class of information, so that another serves or there
// is nothing to do.
bool IsRefusedByClass(std::uint32_t error);

// Whether `error` says that the volume has no room left: a step that would
// take none (a delete in place) may still go where one that needs a block
// (a new folder entry) cannot.
bool IsDiskFull(std::uint32_t error);

// Whether a folder's flush that failed with `error` means that the file
// system does not flush folders (it keeps names in its own journal), so
// that there is nothing to report. `opened` says whether the folder's open
// for adding files succeeded and only the flush failed: older Samba servers
// refuse the flush of a folder so opened as access denied.
bool FolderFlushUnsupported(std::uint32_t error, bool opened);

// Whether a call of the extended forms (FileRenameInfoEx,
// FileDispositionInfoEx) that failed with `error` means that the system or
// the file system does not take that form, so that the older one serves:
// systems before Windows 10 do not know the class, and FAT, exFAT and many
// servers do not take its POSIX semantics.
bool ExtendedFormRefused(std::uint32_t error);

// Whether a delete of the extended form (FileDispositionInfoEx) refused
// with `error` is tried in the next older form: where the system or the
// file system does not take it, and where it is refused as access denied,
// which is how STATUS_CANNOT_DELETE comes back: the POSIX delete refuses a
// file with a mapped view, which the plain delete may still mark.
bool TriesOlderDeleteForm(std::uint32_t error);

// Whether a move with replace, refused with `error`, may have met a
// read-only file at its destination: Windows says access denied, and FAT
// says that the name exists.
bool RefusedByReadOnlyTarget(std::uint32_t error);

// Whether a move over a read-only file, refused with `error`, is tried again
// with the file's read-only bit cleared. The older rename never replaces a
// read-only file, so there every refusal may be the bit (a racing run may
// have put its read-only copy there meanwhile). The extended rename is told
// to ignore the bit, but Windows 10 1607 to 1803 take the class without
// that flag: there the bit is cleared once (`cleared_before` says whether it
// was).
bool ClearReadOnlyBeforeRetry(std::uint32_t error, bool extended_rename,
                              bool cleared_before);

// Whether `error` says that another program holds the file (an indexer, a
// virus scanner, a sync client): it may let go within seconds.
bool HeldByAnother(std::uint32_t error);

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_ERROR_RULES_H_
