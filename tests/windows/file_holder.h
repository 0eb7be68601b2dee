#ifndef DBFSHORT_TESTS_WINDOWS_FILE_HOLDER_H_
#define DBFSHORT_TESTS_WINDOWS_FILE_HOLDER_H_

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace dbfshort::testing_support {

// hold_file.exe (DBFSHORT_HOLD_FILE) under Wine, in the background: another
// program that holds a file open without sharing it, as an indexer or a virus
// scanner may. One still running at destruction is killed.
class FileHolder {
 public:
  // Whether the holder was built and named.
  static bool Available();

  // Holds `path` for `seconds`, sharing it with no one; with `mode`
  // "--empty", grabs `path` whenever it is an empty file, for the rest of
  // the time; with "--shared", holds it sharing everything; "--folder" and
  // "--folder-reading" hold a folder, sharing it with no one or for reading
  // alone.
  FileHolder(const std::filesystem::path& path, int seconds,
             const std::string& mode = "");
  ~FileHolder();
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

  // Waits at most `limit` for the holder to say `word` ("held", or
  // "watching" for an empty file); false when it ends or the time runs out
  // first. A holder that ended before its first word never started (Wine's
  // start failed), and is started again, twice at most.
  bool WaitUntilSaid(const std::string& word, std::chrono::milliseconds limit);
  // Waits at most `limit` for the holder to end, killing it then; gives
  // everything it said.
  std::string Finish(std::chrono::milliseconds limit);

 private:
  void Start();

  std::vector<std::string> command_;
  int starts_ = 0;
  pid_t pid_ = -1;
  int output_ = -1;
  std::string said_;
};

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_WINDOWS_FILE_HOLDER_H_
