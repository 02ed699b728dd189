#pragma once
// The platform's "event" plugin: pages listen to named events through it.

#include <memory>

#include "core/plugin.h"
#include "platform/plugins/event_listeners.h"

namespace tamvo::plugins {

/// "listen" {event, handler: channel} answers the listener id; "unlisten" {event, eventId} answers null.
std::unique_ptr<Plugin> make_event_plugin(std::shared_ptr<EventListeners> listeners);

}  // namespace tamvo::plugins
