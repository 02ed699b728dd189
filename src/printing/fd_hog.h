#pragma once
// For tests: takes every file descriptor that the process may still open, so
// that pipes, sockets and tool starts fail with EMFILE as they do when the
// program runs out of files. Gives them back when it goes.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace tamvo::printing::testing {

class FdHog {
 public:
  FdHog() {
    // A lower soft limit keeps the number of descriptors to take small.
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 512);
    setrlimit(RLIMIT_NOFILE, &low);
    for (;;) {
      int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      fds_.push_back(fd);
    }
  }
  ~FdHog() {
    for (int fd : fds_) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  FdHog(const FdHog&) = delete;
  FdHog& operator=(const FdHog&) = delete;

 private:
  rlimit saved_{};
  std::vector<int> fds_;
};

}  // namespace tamvo::printing::testing
