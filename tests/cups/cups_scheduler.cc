/*
 * Runs a private CUPS scheduler for tests and drives it with the CUPS command-line tools. The
 * constructor makes a temporary root and has the configure script fill it. It then starts cupsd in
 * the foreground, sets CUPS_SERVER to the root's socket and waits until that socket accepts, all
 * before any tool runs through run or the queue helpers. run throws on any nonzero exit, and
 * wait_for_captured polls the capture folder for job files. stop, also called by the destructor,
 * ends cupsd, restores CUPS_SERVER and deletes the root; later calls only restore the variable
 * again.
 */
#include "cups_scheduler.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "printing/child_process.h"
#include "printing/tool_path.h"

namespace tamvo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A missing or unreadable file gives an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Runs `tool` to its end: exit status (or -1), standard output, standard error.
struct Outcome {
  int status = -1;
  std::string out, err;
};

Outcome run_tool(const std::string& tool, const std::vector<std::string>& args) {
  Outcome o;
  auto path = printing::find_tool(tool);
  if (!path) {
    o.err = tool + " is not installed";
    return o;
  }
  printing::ChildOptions options;
  options.stdin_null = true;
  options.stderr_pipe = true;
  auto child = printing::spawn_child(*path, tool, args, options);
  if (!child) {
    o.err = child.error();
    return o;
  }
  int fds[2] = {child->stdout_fd, child->stderr_fd};
  std::string* sinks[2] = {&o.out, &o.err};
  char buf[4096];
  // Both pipes are polled together, so a child that fills its error pipe cannot stall while only
  // its output is being read. The loop ends once both pipes are closed.
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    if (poll(p, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0 || !p[i].revents) continue;
      ssize_t n = read(fds[i], buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i]);
        fds[i] = -1;
      }
    }
  }
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
  // The child is reaped only after both pipes are drained; a child ended by a signal reports -1.
  int status = printing::reap_child(child->pid);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

// Starts cupsd with its standard streams on the null device. It gets SIGTERM
// when the thread that started it ends, so that a test process that dies
// (killed, crashed, or ended without unwinding) leaves no scheduler behind.
pid_t start_cupsd(const std::string& path, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Taken before fork, so the child can tell whether the parent had already ended before the death
  // signal was set.
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  // In the child only async-signal-safe calls until exec.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // A parent that died before prctl would send no signal, so the child exits instead of running
  // without an owner.
  if (getppid() != parent) _exit(1);
  sigset_t none;
  sigemptyset(&none);
  // Clears the blocked signals inherited from the calling thread, since a blocked SIGTERM would
  // stay blocked across exec.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  close_range(3, ~0U, 0);  // nothing of the test process (pipes, listeners) stays open in cupsd
  execv(path.c_str(), argv.data());
  _exit(127);
}

