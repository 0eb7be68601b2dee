#ifndef DBFSHORT_PLATFORM_WINDOWS_COPY_H_
#define DBFSHORT_PLATFORM_WINDOWS_COPY_H_

// A table's copy: the table opened for reading, its copy made under a
// temporary name in a work folder, flushed, and moved onto its short name.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/windows/entry_in.h"
#include "platform/windows/handles.h"
#include "platform/windows/work_folders.h"

namespace dbfshort::windows_layer {

// The most copies a batch holds open at once. Each holds its table and its
// copy open while it is made, and its copy from its move to the batch's end.
// Under Wine every file that every program of a prefix holds is a
// descriptor of the one Wine server, and an open past its limit fails:
// a batch of 256 took the server to about 780 descriptors, so 128 copies
// take about 500, room for a run under a hard limit of 600 and for several
// under the kernel's default of 4,096. Batches of 256 ran 5,000 tables as
// fast as batches of 4,096.
inline constexpr std::size_t kCopiesHeldAtOnce = 128;

// A table open for reading and, once made, its copy under a temporary name
// beside its destination, held open until it is moved into place. The copy
// carries what the system's own copy gives it: the data, the attributes
// (read-only among them) and the time of the last write.
class TableCopy : public PendingCopy {
 public:
  // Opens the table `source` (a UTF-8 path as given, and `table`, the entry
  // itself) to be copied into the open folder `work`, which stays open
  // while the copy lasts (its folder's scope holds it). Anything but a file on
  // a disk (a FIFO, a device, which Wine lists as files) fails here, before its
  // destination is touched. Throws FileSystemError reporting a copy to
  // `destination`, whose name in its folder is `destination_name`.
  TableCopy(std::string source, const EntryIn& table, const WorkFolder& work,
            std::string destination, std::wstring destination_name);
  ~TableCopy() override;
  TableCopy(const TableCopy&) = delete;
  TableCopy& operator=(const TableCopy&) = delete;

  const std::string& source() const { return source_; }
  const std::string& destination() const { return destination_; }
  // The name of its destination in its folder.
  const std::wstring& destination_name() const { return destination_name_; }
  // The attributes the copy takes from its table.
  DWORD attributes() const;
  bool made() const { return copy_.get() != INVALID_HANDLE_VALUE; }
  bool flushed() const { return flushed_; }
  std::uint64_t Size() const override { return size_; }

  // Makes the copy, reading through `buffer`. Returns 0 or the error, and
  // then no copy is left.
  DWORD Make(std::vector<char>& buffer);
  // Puts the copy's data on stable storage, and closes the table. Returns 0
  // or the error, and then no copy is left: it can be made again.
  DWORD Flush();
  // Flush in two halves, for copies flushed side by side: FlushData puts
  // the data on stable storage and touches nothing else, so that copies'
  // flushes may run on threads at once; NoteFlush then takes its result
  // (as Flush's) on the run's own thread.
  DWORD FlushData() const;
  DWORD NoteFlush(DWORD error);
  // Moves the copy to `destination`, replacing whatever file entry stands
  // there. Returns 0 or the error, and then the copy stays ready for
  // another try.
  DWORD PlaceAt(const EntryIn& destination);
  // Once placed, the copy's handle, through which its entry under its new
  // name is flushed (PlacedNames).
  UniqueHandle TakePlaced();

  // While the copy is listed in `waiting` (copies made and not yet flushed),
  // it takes itself off when it goes.
  void WaitIn(std::vector<TableCopy*>* waiting) { waiting_ = waiting; }

 private:
  // Opens the table, which must be a file on a disk, and gives its `size`;
  // or gives the error.
  DWORD OpenTable(std::uint64_t& size);
  DWORD MakeOnce(std::vector<char>& buffer);
  void Discard();

  std::string source_;
  std::string destination_;
  std::wstring destination_name_;
  EntryIn table_entry_;  // the table in its folder, which outlives the copy
  WorkFolder work_;
  UniqueHandle table_;
  FILE_BASIC_INFO table_information_{};
  std::uint64_t size_ = 0;
  bool read_before_ = false;
  UniqueHandle copy_;
  UniqueHandle placed_;  // the copy, once it has its name
  bool flushed_ = false;
  std::vector<TableCopy*>* waiting_ = nullptr;
};

}  // namespace dbfshort::windows_layer

#endif  // DBFSHORT_PLATFORM_WINDOWS_COPY_H_
