#include "printing/run_command.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "printing/child_process.h"
#include "printing/text_rules.h"
#include "printing/tool_path.h"

namespace tamvo::printing {
namespace {

// Reads both pipes together until both have ended, so that neither can fill
// up and stall the tool. Standard error is read and dropped. False on a read
// or poll error; the descriptors are closed in every case.
bool drain(int out_fd, int err_fd, std::string& out) {
  bool ok = true;
  char buf[8192];
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[2];
    nfds_t n = 0;
    int out_slot = -1, err_slot = -1;
    if (out_fd >= 0) {
      out_slot = static_cast<int>(n);
      fds[n++] = {out_fd, POLLIN, 0};
    }
    if (err_fd >= 0) {
      err_slot = static_cast<int>(n);
      fds[n++] = {err_fd, POLLIN, 0};
    }
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    auto service = [&](int slot, int& fd, bool keep) {
      if (slot < 0 || fds[slot].revents == 0) return;
      ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) {
        if (keep) out.append(buf, static_cast<std::size_t>(got));
        return;
      }
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
      if (got < 0) ok = false;
      close(fd);
      fd = -1;
    };
    service(out_slot, out_fd, true);
    service(err_slot, err_fd, false);
    if (!ok) break;
  }
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  return ok;
}

}  // namespace

std::optional<std::string> run_command(std::string_view program, const std::vector<std::string>& args) {
  auto path = find_tool(program);
  if (!path) return std::nullopt;
  ChildOptions options;
  options.locale_c = true;
  options.stdin_null = true;
  options.stderr_pipe = true;
  auto child = spawn_child(*path, std::string(program), args, options);
  if (!child) return std::nullopt;

  std::string out;
  bool read_ok = drain(child->stdout_fd, child->stderr_fd, out);
  int status = reap_child(child->pid);
  if (!read_ok || status < 0) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return decode_utf8_lossy(out);
}

}  // namespace tamvo::printing
