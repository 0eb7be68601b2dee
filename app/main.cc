#include <exception>
#include <new>
#include <string>

#include "app/folder_run.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

}  // namespace

int main(int argc, char** /*argv*/) {
  if (argc > 1) {
    dbfshort::ReportError("dbfshort: takes no arguments");
    return kExitUsage;
  }
  try {
    const std::unique_ptr<dbfshort::FileSystem> file_system =
        dbfshort::MakeRealFileSystem();
    dbfshort::RunFolder(*file_system);
  } catch (const std::exception& error) {
    dbfshort::ReportError(std::string("dbfshort: ") + error.what());
    return kExitFailure;
  }
  return 0;
}
