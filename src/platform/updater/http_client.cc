/*
 * Runs the updater's two kinds of HTTP transfer over libcurl easy handles: a bounded text fetch
 * that collects the body in memory, and a download that streams the body into a file descriptor.
 * Both create a fresh handle and apply set_common's protocol, redirect, timeout and TLS settings.
 * Each then attaches a write callback that shares a Transfer record with the request. The
 * callbacks count bytes against max_bytes and record why they refused data. When curl_easy_perform
 * fails, transfer_error reads that record before curl's own code, so the callback's reason is
 * reported instead of a generic abort code. The download also installs a transfer-info callback
 * that asks DownloadPace whether to stop.
 */
#include "platform/updater/http_client.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace tamvo::updater {
namespace {

// Lets a unique_ptr own an easy handle, so every return path of the two requests cleans it up.
struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// curl_global_init must run before the first easy handle is made. call_once runs it once per
// process, even when requests start on several threads. A null handle from curl_easy_init is
// passed back for the caller to report.
CurlHandle new_handle() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return CurlHandle(curl_easy_init());
}

// What a transfer collects beside the body.
struct Transfer {
  // curl writes its detailed message here through CURLOPT_ERRORBUFFER, so this buffer must live
  // until perform returns. It is zero-filled so that no message reads as an empty string.
  char error[CURL_ERROR_SIZE] = {};
  // Bytes accepted by the write callbacks so far; the download returns this count as its result.
  std::uint64_t received = 0;
  std::uint64_t max_bytes = 0;
  // Set by a write callback that refused a chunk for crossing max_bytes. Returning 0 aborts the
  // transfer with a write error, and this flag explains that error.
  bool too_large = false;
  // errno of a failed write(2) to the download's descriptor; zero while writes succeed.
  int write_errno = 0;
  std::string stopped;  // why the download's pace ended it
};

// Redirects are followed for up to five hops. Each hop is held to the same protocol list as the
// first URL, so an https start cannot be redirected to http unless allow_plain_http is set.
// FAILONERROR turns an HTTP status of 400 or above into CURLE_HTTP_RETURNED_ERROR instead of a
// body. MAXFILESIZE lets curl refuse early when the announced length exceeds max_bytes; for bodies
// of unknown length the write callbacks enforce the limit.
void set_common(CURL* c, const std::string& url, const HttpOptions& o, Transfer& t) {
  const char* protocols = o.allow_plain_http ? "http,https" : "https";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, o.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, o.connect_timeout_seconds);
  // Keeps curl from using signals for its timeouts, so a request can run on any thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t.error);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.max_bytes));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef TAMVO_UPDATER_TEST_TRUST
  if (!o.extra_ca_pem.empty()) {
    // CURL_BLOB_COPY makes curl copy the PEM, so this stack blob need not outlive the setopt call.
    curl_blob blob{const_cast<char*>(o.extra_ca_pem.data()), o.extra_ca_pem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    // The blob replaces the default bundle; the system's folder of roots stays.
    curl_easy_setopt(c, CURLOPT_CAPATH, "/etc/ssl/certs");
  }
  // These run after the defaults above, so they override them only when set.
  if (o.accept_invalid_certs) curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
  if (o.accept_invalid_hostnames) curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
#endif
}

// Checks the callbacks' own reasons first. When a callback aborted, curl reports only a generic
// write or callback error, so too_large, write_errno and stopped are checked before rc. E.g. a
// 700000-byte body with max_bytes 1000 gives "cannot fetch URL: the answer is larger than 1000
// bytes".
Error transfer_error(const char* verb, const std::string& url, CURL* c, CURLcode rc, const Transfer& t) {
  std::string head = std::string("cannot ") + verb + " " + url + ": ";
  if (t.too_large) return Error{head + "the answer is larger than " + std::to_string(t.max_bytes) + " bytes"};
  if (t.write_errno) return Error{head + "cannot store the answer: " + std::strerror(t.write_errno)};
  if (!t.stopped.empty()) return Error{head + t.stopped};
  if (rc == CURLE_HTTP_RETURNED_ERROR) {
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return Error{head + "the server answered HTTP " + std::to_string(status)};
  }
  // curl refused the body from its announced length before any write callback ran. The message is
  // worded like the too_large one, so both paths read alike.
  if (rc == CURLE_FILESIZE_EXCEEDED) {
    return Error{head + "the answer is larger than " + std::to_string(t.max_bytes) + " bytes"};
  }
  std::string text = curl_easy_strerror(rc);
  // curl's error buffer adds detail beyond the generic code text when it holds any.
  if (t.error[0]) text += std::string(" (") + t.error + ")";
  return Error{head + text};
}

