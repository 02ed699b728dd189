/*
 * Implements system-wide shortcuts on X11. Registering grabs a key combination through KeyGrab on
 * the main thread and records it in a table under its text. A GDK filter on the root window passes
 * every key press and release to on_key_event, which matches it against the table and calls the
 * handler with Pressed or Released. A mutex guards the table because registration and removal can
 * come from any thread, while grabbing and delivery happen on the main thread. The handler is
 * called only once set_app has supplied an application.
 */
#include "platform/gtk/global_shortcut_plugin.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <future>

#include "core/main_loop.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/x11_key_grab.h"

namespace tamvo::gtk {
namespace {

// Non-key events pass through untouched. A key event that matches a registered shortcut is
// removed, so GTK and the page never see it.
GdkFilterReturn root_key_filter(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto* xevent = static_cast<XEvent*>(native);
  if (xevent->type != KeyPress && xevent->type != KeyRelease) return GDK_FILTER_CONTINUE;
  auto* shortcuts = static_cast<GlobalShortcuts*>(data);
  const bool ours = shortcuts->on_key_event(xevent->type == KeyPress, xevent->xkey.keycode, xevent->xkey.state);
  return ours ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

}  // namespace

GlobalShortcuts::GlobalShortcuts(ShortcutHandler handler) : handler_(std::move(handler)) {}

// The filter was added with `this` as its data, so it must be removed here before the object is
// gone.
GlobalShortcuts::~GlobalShortcuts() {
  if (filter_installed_) gdk_window_remove_filter(gdk_get_default_root_window(), root_key_filter, this);
}

void GlobalShortcuts::set_app(ApplicationHandle app) { app_ = std::move(app); }

// From another thread, the grab is posted to the main loop and this call blocks on the future
// until it runs. Capturing by reference works because this frame waits. If the post is refused, an
// error is returned without waiting.
Expected<bool> GlobalShortcuts::register_shortcut(const Accelerator& accelerator, std::string text) {
  if (on_main_thread()) return grab_on_main_thread(accelerator, std::move(text));
  std::promise<Expected<bool>> reply;
  auto answer = reply.get_future();
  bool posted = post_to_main([&] { reply.set_value(grab_on_main_thread(accelerator, text)); });
  if (!posted) return Error{"the event loop is gone"};
  return answer.get();
}

// The duplicate check runs before the grab, so registering the same text twice grabs nothing new.
// The root filter is installed on the first successful grab and stays installed for the object's
// life.
Expected<bool> GlobalShortcuts::grab_on_main_thread(const Accelerator& accelerator, std::string text) {
  if (is_registered(text)) return Error{"the shortcut \"" + text + "\" is already registered"};
  auto grab = KeyGrab::grab(accelerator);
  if (!grab) return Error{grab.error()};
  install_filter();
  std::lock_guard lock(mutex_);
  entries_.push_back(Entry{std::move(text), std::move(*grab), false});
  return true;
}

void GlobalShortcuts::install_filter() {
  if (filter_installed_) return;
  gdk_window_add_filter(gdk_get_default_root_window(), root_key_filter, this);
  filter_installed_ = true;
}

bool GlobalShortcuts::is_registered(std::string_view text) const {
  std::lock_guard lock(mutex_);
  for (const Entry& e : entries_)
    if (e.text == text) return true;
  return false;
}

// The entry is taken out under the lock, but its KeyGrab is destroyed outside the lock. When
// called off the main thread, the grab's deletion is queued to the main loop. Either way, the
// result is true once the entry is removed.
bool GlobalShortcuts::unregister(std::string_view text) {
  std::unique_ptr<KeyGrab> released;
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->text == text) {
        released = std::move(it->grab);
        entries_.erase(it);
        break;
      }
    }
  }
  if (!released) return false;
  if (on_main_thread()) {
    released.reset();
  } else {
    auto* grab = released.release();
    if (!post_to_main([grab] { delete grab; })) {
      // The loop is gone; the grab ends with the connection.
    }
  }
  return true;
}

// On a press, the first entry whose grab matches both keycode and modifier state fires Pressed and
// is marked held. On a release, the first held entry with the same keycode fires Released. For
// example, with Ctrl+K held, letting go of Ctrl first and then K still matches on K's keycode and
// ends the press.
bool GlobalShortcuts::on_key_event(bool press, unsigned keycode, unsigned state) {
  std::string fired;
  ShortcutPhase phase = ShortcutPhase::Pressed;
  {
    std::lock_guard lock(mutex_);
    for (Entry& e : entries_) {
      if (press) {
        if (!e.grab->matches(keycode, state)) continue;
        if (e.held) return true;  // a key repeat while the combination is held
        e.held = true;
        fired = e.text;
        break;
      }
      // The release of the key ends the press, whichever modifiers are still down.
      if (e.held && e.grab->keycode() == keycode) {
        e.held = false;
        fired = e.text;
        phase = ShortcutPhase::Released;
        break;
      }
    }
  }
  // Key events that match no entry return false, so the filter lets GDK continue with them.
  if (fired.empty()) return false;
  // Outside the lock: the handler may change the table.
  if (handler_ && app_) run_guarded([&] { handler_(*app_, fired, phase); });
  return true;
}

GlobalShortcutPlugin::GlobalShortcutPlugin(ShortcutHandler handler)
    : state_(std::make_shared<GlobalShortcuts>(std::move(handler))) {}

// The settings are ignored. Only the application handle is kept, which enables handler calls in
// on_key_event.
Expected<bool> GlobalShortcutPlugin::initialize(const nlohmann::json&, ApplicationHandle app) {
  state_->set_app(std::move(app));
  return true;
}

bool GlobalShortcutPlugin::handle(std::string_view, CommandInvocation) { return false; }

}  // namespace tamvo::gtk
