/*
 * Derives the call text of a manifest's command and the allow/deny permission identifier named
 * after a command.
 */
#include "acl/permission.h"

namespace tamvo::acl {

std::string command_text(std::string_view manifest_key, std::string_view command) {
  if (manifest_key == APP_MANIFEST_KEY) return std::string(command);
  std::string_view plugin = manifest_key;
  // "core:window" and "close" give "plugin:window|close".
  if (plugin.starts_with("core:")) plugin.remove_prefix(5);
  std::string text = "plugin:";
  text.append(plugin).append("|").append(command);
  return text;
}

std::string pair_permission_id(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  // "allow-" and "set_title" give "allow-set-title".
  for (char c : command) id.push_back(c == '_' ? '-' : c);
  return id;
}

}  // namespace tamvo::acl
