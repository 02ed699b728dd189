#pragma once
// The page API scripts that every web view gets after the bridge's own.

#include <array>
#include <string_view>

namespace tamvo::config {

struct PageApiScripts {
  std::string_view core;             // defines the page's global API object
  std::string_view global_shortcut;  // adds "globalShortcut" to it
  std::string_view process;          // adds "process" to it
  std::string_view updater;          // adds "updater" to it

  /// The four texts in the order they are appended.
  std::array<std::string_view, 4> in_order() const { return {core, global_shortcut, process, updater}; }
};

}  // namespace tamvo::config
