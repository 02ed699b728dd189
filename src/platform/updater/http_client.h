#pragma once
// HTTPS requests of the updater, with libcurl: the system's proxy settings
// (the proxy environment variables) and trust store, TLS verification on,
// bounded waits, redirects only to the allowed schemes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/expected.h"
#include "platform/updater/download_pace.h"

namespace tamvo::updater {

struct HttpOptions {
  std::string user_agent;
  bool allow_plain_http = false;      // "http" besides "https", redirects included
  long connect_timeout_seconds = 30;  // per connection
  long request_timeout_seconds = 60;  // a whole text request
  PaceLimits download_pace;           // a download slower or longer than these ends
#ifdef TAMVO_UPDATER_TEST_TRUST
  // Test builds only; a release build has none of these.
  std::string extra_ca_pem;  // trusted besides the system's store
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
#endif
};

/// Fetches `url`; its body, at most `max_bytes` long.
Expected<std::string> http_get_text(const std::string& url, const HttpOptions& options, std::size_t max_bytes);

struct DownloadEvents {
  /// Once the answer starts: its length when the server gives one.
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  /// As data arrives: bytes so far.
  std::function<void(std::uint64_t downloaded)> progress;
};

/// Streams the body of `url` into `fd`, at most `max_bytes`; the bytes written.
/// A download that breaks `options.download_pace` ends with an error that says which limit.
Expected<std::uint64_t> http_download(const std::string& url, const HttpOptions& options, int fd,
                                      std::uint64_t max_bytes, const DownloadEvents& events);

}  // namespace tamvo::updater
