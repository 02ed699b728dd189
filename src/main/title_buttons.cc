/*
 * Hides the window's three standard title-bar buttons, picks the window events after which they
 * must be hidden again, and tells whether the window's outer size goes past its monitor's work
 * area.
 */
#include "main/title_buttons.h"

namespace tamvo::shell {

void hide_title_buttons(Window& window) {
  for (TitleButton button : {TitleButton::Close, TitleButton::Minimize, TitleButton::Zoom}) {
    window.hide_title_button(button);  // false: no such button; the next is still hidden
  }
}

bool event_rehides_title_buttons(WindowEvent event) {
  switch (event) {
    case WindowEvent::Resized:
    case WindowEvent::Focused:
    case WindowEvent::ThemeChanged:
      return true;
    case WindowEvent::Moved:
    case WindowEvent::CloseRequested:
    case WindowEvent::Destroyed:
    case WindowEvent::ScaleFactorChanged:
    case WindowEvent::DragDrop:
      return false;
  }
  // Reached only for a value outside the listed enumerators, and such an event does not rehide the
  // buttons.
  return false;
}

void rehide_title_buttons(Window& window, WindowEvent event) {
  if (event_rehides_title_buttons(event)) hide_title_buttons(window);
}

bool window_exceeds_work_area(PhysicalSize outer, PhysicalSize work_area) {
  return outer.width > work_area.width || outer.height > work_area.height;
}

bool window_needs_maximizing(Window& window) {
  auto monitor = window.current_monitor();
  auto outer = window.outer_size();
  // Both queries are made before either answer is checked. A failed monitor query, no monitor, or
  // no outer size each give false.
  if (!monitor || !monitor.value() || !outer) return false;
  return window_exceeds_work_area(*outer, monitor.value()->work_area_size);
}

}  // namespace tamvo::shell
