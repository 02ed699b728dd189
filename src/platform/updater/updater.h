#pragma once
// The updater without the command bridge: check the manifest, download and
// verify an archive, install it. Blocking calls; run them off the main thread.

#include <optional>
#include <string>

#include "config/semver.h"
#include "core/expected.h"
#include "platform/updater/http_client.h"
#include "platform/updater/installer.h"
#include "platform/updater/minisign.h"
#include "platform/updater/settings.h"
#include "platform/updater/unique_fd.h"

namespace tamvo::updater {

/// Where the updater runs: the program it updates and how it reaches the network.
struct UpdaterEnvironment {
  config::Semver current_version;
  std::string target;     // the manifest's platform key, "linux-x86_64"
  InstallTarget install;  // the program's folder
  HttpOptions http;       // user agent and waits; the settings add their switches
  std::string temp_dir;   // downloads go here; empty: $TMPDIR, else /tmp
  StepHook on_install_step;  // tests only
};

/// What a check found.
struct UpdateCheck {
  bool available = false;
  std::string current_version;
  std::string version;  // the manifest's, without a leading "v"
  std::optional<std::string> date;
  std::optional<std::string> notes;
  std::string url;  // of this platform's archive
  MinisignSignature signature;
};

/// A downloaded and verified archive, in an unnamed temporary file that goes with it.
struct DownloadedUpdate {
  std::string version;
  UniqueFd file;
};

/// Download progress as the updater reports it.
struct DownloadProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> content_length)> progress;
  std::function<void()> finished;  // all bytes are in; verification follows
};

class Updater {
 public:
  Updater(UpdaterSettings settings, UpdaterEnvironment environment);

  /// Fetches the manifest from the first endpoint that gives a valid one.
  Expected<UpdateCheck> check() const;

  /// Downloads the offered archive and verifies its signature; nothing unverified is kept.
  Expected<DownloadedUpdate> download(const UpdateCheck& update, const DownloadProgress& progress) const;

  /// Replaces the program's folder with the downloaded tree.
  Expected<bool> install(const DownloadedUpdate& update) const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  Expected<UpdateCheck> check_endpoint(const std::string& url) const;

  UpdaterSettings settings_;
  UpdaterEnvironment env_;
};

/// Whether a trusted comment names the version: a word "version:VERSION".
bool trusted_comment_names_version(std::string_view comment, std::string_view version);

}  // namespace tamvo::updater
