#ifndef DBFSHORT_PLATFORM_WINDOWS_ENTRY_H_
#define DBFSHORT_PLATFORM_WINDOWS_ENTRY_H_

// Folder entries replaced and removed as themselves. Under Wine a Linux link
// looks like the file it leads to, and every call made through a handle acts
// on that file; only a move onto the link's name replaces the link itself,
// as it does on Windows. So an entry is only ever replaced by a move of a
// file of our own over it, never deleted by its name.

#include <windows.h>

#include <string>

#include "platform/windows/entry_in.h"
#include "platform/windows/handles.h"
#include "platform/windows/work_folders.h"

namespace dbfshort::windows_layer {

// Moves the open file `file` (opened with DELETE access) to `destination`. With
// `replace`, whatever file entry stands there goes in the same step: a link
// itself, a read-only file too, never a directory. Retries briefly while
// another program (a racing run) has the entry open. A read-only bit is cleared
// only where the system has no way to replace without, and only on a file that
// is neither a link nor has other names, and put back when the move still
// fails. `volume` is the serial of the volume both are on (the work
// folder's, WorkFolder), by which the form of rename it takes is learned.
// Returns 0 or the error.
DWORD MoveOver(HANDLE file, const EntryIn& destination, bool replace,
               DWORD volume);

// A new file in the open `folder` under a temporary name of its own (in a
// work folder a bare number, elsewhere ending in ".tmp", so that no run
// takes it for a table): opened for writing and deletion, shared with no
// one, with `attributes` and NtCreateFile's `options`. An invalid handle on
// failure, with the thread's last error.
UniqueHandle CreateTemporaryFile(const WorkFolder& folder, DWORD attributes,
                                 ULONG options);

// Deletes our own file `file`, read-only or not; true when it is gone.
bool DeleteOwnFile(HANDLE file);

// Deletes the file `entry` itself, one of the run's own temporaries, if it
// is still there.
void DeleteOwnEntry(const EntryIn& entry);

// Removes `entry` itself, a file or a link to one (its `attributes` as its
// folder's listing, or a look at it, showed them): opened as itself, it is
// moved into `work` (the run's work folder, or the entry's own folder) under a
// temporary name and deleted there, so that the name holds the entry or nothing
// at every instant, and a crash leaves the entry whole as a temporary. Where
// the handle turns out to be what a link leads to (a Linux link under Wine), an
// empty file of ours is moved over the entry instead. A link to a folder goes
// with the system's own call for that. Waits a while for another program that
// holds the entry. An entry already gone counts as removed. Returns 0, the
// system's error, kUnremovableLink, or kReachedThroughAlias where the name
// is another file's 8.3 alias.
DWORD RemoveEntry(const EntryIn& entry, DWORD attributes,
                  const WorkFolder& work);

// A link to a folder that the system does not say is one (Wine shows a Linux
// link so): the system's calls would act on the folder it leads to.
inline constexpr DWORD kUnremovableLink = 0xFFFFFFFE;

// A name that reached another file through that file's 8.3 alias: a
// delete by it would remove that file.
inline constexpr DWORD kReachedThroughAlias = 0xFFFFFFFD;

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_ENTRY_H_
