/*
 * Runs a private Xvfb server for tests. start_test_x_server forks the server, reads the display
 * number it reports on a pipe, points DISPLAY and GDK at it, and initialises GTK.
 * stop_test_x_server terminates and reaps the server. pump_once processes pending main-context
 * events.
 */
#include "platform/gtk/test_x_server.h"

#include <fcntl.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tamvo::gtk::testing {
namespace {
pid_t server_pid = 0;
}

bool start_test_x_server(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // The child's pid is kept in server_pid so that stop_test_x_server can signal and reap it.
  server_pid = fork();
  if (server_pid < 0) return false;
  if (server_pid == 0) {
    // The server ends with the test process, and holds none of its files
    // (a death test's parent waits for its pipes to close).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // With -displayfd 3, Xvfb writes its display number and a newline to descriptor 3, which the
    // child maps onto the pipe's write end.
    dup2(fds[1], 3);
    close_range(4, ~0u, 0);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // Descriptors 0 to 3 are already open here, so /dev/null lands above 3 and is closed once it
    // has been duplicated.
    if (null > 3) close(null);
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", nullptr);
    // If exec fails, the child exits and the parent reads end-of-file, giving an empty number and
    // a false result.
    _exit(127);
  }
  // The parent closes its write end so that the read below sees end-of-file once the child is
  // gone.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(fds[0]);
  if (number.empty()) return false;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  // Forces GDK's X11 backend, turns off WebKit's compositing mode, and disables the accessibility
  // bridge.
  setenv("GDK_BACKEND", "x11", 1);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  return gtk_init_check(nullptr, nullptr);
}

void stop_test_x_server() {
  if (server_pid <= 0) return;
  kill(server_pid, SIGTERM);
  waitpid(server_pid, nullptr, 0);
  server_pid = 0;
}

// Handles every pending event without blocking, then sleeps 10 ms so that work outside this
// process can make progress before the next call.
void pump_once() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_usleep(10000);
}

}  // namespace tamvo::gtk::testing
