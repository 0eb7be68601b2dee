#include "tests/support/open_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dbfshort::testing_support {

OpenGate::OpenGate(const std::filesystem::path& path,
                   std::function<void()> change)
    : change_(std::move(change)) {
  fd_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
  if (fd_ < 0) {
    why_not_ = std::string("fanotify_init: ") + std::strerror(errno);
    return;
  }
  if (fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD,
                    path.c_str()) != 0) {
    why_not_ = std::string("fanotify_mark: ") + std::strerror(errno);
    close(fd_);
    fd_ = -1;
    return;
  }
  server_ = std::thread([this] { Serve(); });
}

OpenGate::~OpenGate() {
  stopping_ = true;
  if (server_.joinable()) server_.join();
  // Closing the group lets any open still held go on.
  if (fd_ >= 0) close(fd_);
}

void OpenGate::Serve() {
  alignas(fanotify_event_metadata) char buffer[4096];
  while (!stopping_) {
    pollfd ready{fd_, POLLIN, 0};
    // Short rounds, so that the destructor never waits long.
    if (poll(&ready, 1, 50) <= 0) continue;
    const ssize_t length = read(fd_, buffer, sizeof buffer);
    if (length <= 0) continue;
    auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
    for (ssize_t left = length; FAN_EVENT_OK(event, left);
         event = FAN_EVENT_NEXT(event, left)) {
      // This process's own opens (the change may look) go on at once.
      if (event->pid != getpid() && !changed_) {
        change_();
        changed_ = true;
      }
      const fanotify_response allow{event->fd, FAN_ALLOW};
      if (write(fd_, &allow, sizeof allow) < 0) {
        // Nothing to do: the open then goes on when the group closes.
      }
      if (event->fd >= 0) close(event->fd);
    }
  }
}

}  // namespace dbfshort::testing_support
