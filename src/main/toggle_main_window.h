#pragma once
// The global shortcut's handler: puts the application away, or brings its
// window "main" back in full screen and focused.

#include "core/application.h"

namespace tamvo::shell {

/// The phase of a shortcut event.
enum class ShortcutPhase { Pressed, Released };

/// On Pressed: hides the application when window "main" is in front and in use, else brings it back. Main thread.
void toggle_main_window(Application& app, ShortcutPhase phase);

}  // namespace tamvo::shell
