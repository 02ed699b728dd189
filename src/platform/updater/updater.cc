/*
 * Fetches an update manifest over HTTP, checks its archive URL and version, downloads the archive
 * into an unnamed temporary file and verifies its signature before the open descriptor goes to the
 * installer. Updater's settings and environment are fixed at construction and its methods are
 * const. The caller carries state between steps: the UpdateCheck from check() goes to download(),
 * and the DownloadedUpdate from download() goes to install().
 */
#include "platform/updater/updater.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/url.h"
#include "platform/updater/manifest.h"

namespace tamvo::updater {
namespace {

// Byte caps handed to the fetch calls: 1 << 20 is 1 MiB for a manifest text and 1 << 30 is 1 GiB
// for an archive. The uint64 literal keeps the shift out of int.
constexpr std::size_t kMaxManifestBytes = 1 << 20;
constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t{1} << 30;

// An unnamed file in `dir`: it disappears with its last descriptor.
Expected<UniqueFd> unnamed_temp_file(std::string dir) {
  if (dir.empty()) {
    const char* env = getenv("TMPDIR");
    dir = env && *env ? env : "/tmp";
  }
  // O_TMPFILE asks for a file with no name in the directory; where the filesystem refuses it, fd
  // stays empty and the named fallback below runs.
  UniqueFd fd(open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd) return fd;
  std::string templ = dir + "/tamvo-update-XXXXXX";
  // mkostemp rewrites the XXXXXX of templ in place, so the unlink below removes exactly the name
  // it chose.
  fd.reset(mkostemp(templ.data(), O_CLOEXEC));
  if (!fd) return Error{"cannot create a temporary file in " + dir + ": " + std::strerror(errno)};
  // Dropping the name at once leaves only the descriptor, so both paths end with the same kind of
  // file.
  unlink(templ.c_str());
  return fd;
}

}  // namespace

bool trusted_comment_names_version(std::string_view comment, std::string_view version) {
  const std::string word = "version:" + std::string(version);
  std::size_t pos = 0;
  while ((pos = comment.find(word, pos)) != std::string_view::npos) {
    // Accepts a match only when it is bounded by the string's ends, a space or a tab. For version
    // "0.7.0", "file:a version:0.7.0" matches, while "version:0.7.0-rc" fails on '-' and the scan
    // resumes after it.
    bool starts = pos == 0 || comment[pos - 1] == ' ' || comment[pos - 1] == '\t';
    std::size_t end = pos + word.size();
    bool ends = end == comment.size() || comment[end] == ' ' || comment[end] == '\t';
    if (starts && ends) return true;
    pos = end;
  }
  return false;
}

Updater::Updater(UpdaterSettings settings, UpdaterEnvironment environment)
    : settings_(std::move(settings)), env_(std::move(environment)) {
  // Plain http follows the insecure switch in every build; the certificate and hostname switches
  // reach the client only when TAMVO_UPDATER_TEST_TRUST is defined.
  env_.http.allow_plain_http = settings_.dangerous_insecure_transport_protocol;
#ifdef TAMVO_UPDATER_TEST_TRUST
  env_.http.accept_invalid_certs = settings_.dangerous_accept_invalid_certs;
  env_.http.accept_invalid_hostnames = settings_.dangerous_accept_invalid_hostnames;
#endif
}

Expected<UpdateCheck> Updater::check_endpoint(const std::string& url) const {
  auto text = http_get_text(url, env_.http, kMaxManifestBytes);
  if (!text) return Error{text.error()};
  auto manifest = parse_manifest(*text, env_.target);
  if (!manifest) return Error{manifest.error()};
  auto archive = parse_url(manifest->url);
  // The archive URL must parse, have a host and use https; http passes only with the insecure
  // switch on.
  bool allowed = archive && archive->has_host &&
                 (archive->scheme == "https" ||
                  (archive->scheme == "http" && settings_.dangerous_insecure_transport_protocol));
  if (!allowed) return Error{"invalid update manifest: the archive URL is not an allowed https URL: \"" + manifest->url + "\""};

  UpdateCheck c;
  c.current_version = config::to_string(env_.current_version);
  c.version = config::to_string(manifest->version);
  // is_update decides, given allow_downgrades; the plugin tests show an equal version giving
  // false.
  c.available = is_update(env_.current_version, manifest->version, settings_.allow_downgrades);
  c.date = manifest->pub_date;
  c.notes = manifest->notes;
  c.url = manifest->url;
  c.signature = manifest->signature;
  return c;
}

Expected<UpdateCheck> Updater::check() const {
  std::string errors;
  for (const auto& endpoint : settings_.endpoints) {
    auto c = check_endpoint(endpoint);
    if (c) return c;
    // With one endpoint its own error comes back unchanged. With several, the texts are joined,
    // e.g. "...: A; B" for two failures. With none the loop never runs and the list is empty.
    if (settings_.endpoints.size() == 1) return c;
    errors += (errors.empty() ? "" : "; ") + c.error();
  }
  return Error{"no update endpoint gave a valid manifest: " + errors};
}

Expected<DownloadedUpdate> Updater::download(const UpdateCheck& update, const DownloadProgress& progress) const {
  if (!update.available) return Error{"no update is available"};
  auto file = unnamed_temp_file(env_.temp_dir);
  if (!file) return Error{file.error()};

  std::optional<std::uint64_t> length;
  DownloadEvents events;
  events.started = [&](std::optional<std::uint64_t> content_length) {
    length = content_length;
    if (progress.started) progress.started(content_length);
  };
  events.progress = [&](std::uint64_t downloaded) {
    if (progress.progress) progress.progress(downloaded, length);
  };
  auto got = http_download(update.url, env_.http, file->get(), kMaxArchiveBytes, events);
  if (!got) return Error{got.error()};
  // finished fires before verification, so a page can see every byte arrive and still get a
  // signature error.
  if (progress.finished) progress.finished();

  // Nothing reads the archive before its signature holds; a failure drops the file.
  auto comment = verify_file(file->get(), update.signature, settings_.pubkey);
  if (!comment) return Error{comment.error()};
  // With require_signed_version, the comment returned by verify_file must hold version:VERSION for
  // the offered version as a whole word.
  if (settings_.require_signed_version && !trusted_comment_names_version(*comment, update.version)) {
    return Error{"signature verification failed: the trusted comment does not name version " + update.version};
  }
  // The descriptor moves into the result; every earlier return destroys file instead.
  return DownloadedUpdate{update.version, std::move(*file)};
}

Expected<bool> Updater::install(const DownloadedUpdate& update) const {
  return install_archive(update.file.get(), env_.install, env_.on_install_step);
}

}  // namespace tamvo::updater
