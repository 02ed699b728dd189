/*
 * Looks up executables by name, first in each entry of the search path in order and then in the
 * helpers folder beside the running executable. A candidate counts only when it is a regular file
 * that access() reports as executable. A name containing "/" is returned unchecked.
 */
#include "printing/tool_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tamvo::printing {
namespace {

std::string join(std::string dir, std::string_view name) {
  dir.push_back('/');
  dir.append(name);
  return dir;
}

bool is_executable_file(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // stat rules out folders and other non-regular files, which access(X_OK) alone could accept.
  return access(path.c_str(), X_OK) == 0;
}

std::string search_path() {
  if (const char* path = std::getenv("PATH")) return path;
  // As execvp does without PATH: the system's default search path.
  std::size_t n = confstr(_CS_PATH, nullptr, 0);
  // When confstr reports no value, "/bin:/usr/bin" is used instead.
  if (n == 0) return "/bin:/usr/bin";
  std::string value(n, '\0');
  confstr(_CS_PATH, value.data(), n);
  // confstr's length includes the closing NUL, so one byte is dropped.
  value.resize(n - 1);
  return value;
}

}  // namespace

std::optional<std::string> helper_dir() {
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  // readlink does not NUL-terminate; n is the byte count, and an error or empty result yields
  // nothing.
  if (n <= 0) return std::nullopt;
  std::string exe(buf.data(), static_cast<std::size_t>(n));
  std::size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return exe.substr(0, slash) + "/helpers";
}

std::optional<std::string> find_tool(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) return std::string(name);
  std::string path = search_path();
  std::size_t start = 0;
  // Using <= lets a trailing colon give one last empty entry: "/bin:" tries "/bin" and then ".".
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    // An empty entry is the working folder, as for execvp.
    std::string_view dir = colon > start ? std::string_view(path).substr(start, colon - start) : ".";
    std::string candidate = join(std::string(dir), name);
    if (is_executable_file(candidate)) return candidate;
    start = colon + 1;
  }
  // The helpers folder is searched only after every search-path entry fails.
  if (auto helpers = helper_dir()) {
    std::string candidate = join(*helpers, name);
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace tamvo::printing
