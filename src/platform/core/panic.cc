/*
 * Throws panics as exceptions, writes reports tagged with the current thread's name, and ends the
 * process on fatal errors.
 */
#include "platform/core/panic.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tamvo {
namespace {
thread_local std::string current_thread_name;

std::string thread_name() {
  // A name set through set_current_thread_name wins, then the system thread name, else a
  // placeholder.
  if (!current_thread_name.empty()) return current_thread_name;
  char buf[32] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) == 0 && buf[0] != '\0') return buf;
  return "<unnamed>";
}
}  // namespace

void panic(std::string message) { throw Panic(std::move(message)); }

void report_panic(std::string_view message) {
  std::string line = "thread '" + thread_name() + "' panicked:\n";
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void fatal(std::string_view message) {
  report_panic(message);
  // _Exit skips atexit handlers and static destructors, and stderr was flushed just before so the
  // report survives.
  std::_Exit(101);
}

void set_current_thread_name(std::string_view name) {
  current_thread_name = std::string(name);
  // Cut to 15 characters because Linux thread names hold 16 bytes with the terminator; reports
  // keep the full name.
  std::string short_name(name.substr(0, 15));
  pthread_setname_np(pthread_self(), short_name.c_str());
}

}  // namespace tamvo
