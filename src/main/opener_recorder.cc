// A stand-in for the system opener in the test build: appends one line to the
// file that TAMVO_TEST_OPENER_LOG names, holding its arguments separated by
// tabs, and exits 0. Without the variable it records nothing.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* log = std::getenv("TAMVO_TEST_OPENER_LOG");
  if (!log || !*log) return 0;
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line.push_back('\t');
    line.append(argv[i]);
  }
  line.push_back('\n');
  int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  // One write per call, so that lines of concurrent calls do not interleave.
  ssize_t written = write(fd, line.data(), line.size());
  close(fd);
  return written == static_cast<ssize_t>(line.size()) ? 0 : 1;
}