bool socket_answers(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address was zeroed, so copying at most one byte less than the buffer keeps the path
  // terminated.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

bool CupsScheduler::available() {
  return printing::find_tool("cupsd").has_value() || fs::exists("/usr/sbin/cupsd");
}

CupsScheduler::CupsScheduler() {
  std::string tmpl = (fs::temp_directory_path() / "tamvo-cups-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  root_ = buf.data();
  socket_ = root_ + "/cups.sock";

  Outcome configured = run_tool("sh", {TAMVO_CUPS_SCHEDULER_SCRIPT, "configure", root_});
  if (configured.status != 0) {
    fs::remove_all(root_);
    throw std::runtime_error("cannot configure the test scheduler: " + configured.err);
  }

  std::string cupsd = printing::find_tool("cupsd").value_or("/usr/sbin/cupsd");
  // With -f, cupsd stays in the foreground, so pid_ is the scheduler itself and stop can signal
  // and reap it.
  pid_ = start_cupsd(cupsd, {"cupsd", "-f", "-c", root_ + "/etc/cupsd.conf", "-s", root_ + "/etc/cups-files.conf"});
  if (pid_ < 0) {
    fs::remove_all(root_);
    throw std::runtime_error("cannot start cupsd: " + std::string(std::strerror(errno)));
  }

  // The previous value is kept so that stop can put it back.
  if (const char* old = std::getenv("CUPS_SERVER")) {
    had_server_ = true;
    old_server_ = old;
  }
  setenv("CUPS_SERVER", socket_.c_str(), 1);

  // Wait until the scheduler accepts on its socket, or has ended.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!socket_answers(socket_)) {
    int status;
    // A scheduler that has exited is reaped here, so pid_ is cleared and stop does not signal it
    // again.
    bool ended = waitpid(pid_, &status, WNOHANG) == pid_;
    if (ended || std::chrono::steady_clock::now() > deadline) {
      if (ended) pid_ = -1;
      // The log is read first because stop deletes the root that holds it.
      std::string log = error_log();
      stop();
      throw std::runtime_error("cupsd did not come up:\n" + log);
    }
    std::this_thread::sleep_for(5ms);
  }
}

CupsScheduler::~CupsScheduler() { stop(); }

void CupsScheduler::stop() {
  // SIGTERM comes first; after 10 seconds, SIGKILL and a blocking reap follow.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    int status;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        printing::reap_child(pid_);
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
    pid_ = -1;
  }
  if (had_server_) {
    setenv("CUPS_SERVER", old_server_.c_str(), 1);
  } else {
    unsetenv("CUPS_SERVER");
  }
  // Clearing root_ makes a second stop skip the removal.
  if (!root_.empty()) {
    std::error_code ec;
    fs::remove_all(root_, ec);
    root_.clear();
  }
}

std::string CupsScheduler::run(const std::string& tool, const std::vector<std::string>& args) const {
  Outcome o = run_tool(tool, args);
  if (o.status != 0) {
    std::string line = tool;
    for (const auto& a : args) line += " " + a;
    throw std::runtime_error(line + " failed: " + o.err);
  }
  return o.out;
}

// -E enables the queue and lets it accept jobs; -D is passed only for a non-empty description.
void CupsScheduler::add_queue(const std::string& name, const std::string& device_uri, const std::string& description) {
  std::vector<std::string> args = {"-p", name, "-E", "-v", device_uri};
  if (!description.empty()) {
    args.push_back("-D");
    args.push_back(description);
  }
  run("lpadmin", args);
}

void CupsScheduler::set_default(const std::string& name) { run("lpadmin", {"-d", name}); }

void CupsScheduler::disable(const std::string& name) { run("cupsdisable", {name}); }

void CupsScheduler::remove_queue(const std::string& name) { run("lpadmin", {"-x", name}); }

// Returns as soon as count jobs exist or the timeout has passed, so fewer jobs than asked for may
// come back.
std::vector<CapturedJob> CupsScheduler::wait_for_captured(std::size_t count, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    std::vector<CapturedJob> jobs;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(capture_dir(), ec)) {
      std::string name = entry.path().filename().string();
      // Only job-N files are jobs; their .options and .title siblings, and any other name with a
      // dot, are skipped.
      if (!name.starts_with("job-") || name.find('.') != std::string::npos) continue;
      CapturedJob job;
      // The id is the number after job-, and the jobs are sorted by it numerically.
      job.id = std::atoi(name.c_str() + 4);
      job.path = entry.path().string();
      job.options = trimmed(read_file(job.path + ".options"));
      job.title = trimmed(read_file(job.path + ".title"));
      jobs.push_back(std::move(job));
    }
    std::sort(jobs.begin(), jobs.end(), [](const CapturedJob& a, const CapturedJob& b) { return a.id < b.id; });
    if (jobs.size() >= count || std::chrono::steady_clock::now() > deadline) return jobs;
    std::this_thread::sleep_for(10ms);
  }
}

std::string CupsScheduler::error_log() const { return read_file(root_ + "/log/error_log"); }

}  // namespace tamvo::testing
