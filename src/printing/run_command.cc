#include "printing/run_command.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "printing/child_process.h"
#include "printing/text_rules.h"
#include "printing/tool_path.h"

namespace tamvo::printing {
namespace {

using Clock = std::chrono::steady_clock;

enum class Drained { Ended, ReadFailed, TimedOut };

// Reads both pipes together until both have ended, so that neither can fill
// up and stall the tool, or until `deadline`. The descriptors are closed in
// every case.
Drained drain(int out_fd, int err_fd, std::string& out, std::string& err, Clock::time_point deadline) {
  Drained result = Drained::Ended;
  char buf[8192];
  while (out_fd >= 0 || err_fd >= 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      result = Drained::TimedOut;
      break;
    }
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
    const int ready = poll(fds, n, left > 60000 ? 60000 : static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      result = Drained::ReadFailed;
      break;
    }
    auto service = [&](int slot, int& fd, std::string& text) {
      if (slot < 0 || fds[slot].revents == 0) return;
      ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) {
        text.append(buf, static_cast<std::size_t>(got));
        return;
      }
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
      if (got < 0) result = Drained::ReadFailed;
      close(fd);
      fd = -1;
    };
    service(out_slot, out_fd, out);
    service(err_slot, err_fd, err);
    if (result != Drained::Ended) break;
  }
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  return result;
}

// Waits until `pid` has ended or `deadline` has come, leaving it unreaped so that its process
// group cannot be another's yet. False when it had not ended (or waiting failed).
bool wait_ended(pid_t pid, Clock::time_point deadline) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    siginfo_t info{};
    const int rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (rc == 0 && info.si_pid == pid) {
      if (pidfd >= 0) close(pidfd);
      return true;
    }
    if (rc < 0 && errno != EINTR) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    if (pidfd >= 0) {
      pollfd pfd{pidfd, POLLIN, 0};
      poll(&pfd, 1, left > 60000 ? 60000 : static_cast<int>(left));
    } else {
      usleep(1000);
    }
  }
  if (pidfd >= 0) close(pidfd);
  return false;
}

// Ends what is left of the tool's group (the tool itself too, when it still runs) and reaps the
// tool; its wait status, or -1 when waiting failed.
int end_group(pid_t pid) {
  kill(-pid, SIGKILL);  // the group may be empty but for the unreaped tool; then nothing is ended
  return reap_child(pid);
}

}  // namespace

ToolRun run_tool(std::string_view program, const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  ToolRun run;
  const Clock::time_point deadline = Clock::now() + limit;
  auto path = find_tool(program);
  if (!path) return run;
  ChildOptions options;
  options.locale_c = true;
  options.stdin_null = true;
  options.stderr_pipe = true;
  options.own_group = true;
  auto child = spawn_child(*path, std::string(program), args, options);
  if (!child) return run;

  const Drained drained = drain(child->stdout_fd, child->stderr_fd, run.out, run.err, deadline);
  // Both outputs ended: the tool is ending, or has closed them and goes on.
  const bool ended = drained == Drained::Ended && wait_ended(child->pid, deadline);
  // Whatever the tool left running in its group goes with it.
  const int status = end_group(child->pid);
  if (!ended) {
    run.end = drained == Drained::ReadFailed ? ToolRun::End::Failed : ToolRun::End::TimedOut;
    return run;
  }
  if (status < 0 || !WIFEXITED(status)) return run;
  run.end = ToolRun::End::Exited;
  run.exit_status = WEXITSTATUS(status);
  return run;
}

std::optional<std::string> run_command(std::string_view program, const std::vector<std::string>& args) {
  ToolRun run = run_tool(program, args);
  if (!run.exited_with(0)) return std::nullopt;
  return decode_utf8_lossy(run.out);
}

}  // namespace tamvo::printing
