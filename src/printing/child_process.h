#pragma once
// Starting a tool as a child process with chosen standard streams, and
// reaping it. No shell is involved.

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/expected.h"

namespace tamvo::printing {

struct ChildOptions {
  bool locale_c = false;       // set "LC_ALL" to "C" in the child's environment
  bool stdin_null = false;     // standard input from the null device (else inherited)
  bool stdout_pipe = true;     // standard output to a pipe (else to the null device)
  bool stderr_pipe = false;    // standard error to a pipe (else to the null device)
  bool own_group = false;      // in a process group of its own, whose id is its pid
};

/// A started child: its process id and the read ends of its output pipes (-1 when none).
struct Child {
  pid_t pid = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

/// Starts `path` with `args` (argv[0] is `name`) and the streams that `options` choose; the
/// child gets no other descriptor of this process. An error when a text holds a NUL byte.
Expected<Child> spawn_child(const std::string& path, const std::string& name,
                            const std::vector<std::string>& args, const ChildOptions& options);

/// Waits for `pid` to end, resuming after signals; its wait status, or -1 when waiting failed.
int reap_child(pid_t pid);

}  // namespace tamvo::printing
