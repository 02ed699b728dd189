/*
 * Builds and edits GTK header-bar decoration layouts: text of the form "left:right" with
 * comma-separated button names. initial_decoration_layout puts the allowed buttons on the right.
 * remove_layout_button splits a layout into sides and items, drops the named button and joins the
 * rest back together.
 */
#include "platform/gtk/decoration_layout.h"

#include <vector>

namespace tamvo::gtk {
namespace {

// Keeps empty pieces, so "" gives one empty string and ":a" gives "" and "a".
std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(sep, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string join(const std::vector<std::string>& parts, char sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back(sep);
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string_view layout_name(TitleButton button) {
  switch (button) {
    case TitleButton::Close: return "close";
    case TitleButton::Minimize: return "minimize";
    case TitleButton::Zoom: return "maximize";
  }
  // Reached only for a value outside the enum.
  return "";
}

std::string initial_decoration_layout(bool minimizable, bool maximizable, bool closable) {
  std::vector<std::string> right;
  if (minimizable) right.emplace_back(layout_name(TitleButton::Minimize));
  if (maximizable) right.emplace_back(layout_name(TitleButton::Zoom));
  if (closable) right.emplace_back(layout_name(TitleButton::Close));
  // With no button allowed, the layout is just ":".
  std::string layout(":");
  layout += join(right, ',');
  return layout;
}

// Drops every occurrence, and any empty items, on both sides. Removing Zoom from
// ":minimize,maximize,close" gives ":minimize,close", and removing it from ":minimize" gives
// nullopt.
std::optional<std::string> remove_layout_button(std::string_view layout, TitleButton button) {
  const std::string_view name = layout_name(button);
  bool found = false;
  std::vector<std::string> sides = split(layout, ':');
  for (std::string& side : sides) {
    std::vector<std::string> kept;
    for (std::string& item : split(side, ',')) {
      if (item == name) {
        found = true;
      } else if (!item.empty()) {
        kept.push_back(std::move(item));
      }
    }
    side = join(kept, ',');
  }
  if (!found) return std::nullopt;
  return join(sides, ':');
}

}  // namespace tamvo::gtk