struct TextSink {
  Transfer* t;
  std::string* body;
};

// Write callback for text. A chunk that would pass max_bytes is refused whole, and returning a
// count other than len makes curl abort. E.g. with max 1000 and 900 received, a 200-byte chunk
// gives 1100 > 1000, so none of it is kept.
size_t write_text(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<TextSink*>(user);
  size_t len = size * n;
  if (sink->t->received + len > sink->t->max_bytes) {
    sink->t->too_large = true;
    return 0;
  }
  sink->t->received += len;
  sink->body->append(data, len);
  return len;
}

struct FileSink {
  Transfer* t;
  CURL* curl;
  int fd;
  const DownloadEvents* events;
  bool started = false;
};

// Calls started at most once per download, with the Content-Length curl holds at that moment. A
// value of -1 means the server sent no length (e.g. a chunked body), and it is passed on as
// nullopt.
void announce_start(FileSink& sink) {
  if (sink.started) return;
  sink.started = true;
  if (!sink.events->started) return;
  curl_off_t length = -1;
  curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  sink.events->started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
}

size_t write_file(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  size_t len = size * n;
  // The announcement comes before the size check, so even a refused first chunk is preceded by
  // started.
  announce_start(*sink);
  if (sink->t->received + len > sink->t->max_bytes) {
    sink->t->too_large = true;
    return 0;
  }
  // write(2) may take only part of the buffer or be interrupted. The loop retries on EINTR until
  // the whole chunk is stored.
  for (size_t off = 0; off < len;) {
    ssize_t w = ::write(sink->fd, data + off, len - off);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      sink->t->write_errno = errno;
      return 0;
    }
    off += static_cast<size_t>(w);
  }
  // Bytes are counted only after the whole chunk reached the descriptor, so progress never runs
  // ahead of the file.
  sink->t->received += len;
  if (sink->events->progress) sink->events->progress(sink->t->received);
  return len;
}

struct PaceCheck {
  Transfer* t;
  DownloadPace pace;
};

// curl's transfer-info callback, called periodically during the transfer; only the
// downloaded-so-far count is used. A non-zero return aborts the transfer, and the stored reason
// becomes the error text through transfer_error.
int check_pace(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto* check = static_cast<PaceCheck*>(user);
  auto stop = check->pace.check(DownloadPace::Clock::now(), static_cast<std::uint64_t>(now));
  if (!stop) return 0;
  check->t->stopped = std::move(*stop);
  return 1;
}

}  // namespace

Expected<std::string> http_get_text(const std::string& url, const HttpOptions& options, std::size_t max_bytes) {
  auto handle = new_handle();
  if (!handle) return Error{"cannot fetch " + url + ": cannot start the HTTP client"};
  CURL* c = handle.get();
  Transfer t;
  t.max_bytes = max_bytes;
  std::string body;
  TextSink sink{&t, &body};
  set_common(c, url, options, t);
  // A text request has one overall deadline; downloads use the pace check instead.
  curl_easy_setopt(c, CURLOPT_TIMEOUT, options.request_timeout_seconds);
  // An empty string offers every encoding curl supports and has curl decode the body. The write
  // callback therefore sees decoded bytes, and max_bytes counts those.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_text);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) return transfer_error("fetch", url, c, rc, t);
  return body;
}

Expected<std::uint64_t> http_download(const std::string& url, const HttpOptions& options, int fd,
                                      std::uint64_t max_bytes, const DownloadEvents& events) {
  // The Transfer, sink and pace check are locals whose addresses curl holds; they live until
  // perform returns.
  auto handle = new_handle();
  if (!handle) return Error{"cannot download " + url + ": cannot start the HTTP client"};
  CURL* c = handle.get();
  Transfer t;
  t.max_bytes = max_bytes;
  FileSink sink{&t, c, fd, &events};
  set_common(c, url, options, t);
  // A line too slow to bring the archive in reasonable time, or one that never ends, ends the download.
  PaceCheck pace{&t, DownloadPace(options.download_pace, DownloadPace::Clock::now())};
  // curl calls the transfer-info callback only while progress is turned on.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, check_pace);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &pace);
  // The archive's bytes as served: never decoded, so the signature sees what was signed.
  curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_file);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) return transfer_error("download", url, c, rc, t);
  announce_start(sink);  // an empty body announces its start here
  // The bytes written to fd. The descriptor stays open for the caller.
  return t.received;
}

}  // namespace tamvo::updater
