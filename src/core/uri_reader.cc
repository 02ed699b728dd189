#include "core/uri_reader.h"

#include <string>

namespace tamvo {
namespace {

// GLib keeps a "%" that starts no escape only in its relaxed mode, which also
// reads other texts differently from the strict parse: it drops tabs, line
// breaks and outer blanks, takes the last "@" of the authority as the end of
// the user information, ends the host at a ";" and reads an IPv6 zone after a
// bare "%". A WHATWG URL holds none of the first three, and WebKit keeps no
// ";" or "%" in the host of a web address. The relaxed mode is used only for a
// text where none of these arise, so that it reads the text as the strict
// parse would, apart from the lone "%".
bool relaxed_reads_like_strict(std::string_view text) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
  for (char c : text) {
    if (g_ascii_isspace(c) && c != ' ') return false;
  }
  const std::size_t colon = text.find_first_of(":/?#");
  if (colon == std::string_view::npos || text[colon] != ':' || text.substr(colon + 1, 2) != "//") return true;
  std::string_view authority = text.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const std::size_t at = authority.find('@');
  if (at != std::string_view::npos && authority.find('@', at + 1) != std::string_view::npos) return false;
  const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  return host.find_first_of(";%") == std::string_view::npos;
}

}  // namespace

Expected<UriHandle> read_uri(std::string_view text, GUriFlags flags) {
  const std::string owned(text);
  GError* error = nullptr;
  GUri* uri = g_uri_parse(owned.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | flags), &error);
  if (!uri && relaxed_reads_like_strict(text)) {
    uri = g_uri_parse(owned.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED | flags), nullptr);
  }
  if (!uri) {
    std::string message = error ? error->message : "not an absolute URL";
    g_clear_error(&error);
    return Error{message};
  }
  g_clear_error(&error);
  return UriHandle(uri);
}

}  // namespace tamvo
