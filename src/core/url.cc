#include "core/url.h"

#include <string>

#include "core/uri_reader.h"

namespace tamvo {

std::optional<ParsedUrl> parse_url(std::string_view text) {
  Expected<ParsedUrl> url = try_parse_url(text);
  if (!url) return std::nullopt;
  return std::move(*url);
}

Expected<ParsedUrl> try_parse_url(std::string_view text) {
  Expected<UriHandle> read = read_uri(text);
  if (!read) return Error{read.error()};
  GUri* uri = read->get();
  ParsedUrl url;
  const char* scheme = g_uri_get_scheme(uri);
  url.scheme = scheme ? scheme : "";
  for (char& c : url.scheme) c = g_ascii_tolower(c);
  const char* host = g_uri_get_host(uri);
  if (host && *host) {
    url.has_host = true;
    url.host = host;
    for (char& c : url.host) c = g_ascii_tolower(c);
  }
  int port = g_uri_get_port(uri);
  if (port >= 0) url.port = port;
  char* full = g_uri_to_string(uri);
  url.text = full ? full : std::string(text);
  g_free(full);
  return url;
}

}  // namespace tamvo
