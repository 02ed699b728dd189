/*
 * Parses URLs with GLib's GUri, keeping encoded escapes as they are. Returns the scheme and host
 * in lower case, the port when one is given, and the URL text as GLib writes it back.
 */
#include "platform/core/url.h"

#include <glib.h>

#include <string>

namespace tamvo {

std::optional<ParsedUrl> parse_url(std::string_view text) {
  std::string owned(text);
  GError* error = nullptr;
  GUri* uri = g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED, &error);
  if (!uri) {
    g_clear_error(&error);
    return std::nullopt;
  }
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
  // g_uri_get_port gives -1 when no port is present, so the port then stays unset.
  if (port >= 0) url.port = port;
  char* full = g_uri_to_string(uri);
  // Falls back to the input text if GLib cannot write the URL back.
  url.text = full ? full : owned;
  g_free(full);
  g_uri_unref(uri);
  return url;
}

Expected<ParsedUrl> try_parse_url(std::string_view text) {
  std::string owned(text);
  GError* error = nullptr;
  GUri* uri = g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED, &error);
  if (!uri) {
    std::string message = error ? error->message : "not an absolute URL";
    g_clear_error(&error);
    return Error{message};
  }
  g_uri_unref(uri);
  // The first parse captures GLib's error message, and the second through parse_url cannot fail
  // since the first succeeded.
  return *parse_url(owned);
}

}  // namespace tamvo
