/*
 * Grabs a key combination on the X root window for every state of the lock keys, and recognises
 * key events that carry it. grab() turns the accelerator into a key code and an X modifier mask,
 * then finds the bits that hold CapsLock, NumLock and ScrollLock. It grabs the key once for each
 * subset of those lock bits, because an X grab matches its modifiers exactly. Errors are caught
 * through GDK's X11 error trap, and on any error every grab just made is released again. The
 * destructor releases the same set, and matches() compares events with the lock bits masked off.
 */
#include "platform/gtk/x11_key_grab.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <string>
#include <vector>

namespace tamvo::gtk {
namespace {

// The modifier bit (Mod1..Mod5) that carries `keysym`, or 0.
unsigned modifier_mask_of(Display* display, KeySym keysym) {
  // A keysym that is not on the keyboard has no key code, and so no modifier.
  KeyCode code = XKeysymToKeycode(display, keysym);
  if (code == 0) return 0;
  unsigned mask = 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return 0;
  // The map has 8 rows (Shift, Lock, Control, Mod1..Mod5) of max_keypermod key codes each, and a
  // row's index is its bit: row 3 gives Mod1Mask (8). A key found in several rows keeps the last
  // one.
  for (int mod = 0; mod < 8; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (map->modifiermap[mod * map->max_keypermod + k] == code) mask = 1u << mod;
    }
  }
  XFreeModifiermap(map);
  return mask;
}

unsigned x_modifiers(const Accelerator& accelerator, Display* display) {
  unsigned mask = 0;
  if (accelerator.modifiers & kModShift) mask |= ShiftMask;
  if (accelerator.modifiers & kModControl) mask |= ControlMask;
  if (accelerator.modifiers & kModAlt) mask |= Mod1Mask;
  if (accelerator.modifiers & kModSuper) {
    // Super is looked up because keymaps put it on different bits; Mod4 is used when Super_L is on
    // no modifier.
    unsigned super = modifier_mask_of(display, XK_Super_L);
    mask |= super ? super : Mod4Mask;
  }
  return mask;
}

// Every combination of the lock modifiers, none included.
std::vector<unsigned> lock_combinations(unsigned lock_masks) {
  // The `bit &&` test stops the loop once the shift runs past the top bit.
  std::vector<unsigned> bits;
  for (unsigned bit = 1; bit && bit <= lock_masks; bit <<= 1)
    if (lock_masks & bit) bits.push_back(bit);
  std::vector<unsigned> combos;
  // n counts from 0 to 2^bits - 1, and bit i of n picks bits[i]. Example: locks Lock|Mod2 (2|16)
  // give 0, 2, 16, 18; an empty mask gives just 0.
  for (unsigned n = 0; n < (1u << bits.size()); ++n) {
    unsigned combo = 0;
    for (std::size_t i = 0; i < bits.size(); ++i)
      if (n & (1u << i)) combo |= bits[i];
    combos.push_back(combo);
  }
  return combos;
}

void ungrab_all(Display* display, Window root, unsigned keycode, unsigned modifiers, unsigned locks) {
  // Releases exactly the set that grab() made, so it must be given the same locks value.
  for (unsigned combo : lock_combinations(locks)) XUngrabKey(display, keycode, modifiers | combo, root);
}

}  // namespace

Expected<std::unique_ptr<KeyGrab>> KeyGrab::grab(const Accelerator& accelerator) {
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (!gdk_display || !GDK_IS_X11_DISPLAY(gdk_display)) return Error{"global shortcuts need an X11 display"};
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  Window root = DefaultRootWindow(display);

  KeyCode keycode = XKeysymToKeycode(display, accelerator.keysym);
  if (keycode == 0) return Error{"the key of the shortcut is not on this keyboard"};
  const unsigned modifiers = x_modifiers(accelerator, display);
  unsigned locks = LockMask | modifier_mask_of(display, XK_Num_Lock) | modifier_mask_of(display, XK_Scroll_Lock);
  // A lock bit that is also part of the combination is dropped from the locks, so it is matched as
  // a modifier and not ignored.
  locks &= ~modifiers;

  // A combination another client holds fails with BadAccess: trap it rather than die.
  gdk_x11_display_error_trap_push(gdk_display);
  for (unsigned combo : lock_combinations(locks))
    XGrabKey(display, keycode, modifiers | combo, root, False, GrabModeAsync, GrabModeAsync);
  // XSync makes the server answer every grab before the trap is popped, so a refusal is counted
  // here and not later.
  XSync(display, False);
  int error = gdk_x11_display_error_trap_pop(gdk_display);
  if (error != 0) {
    // The cleanup runs under its own trap and its errors are ignored, so a release that fails
    // cannot end the process.
    gdk_x11_display_error_trap_push(gdk_display);
    ungrab_all(display, root, keycode, modifiers, locks);
    XSync(display, False);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    if (error == BadAccess) return Error{"the key combination is already taken by another program"};
    return Error{"the X server refused the key grab (error " + std::to_string(error) + ")"};
  }
  return std::unique_ptr<KeyGrab>(new KeyGrab(keycode, modifiers, locks));
}

KeyGrab::KeyGrab(unsigned keycode, unsigned modifiers, unsigned lock_masks)
    : keycode_(keycode), modifiers_(modifiers), lock_masks_(lock_masks) {}

KeyGrab::~KeyGrab() {
  GdkDisplay* gdk_display = gdk_display_get_default();
  // Without an X11 display there is nothing to release against.
  if (!gdk_display || !GDK_IS_X11_DISPLAY(gdk_display)) return;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  gdk_x11_display_error_trap_push(gdk_display);
  ungrab_all(display, DefaultRootWindow(display), keycode_, modifiers_, lock_masks_);
  XSync(display, False);  // the combination is free as soon as this returns
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

bool KeyGrab::matches(unsigned keycode, unsigned state) const {
  const unsigned relevant = ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
  // Non-modifier state bits such as mouse buttons, and the lock bits, are masked off before an
  // exact comparison. Example: a Ctrl+Shift grab with locks Lock|Mod2 and state Control|Shift|Mod2
  // (4|1|16) reduces to 5 and matches; adding Mod1 gives 13, which does not.
  return keycode == keycode_ && ((state & relevant & ~lock_masks_) == modifiers_);
}

}  // namespace tamvo::gtk
