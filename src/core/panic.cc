#include "core/panic.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tamvo {
namespace {
thread_local std::string current_thread_name;

std::string thread_name() {
  if (!current_thread_name.empty()) return current_thread_name;
  char buf[32] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) == 0 && buf[0] != '\0') return buf;
  return "<unnamed>";
}

// A source file's path in the tree ("src/..."). The build names every file
// the same way, from its root, absolute or relative to the build folder
// (ccache rewrites them so); this file's own name tells which root that is.
std::string_view tree_path(const char* file) {
  constexpr std::string_view self = __FILE__;
  constexpr std::string_view in_tree = "src/core/panic.cc";
  std::string_view path(file ? file : "");
  if (self.ends_with(in_tree)) {
    const std::string_view root = self.substr(0, self.size() - in_tree.size());
    if (path.starts_with(root)) path.remove_prefix(root.size());
  }
  return path;
}
}  // namespace

void panic(std::string message, SourceLocation where) { throw Panic(std::move(message), where); }

void report_panic(std::string_view message, SourceLocation where) {
  std::string line = "thread '" + thread_name() + "' panicked at " + std::string(tree_path(where.file)) + ":" +
                     std::to_string(where.line) + ":\n";
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void report_panic(const std::exception& error, SourceLocation where) {
  const auto* raised = dynamic_cast<const Panic*>(&error);
  report_panic(error.what(), raised ? raised->where() : where);
}

void fatal(std::string_view message, SourceLocation where) {
  report_panic(message, where);
  std::_Exit(101);
}

void fatal(const std::exception& error, SourceLocation where) {
  report_panic(error, where);
  std::_Exit(101);
}

void set_current_thread_name(std::string_view name) {
  current_thread_name = std::string(name);
  std::string short_name(name.substr(0, 15));
  pthread_setname_np(pthread_self(), short_name.c_str());
}

}  // namespace tamvo
