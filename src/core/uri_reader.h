#pragma once
// GLib's URI parser, reading URLs as the web view writes them.
//
// WebKit writes URLs by the WHATWG URL standard, which keeps a "%" that starts
// no escape ("?q=100%", "/a%zz") where RFC 3986, and so GLib's strict parse,
// refuses it. The reader takes such a "%" as it stands.

#include <glib.h>

#include <memory>
#include <string_view>

#include "core/expected.h"

namespace tamvo {

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriHandle = std::unique_ptr<GUri, UriUnref>;

/// Parses an absolute URL with G_URI_FLAGS_ENCODED and `flags`, a "%" that starts no escape
/// kept as it is; the error is the parser's own text.
Expected<UriHandle> read_uri(std::string_view text, GUriFlags flags = G_URI_FLAGS_NONE);

}  // namespace tamvo
