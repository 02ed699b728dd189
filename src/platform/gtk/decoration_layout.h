#pragma once
// The header bar's decoration layout ("left:right", comma-separated button
// names) as the window's standard buttons come and go. No GTK here.

#include <optional>
#include <string>
#include <string_view>

#include "core/window.h"

namespace tamvo::gtk {

/// The layout's name of a standard button: "close", "minimize", "maximize".
std::string_view layout_name(TitleButton button);

/// The layout holding the buttons a window allows, on the right: ":minimize,maximize,close".
std::string initial_decoration_layout(bool minimizable, bool maximizable, bool closable);

/// The layout without `button`; empty when the layout does not hold it.
std::optional<std::string> remove_layout_button(std::string_view layout, TitleButton button);

}  // namespace tamvo::gtk
