// Test helper for the process plugin's restart. Each start appends one line
// "<pid> <inode of the running executable>" to the file named by its first
// argument. The first start runs the second argument's action, then restarts:
//   "restart"         restart as it is;
//   "replace:<path>"  first rename <path> over its own executable, as an update does.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/plugins/process_plugin.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  // Read before anything can replace the executable, as the program does at start.
  auto start = tamvo::plugins::current_start_command();
  if (!start) return 3;

  std::ifstream previous(argv[1]);
  std::string line;
  int starts = 0;
  while (std::getline(previous, line)) ++starts;
  previous.close();

  struct stat self {};
  if (stat("/proc/self/exe", &self) != 0) return 4;
  std::ofstream(argv[1], std::ios::app) << getpid() << " " << self.st_ino << "\n";
  if (starts > 0) return 0;

  const std::string action = argv[2];
  if (action.starts_with("replace:") && std::rename(action.substr(8).c_str(), start->executable.c_str()) != 0) {
    return 5;
  }
  const std::string error = tamvo::plugins::restart_process(*start);
  std::fprintf(stderr, "restart failed: %s\n", error.c_str());
  return 6;
}
