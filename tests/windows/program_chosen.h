#ifndef DBFSHORT_TESTS_WINDOWS_PROGRAM_CHOSEN_H_
#define DBFSHORT_TESTS_WINDOWS_PROGRAM_CHOSEN_H_

#include <cstdlib>
#include <filesystem>
#include <string>

namespace dbfshort::testing_support {

// Runs of the program started while this lives go to `program`.
class ProgramChosen {
 public:
  explicit ProgramChosen(const std::filesystem::path& program)
      : before_(std::getenv("DBFSHORT_BINARY")) {
    setenv("DBFSHORT_BINARY", program.c_str(), 1);
  }
  ~ProgramChosen() { setenv("DBFSHORT_BINARY", before_.c_str(), 1); }
  ProgramChosen(const ProgramChosen&) = delete;
  ProgramChosen& operator=(const ProgramChosen&) = delete;

 private:
  std::string before_;
};

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_WINDOWS_PROGRAM_CHOSEN_H_
