#pragma once
// The one web context that every web view of the application shares.

#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace tamvo::gtk {

/// A new web context whose data lives in the user's folders named `identifier`.
WebKitWebContext* create_web_context(std::string_view identifier);

}  // namespace tamvo::gtk
