/*
 * Finds why the extension's module may not load. It opens the folder, considers every name ending
 * in ".so", and tries to open each for reading. It reports an unreadable folder, a folder with no
 * module, or the first module that cannot be read. When every module opens, it reports that the
 * module did not load or start. The notice wraps that reason with the page URI and the folder.
 */
#include "platform/bridge/extension_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace tamvo::bridge {
namespace {

std::string system_error(int error) { return std::strerror(error); }

// A name that is just ".so" does not count; "a.so" does.
bool is_module(std::string_view name) { return name.size() > 3 && name.substr(name.size() - 3) == ".so"; }

}  // namespace

std::string extension_problem(const std::string& dir) {
  DIR* folder = opendir(dir.c_str());
  // errno is read right after opendir, before any other call can change it.
  if (!folder) return "its folder cannot be read: " + system_error(errno);
  std::string problem = "the folder holds no module (*.so)";
  bool found = false;
  while (dirent* entry = readdir(folder)) {
    if (!is_module(entry->d_name)) continue;
    found = true;
    const std::string path = dir + "/" + entry->d_name;
    // The module is opened only to test that it can be read, then closed at once; O_CLOEXEC keeps
    // the descriptor out of any exec'd child.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      problem = path + " cannot be read: " + system_error(errno);
      break;
    }
    close(fd);
    // A readable module clears the "no module" default; a later unreadable one sets its own
    // problem and stops the scan.
    problem.clear();
  }
  closedir(folder);
  if (found && problem.empty()) {
    return "its module was not loaded or did not start in the web process (see WebKit's messages above)";
  }
  return problem;
}

std::string extension_missing_notice(const std::string& uri, const std::string& dir) {
  return "tamvo: the page " + uri + " runs without the program's web extension (" + dir +
         "), so it has no tamvo and cannot call the program: " + extension_problem(dir);
}

}  // namespace tamvo::bridge
