#pragma once
// A key combination grabbed system-wide on the X11 root window, through GDK's
// X11 display. Main thread only.

#include <cstdint>
#include <memory>

#include "core/expected.h"
#include "platform/gtk/accelerator.h"

namespace tamvo::gtk {

class KeyGrab {
 public:
  /// Grabs the combination for every state of the lock keys; an error when the
  /// display is not X11, the key has no key code or the X server refuses the grab.
  static Expected<std::unique_ptr<KeyGrab>> grab(const Accelerator& accelerator);
  ~KeyGrab();
  KeyGrab(const KeyGrab&) = delete;
  KeyGrab& operator=(const KeyGrab&) = delete;

  /// Whether a key event (its key code and modifier state) is this combination.
  bool matches(unsigned keycode, unsigned state) const;
  /// The grabbed key's code.
  unsigned keycode() const { return keycode_; }

 private:
  KeyGrab(unsigned keycode, unsigned modifiers, unsigned lock_masks);
  unsigned keycode_;
  unsigned modifiers_;
  unsigned lock_masks_;  // NumLock, CapsLock, ScrollLock: ignored when matching
};

}  // namespace tamvo::gtk
