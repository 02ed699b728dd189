#include "printing/child_process.h"

#include "printing/resource_shortage.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

extern char** environ;

namespace tamvo::printing {
namespace {

std::string errno_text(int err) { return std::strerror(err) + std::string(" (os error ") + std::to_string(err) + ")"; }

// A start that failed for want of descriptors, processes or memory is the
// program's own shortage, not the tool's failure: it is raised, not returned.
Error start_error(const std::string& name, int err) {
  if (is_resource_shortage(err)) throw ResourceShortage("failed to start " + name + ": " + errno_text(err));
  return Error{errno_text(err)};
}

std::vector<std::string> child_environment(bool locale_c) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    if (locale_c && entry.starts_with("LC_ALL=")) continue;
    env.emplace_back(entry);
  }
  if (locale_c) env.emplace_back("LC_ALL=C");
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Closes the file descriptors it holds when it goes out of scope.
struct FdGuard {
  int fds[4] = {-1, -1, -1, -1};
  ~FdGuard() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
};

}  // namespace

Expected<Child> spawn_child(const std::string& path, const std::string& name,
                            const std::vector<std::string>& args, const ChildOptions& options) {
  // A NUL byte would cut the text short: the tool would get another argument
  // than the one asked for.
  auto has_nul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
  if (has_nul(path) || has_nul(name) || std::any_of(args.begin(), args.end(), has_nul)) {
    return Error{"an argument holds a NUL byte"};
  }
  FdGuard guard;
  int out_pipe[2] = {-1, -1};
  if (options.stdout_pipe) {
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return start_error(name, errno);
    guard.fds[0] = out_pipe[0];
    guard.fds[1] = out_pipe[1];
  }
  int err_pipe[2] = {-1, -1};
  if (options.stderr_pipe) {
    if (pipe2(err_pipe, O_CLOEXEC) != 0) return start_error(name, errno);
    guard.fds[2] = err_pipe[0];
    guard.fds[3] = err_pipe[1];
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdin_null) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (options.stdout_pipe) {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (options.stderr_pipe) {
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // Only the three standard streams go to the child, also when some other part
  // of the process holds a descriptor without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  // The child starts with no blocked signals and the default SIGPIPE action,
  // whatever the calling thread has set up for itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.own_group) {
    // So that the tool can be ended together with whatever it starts.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<std::string> argv_texts;
  argv_texts.reserve(args.size() + 1);
  argv_texts.push_back(name);
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = child_environment(options.locale_c);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return start_error(name, rc);

  Child child;
  child.pid = pid;
  if (options.stdout_pipe) child.stdout_fd = std::exchange(guard.fds[0], -1);
  if (options.stderr_pipe) child.stderr_fd = std::exchange(guard.fds[2], -1);
  return child;
}

bool is_resource_shortage(int err) { return err == EMFILE || err == ENFILE || err == EAGAIN || err == ENOMEM; }

int reap_child(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace tamvo::printing
