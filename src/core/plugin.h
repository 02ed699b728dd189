#pragma once
// Plugins of the command bridge: named command sets that pages call as
// "plugin:NAME|COMMAND".

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/application.h"
#include "core/expected.h"
#include "core/invocation.h"

namespace tamvo {

class Plugin {
 public:
  virtual ~Plugin() = default;

  /// The plugin's name, as pages address it.
  virtual std::string name() const = 0;

  /// Called once when the application is built, with the plugin's entry of
  /// the plugin settings (null when it has none). An error fails the build.
  virtual Expected<bool> initialize(const nlohmann::json& settings, ApplicationHandle app) {
    (void)settings;
    (void)app;
    return true;
  }

  /// Handles one call of `command` (the text after "|"), on the main thread.
  /// Returns false when the plugin does not know the command; the bridge then
  /// refuses the call. The plugin answers through the invocation's resolver.
  virtual bool handle(std::string_view command, CommandInvocation invocation) = 0;
};

}  // namespace tamvo
