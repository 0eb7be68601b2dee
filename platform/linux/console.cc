#include "platform/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_system.h"
#include "platform/progress_line.h"

namespace dbfshort {

void ReportError(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void WriteOutput(const std::string& text) {
  errno = 0;
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
  if (written != text.size() || std::fflush(stdout) != 0) {
    const int error = errno != 0 ? errno : EIO;
    throw FileSystemError("write", "standard output", std::strerror(error));
  }
}

void ShowOutput(const std::string& text) { WriteOutput(text); }

ShownOutput::ShownOutput() = default;

void ShownOutput::Add(const std::string& text) {
  pending_ += text;
  if (pending_.size() >= kWrittenAtOnce) {
    WriteOutput(pending_);
    pending_.clear();
  }
}

void ShownOutput::End() {
  WriteOutput(pending_);
  pending_.clear();
}

std::unique_ptr<ProgressView> MakeProgressView(ProgressWanted wanted) {
  if (wanted == ProgressWanted::kNever) return nullptr;
  if (wanted == ProgressWanted::kWhereSeen && isatty(STDERR_FILENO) == 0) {
    return nullptr;
  }
  return std::make_unique<TerminalLine>(
      [](const std::string& text) {
        // A line that cannot be shown is no failure of the run.
        for (std::size_t done = 0; done < text.size();) {
          const ssize_t written =
              write(STDERR_FILENO, text.data() + done, text.size() - done);
          if (written < 0 && errno == EINTR) continue;
          if (written <= 0) return;
          done += static_cast<std::size_t>(written);
        }
      },
      [] {
        winsize size{};
        if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return std::size_t{0};
        return std::size_t{size.ws_col};
      });
}

std::string PlatformHelp() { return ""; }

}  // namespace dbfshort
