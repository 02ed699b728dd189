#pragma once
// Routes decoded page calls: the decision, then a plugin, the bridge's own
// channel fetch, or the program's invoke handler. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/invocation.h"
#include "core/plugin.h"
#include "platform/bridge/call_route.h"
#include "platform/bridge/page_message.h"

namespace tamvo::bridge {

/// Answers one channel-data fetch of the calling frame.
using ChannelFetchFn = std::function<void(std::string_view command, const InvocationBody& body,
                                          const InvocationResolver& resolver)>;

class CallDispatcher {
 public:
  struct Options {
    DecideFn decide;
    std::function<bool(CommandInvocation)> invoke_handler;  // null: every command is unknown
    std::function<void(const std::string&)> write_stderr;   // null: standard error
  };

  explicit CallDispatcher(Options options);

  /// Adds a plugin; false when its name is empty, reserved or taken.
  bool add_plugin(std::unique_ptr<Plugin> plugin);
  /// The registered plugins, in registration order.
  std::vector<Plugin*> plugins() const;

  /// Decides `call` from `caller` and hands it on; a refusal answers through `resolver`,
  /// and so does a call with a problem of its own once its key is right.
  /// False when the call was dropped (its key is wrong): it must get no answer at all.
  bool dispatch(IncomingCall call, CallingWebview caller, InvocationResolver resolver,
                ChannelOpener open_channel, const ChannelFetchFn& fetch);

 private:
  Options options_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::map<std::string, Plugin*, std::less<>> by_name_;
};

}  // namespace tamvo::bridge
