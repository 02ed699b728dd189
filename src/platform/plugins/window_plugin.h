#pragma once
// The platform's "window" plugin: the page's commands on its own window.

#include <memory>

#include "core/application.h"
#include "core/plugin.h"

namespace tamvo::plugins {

/// close, is_fullscreen, minimize, set_fullscreen {value}, start_dragging, toggle_maximize,
/// each on the window that holds the calling web view.
std::unique_ptr<Plugin> make_window_plugin(ApplicationHandle app);

}  // namespace tamvo::plugins
