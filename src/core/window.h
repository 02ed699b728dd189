#pragma once
// A page window as the shell sees it: queries and commands. Main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "core/expected.h"

namespace tamvo {

/// Sizes and positions in physical pixels.
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct MonitorInfo {
  std::string name;
  PhysicalSize size;
  std::int32_t x = 0, y = 0;
  std::int32_t work_area_x = 0, work_area_y = 0;
  PhysicalSize work_area_size;  // the screen's usable area
  double scale_factor = 1.0;
};

/// Window events, in the platform's order.
enum class WindowEvent {
  Resized,
  Moved,
  CloseRequested,
  Destroyed,
  Focused,  // gained or lost
  ScaleFactorChanged,
  DragDrop,
  ThemeChanged,
};

/// The standard title-bar buttons, in the order in which they are hidden.
enum class TitleButton { Close = 0, Minimize = 1, Zoom = 2 };

class Window {
 public:
  virtual ~Window() = default;

  virtual std::string label() const = 0;

  // Queries: empty when the query failed.
  virtual std::optional<bool> is_visible() = 0;
  virtual std::optional<bool> is_minimized() = 0;
  virtual std::optional<bool> is_focused() = 0;
  virtual std::optional<bool> is_fullscreen() = 0;
  virtual std::optional<PhysicalSize> outer_size() = 0;
  /// The monitor that holds the window; a value of "no monitor" when none does.
  virtual Expected<std::optional<MonitorInfo>> current_monitor() = 0;

  // Commands: false when the command failed.
  virtual bool show() = 0;
  virtual bool hide() = 0;
  virtual bool minimize() = 0;
  virtual bool unminimize() = 0;
  virtual bool maximize() = 0;
  virtual bool toggle_maximize() = 0;
  virtual bool set_fullscreen(bool on) = 0;
  virtual bool focus() = 0;
  virtual bool close() = 0;
  /// Starts a window move as if the user dragged the title bar.
  virtual bool start_dragging() = 0;

  /// Hides one standard title-bar button; false when the window has no such button.
  virtual bool hide_title_button(TitleButton button) = 0;
};

}  // namespace tamvo
