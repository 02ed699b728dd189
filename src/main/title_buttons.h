#pragma once
// The window's standard title-bar buttons, which the page replaces with its
// own, and when the window is large enough to be maximised at start.

#include "core/window.h"

namespace tamvo::shell {

/// Hides Close, Minimize and Zoom, in that order; a button the window lacks is skipped.
void hide_title_buttons(Window& window);

/// True for the events after which the buttons are hidden again: Resized, Focused, ThemeChanged.
bool event_rehides_title_buttons(WindowEvent event);

/// The window-event listener: hides the buttons again after Resized, Focused and ThemeChanged only.
void rehide_title_buttons(Window& window, WindowEvent event);

/// True when `outer` is strictly wider or strictly taller than `work_area`.
bool window_exceeds_work_area(PhysicalSize outer, PhysicalSize work_area);

/// Asks for the monitor, then the outer size (always both); true only when both answer and it exceeds the work area.
bool window_needs_maximizing(Window& window);

}  // namespace tamvo::shell
