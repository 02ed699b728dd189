// A test-only driver of the updater library, run as a child process by the
// updater's tests.
//
//   updater_test_driver install DIR ARCHIVE [--pause]
//     Installs ARCHIVE over the program folder DIR (program "tamvo"). With
//     --pause every step is written to standard output as a line, and the
//     driver waits for one byte on standard input before going on.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/updater/installer.h"

namespace {

using namespace tamvo::updater;

void pause_at(std::string_view step) {
  std::string line = std::string(step) + "\n";
  if (write(1, line.data(), line.size()) < 0) _exit(3);
  char byte;
  if (read(0, &byte, 1) != 1) _exit(3);
}

int install(int argc, char** argv) {
  if (argc < 4) return 2;
  bool pause = argc > 4 && std::strcmp(argv[4], "--pause") == 0;
  int fd = open(argv[3], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "error: cannot open %s\n", argv[3]);
    return 1;
  }
  auto done = install_archive(fd, {argv[2], "tamvo"}, pause ? StepHook(pause_at) : StepHook());
  close(fd);
  if (!done) {
    std::fprintf(stderr, "error: %s\n", done.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "install") == 0) return install(argc, argv);
  std::fprintf(stderr, "usage: updater_test_driver install DIR ARCHIVE [--pause]\n");
  return 2;
}
