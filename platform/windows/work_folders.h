#ifndef DBFSHORT_PLATFORM_WINDOWS_WORK_FOLDERS_H_
#define DBFSHORT_PLATFORM_WINDOWS_WORK_FOLDERS_H_

// The run's work folders, where its files in the making go: each made in a
// folder of the run on first need, named with the run's mark, given its
// temporary names, and removed once the run is done in that folder. What their
// names look like is plain C++ in work_folder_name.h.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/windows/handles.h"
#include "platform/windows/identity.h"

namespace dbfshort::windows_layer {

// The names a run gives its temporaries in one folder, numbered from 0 so
// that a long run's names stay short: in a work folder a bare number (one
// or two characters, as a work folder takes kTemporariesPerWorkFolder,
// three where the next could not be made);
// anywhere else `.dbf<mark>-<number>.tmp` (up to three digits for the first
// 46,656), which no run takes for a table. Either way no longer than the
// shortest table name (17 characters), so that a copy can be made wherever
// its table could be.
class TemporaryNames {
 public:
  explicit TemporaryNames(bool in_work_folder)
      : in_work_folder_(in_work_folder) {}

  // A fresh name.
  std::wstring Next();

  // The names given out so far, and how many.
  std::vector<std::wstring> Given() const;
  unsigned count() const { return next_; }

 private:
  std::wstring Name(unsigned number) const;

  bool in_work_folder_;
  unsigned next_ = 0;
};

// A folder where files in the making go: its open handle (not owned), the
// names given out in it, and the serial of its volume (VolumeOf), read once
// when the folder that holds it is opened.
struct WorkFolder {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::shared_ptr<TemporaryNames> names;
  DWORD volume = 0;
};

// How many temporaries a work folder takes before the next is made. Each
// work folder costs Wine two reads of the folder it is in (at its making,
// and to see it gone), and each name in it a read of the work folder: 128
// keeps both small for folders of up to some tens of thousands of tables.
inline constexpr unsigned kTemporariesPerWorkFolder = 128;

// The run's work folders inside one folder it places copies in.
class OwnWorkFolder {
 public:
  OwnWorkFolder() = default;
  OwnWorkFolder(const OwnWorkFolder&) = delete;
  OwnWorkFolder& operator=(const OwnWorkFolder&) = delete;
  // Removes the work folders, empty once every copy is placed or gone. A
  // file deleted while another program holds it keeps its name until that
  // program lets go (where the file system has no POSIX deletes), and so
  // may one the file system itself lets go of late, so a folder that is
  // not empty yet is tried again for as long as a held file is.
  ~OwnWorkFolder();

  // Where the files in the making for the open `folder` are made: in a
  // folder of the run's own inside it, `.dbf<mark>.tmp` (the mark five
  // letters and digits drawn once, when the run first needs one, from its
  // pid and the clock, so that a killed run's leftovers never block a later
  // run), made at the first call, so that they never crowd the folder
  // itself. There each new name would cost a search through all of it under
  // Wine (which looks for a name in every case), and an 8.3 name made
  // alongside on Windows. Where no such folder can be made, the folder
  // itself.
  //
  // It is made through the folder's handle and held open, and everything in
  // it is reached through its own handle. Once it has given out
  // kTemporariesPerWorkFolder names, the next is made beside it, with a mark
  // of its own drawn from the run's: under Wine each new name costs a read
  // of the whole work folder, which would grow with a batch's copies made
  // ahead, to the square of their number. Where the next cannot be made,
  // the run goes on in the last one made. Its handle is invalid where not
  // even the folder's own could be had, with the last error. `volume` is
  // the folder's (VolumeOf).
  WorkFolder In(HANDLE folder, DWORD volume);

 private:
  struct Made {
    UniqueHandle parent;  // the folder it is in
    UniqueHandle handle;
    unsigned turn = 0;
    EntryIdentity identity;
    bool own = false;  // made by this run, not the folder itself
    std::shared_ptr<TemporaryNames> names;
  };

  // Makes the next work folder in `folder`; whether it could.
  bool MakeNext(HANDLE folder);
  static void Remove(Made& work);
  static void DeleteTemporariesLeft(const Made& work);

  std::vector<Made> made_;  // oldest first
  DWORD volume_ = 0;
};

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_WORK_FOLDERS_H_
