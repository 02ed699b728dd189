/*
 * Routes one decoded page call. It builds the facts from the call and its caller, asks the
 * decision for a route, and wipes the call's key. It then answers in a fixed order: a drop writes
 * a stderr line and gets no answer; the call's own problem comes next, then a refusal, then a body
 * problem. Any other call becomes a CommandInvocation for the channel fetch, a plugin, or the
 * invoke handler. Plugins are owned by plugins_, and by_name_ indexes the same objects by name.
 */
#include "platform/bridge/call_dispatcher.h"

#include <cstdio>

#include "acl/decision.h"

namespace tamvo::bridge {
namespace {

// Adds the newline and flushes at once, so each dropped-call line reaches standard error whole and
// without delay.
void default_stderr(const std::string& line) {
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

CallDispatcher::CallDispatcher(Options options) : options_(std::move(options)) {
  // Every drop calls write_stderr, so it must never stay null.
  if (!options_.write_stderr) options_.write_stderr = default_stderr;
}

bool CallDispatcher::add_plugin(std::unique_ptr<Plugin> plugin) {
  if (!plugin) return false;
  std::string name = plugin->name();
  // The command text puts '|' between plugin name and command (plugin:window|close), so a name
  // holding it is refused, as is the bridge's reserved channel name.
  if (name.empty() || name == kChannelPluginName || name.find('|') != std::string::npos ||
      by_name_.contains(name)) {
    return false;
  }
  // by_name_ holds raw pointers to the objects plugins_ owns; both grow together, so each pointer
  // lives as long as the dispatcher.
  by_name_.emplace(name, plugin.get());
  plugins_.push_back(std::move(plugin));
  return true;
}

std::vector<Plugin*> CallDispatcher::plugins() const {
  std::vector<Plugin*> out;
  for (const auto& p : plugins_) out.push_back(p.get());
  return out;
}

bool CallDispatcher::dispatch(IncomingCall call, CallingWebview caller, InvocationResolver resolver,
                              ChannelOpener open_channel, const ChannelFetchFn& fetch) {
  // The facts are views into call and caller, so the decision must run before the key is wiped and
  // before anything is moved out.
  const CallFacts facts{call.command, caller.window_label, caller.label, call.frame_uri, call.key,
                        call.opaque_origin};
  Route route = options_.decide ? options_.decide(facts) : Route{RefuseCall{"Command " + call.command +
                                                                            " not allowed by ACL"}};
  // The call's key is no longer needed; keep it no longer than that.
  std::fill(call.key.begin(), call.key.end(), '\0');
  call.key.clear();

  // The drop is checked first, so a call whose key is wrong gets no answer even when it also has a
  // problem.
  if (auto* drop = std::get_if<DropCall>(&route)) {
    options_.write_stderr(drop->stderr_line);
    return false;
  }
  if (!call.problem.empty()) {
    resolver.reject(std::move(call.problem));
    return true;
  }
  // The refusal is checked before body_problem, so a refused call never learns whether its body
  // could be read.
  if (auto* refuse = std::get_if<RefuseCall>(&route)) {
    resolver.reject(std::move(refuse->message));
    return true;
  }
  if (!call.body_problem.empty()) {
    resolver.reject(std::move(call.body_problem));
    return true;
  }

  CommandInvocation invocation;
  invocation.command = call.command;
  invocation.webview = std::move(caller);
  invocation.context_id = call.context_id;
  invocation.body = std::move(call.body);
  // The resolver is copied, not moved, because dispatch still rejects through it when a plugin or
  // the handler declines.
  invocation.resolver = resolver;
  invocation.open_channel = std::move(open_channel);

  if (auto* to_plugin = std::get_if<RouteToPlugin>(&route)) {
    // add_plugin never registers this name, so it cannot be found in by_name_ and is served only
    // by fetch.
    if (to_plugin->plugin == kChannelPluginName) {
      if (fetch) {
        fetch(to_plugin->command, invocation.body, resolver);
      } else {
        resolver.reject(acl::command_not_found_error(to_plugin->command));
      }
      return true;
    }
    auto it = by_name_.find(to_plugin->plugin);
    if (it == by_name_.end()) {
      resolver.reject(acl::plugin_not_found_error(to_plugin->plugin));
      return true;
    }
    // The plugin sees its own command, e.g. "close" rather than "plugin:window|close".
    invocation.command = to_plugin->command;
    if (!it->second->handle(to_plugin->command, std::move(invocation))) {
      resolver.reject(acl::command_not_found_error(to_plugin->command));
    }
    return true;
  }

  // A null handler, or one returning false, gives "not found" naming the call's original command
  // text.
  if (!options_.invoke_handler || !options_.invoke_handler(std::move(invocation))) {
    resolver.reject(acl::command_not_found_error(call.command));
  }
  return true;
}

}  // namespace tamvo::bridge
