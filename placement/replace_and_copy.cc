#include "placement/replace_and_copy.h"

namespace dbfshort {

void ReplaceAndCopy(FileSystem& file_system, const std::string& name,
                    const std::string& target_path) {
  // The delete comes first even though the copy may overwrite: a read-only
  // file or a link at the target must give way to a fresh regular file.
  if (file_system.fileexists(target_path)) {
    file_system.deletefile(target_path, /*force=*/true);
  }
  file_system.copyfile(name, target_path, /*overwrite=*/true);
}

}  // namespace dbfshort
