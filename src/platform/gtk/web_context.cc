/*
 * Builds a WebKit web context whose website data and cache live in folders named by `identifier`
 * under the user's data and cache directories.
 */
#include "platform/gtk/web_context.h"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <string>

namespace tamvo::gtk {

WebKitWebContext* create_web_context(std::string_view identifier) {
  const std::string name(identifier);
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), name.c_str(), nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), name.c_str(), nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir,
                                                                   "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // The context keeps the data manager it was built with, so this reference is dropped here; the
  // caller owns the returned context.
  g_object_unref(data);
  return context;
}

}  // namespace tamvo::gtk
