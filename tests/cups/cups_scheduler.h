#pragma once
// A private CUPS scheduler for tests: cupsd with its own configuration,
// spool, logs and Unix socket in a temporary folder, started by the test and
// stopped with the object. While it lives, CUPS_SERVER in this process points
// at it, so lpstat and libcups (in this process and in children) use it.
//
// Queues print nowhere unless a test asks: a "socket://127.0.0.1:<port>"
// queue goes to a loopback listener of the test, and capture_uri() names the
// test backend that writes every job to capture_dir() (see capture-backend).

#include <chrono>
#include <string>
#include <vector>

namespace tamvo::testing {

/// One job that the capture backend received.
struct CapturedJob {
  int id = 0;
  std::string path;     // the job's data
  std::string options;  // its options, as the backend got them ("media=A4 ...")
  std::string title;
};

class CupsScheduler {
 public:
  /// True when cupsd and lpadmin are installed.
  static bool available();

  /// Starts cupsd in a new temporary folder and waits until it answers; throws
  /// std::runtime_error (with its error log) when it does not. Construct it on a
  /// thread that outlives it (the main thread): cupsd stops when that thread ends.
  CupsScheduler();
  /// Stops cupsd, restores CUPS_SERVER and removes the folder.
  ~CupsScheduler();
  CupsScheduler(const CupsScheduler&) = delete;
  CupsScheduler& operator=(const CupsScheduler&) = delete;

  /// The scheduler's folder and its socket (the value of CUPS_SERVER).
  const std::string& root() const { return root_; }
  const std::string& socket_path() const { return socket_; }

  /// Adds an enabled, accepting raw queue `name` printing to `device_uri`, with a description
  /// when `description` is not empty. Throws with lpadmin's message on failure.
  void add_queue(const std::string& name, const std::string& device_uri, const std::string& description = "");
  /// Makes `name` the system default queue.
  void set_default(const std::string& name);
  /// Disables (stops) queue `name`, as cupsdisable does.
  void disable(const std::string& name);
  /// Removes queue `name`.
  void remove_queue(const std::string& name);

  /// Runs a CUPS client tool (lpadmin, lp, lpstat, cupsenable, ...) against this scheduler;
  /// its standard output. Throws with its standard error when it fails.
  std::string run(const std::string& tool, const std::vector<std::string>& args) const;

  /// The device URI of a queue that captures its jobs into capture_dir().
  std::string capture_uri() const { return "capture:" + capture_dir(); }
  std::string capture_dir() const { return root_ + "/capture"; }
  /// Waits (up to `timeout`) until `count` jobs have been captured; the jobs so far, by id.
  std::vector<CapturedJob> wait_for_captured(std::size_t count, std::chrono::milliseconds timeout) const;

  /// The process id of cupsd.
  int pid() const { return pid_; }

  /// The scheduler's error log, for failure messages.
  std::string error_log() const;

 private:
  void stop();
  std::string root_;
  std::string socket_;
  int pid_ = -1;
  std::string old_server_;
  bool had_server_ = false;
};

}  // namespace tamvo::testing
