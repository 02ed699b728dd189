#pragma once
// Key combinations in the accelerator text form ("CommandOrControl+Shift+Space"):
// modifiers and one key, joined by "+". No GTK here.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace tamvo::gtk {

/// Modifier flags of an accelerator.
enum AcceleratorModifier : std::uint32_t {
  kModShift = 1u << 0,
  kModControl = 1u << 1,
  kModAlt = 1u << 2,
  kModSuper = 1u << 3,
};

/// A parsed key combination: modifier flags and the X keysym of its key.
struct Accelerator {
  std::uint32_t modifiers = 0;
  std::uint32_t keysym = 0;
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

/// Parses "Mod+Mod+Key" (names without regard to case; "CommandOrControl" is Control here);
/// an error names the part that is not understood.
Expected<Accelerator> parse_shortcut(std::string_view text);

}  // namespace tamvo::gtk
