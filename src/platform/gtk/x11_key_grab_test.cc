// Key grabs against a real X server (Xvfb, started here): a grab holds the
// combination for every lock state, and a combination another client holds
// is an error, not a crash.

// gtest first: X11 defines None and Bool as macros.
#include <gtest/gtest.h>

#include "platform/gtk/x11_key_grab.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/gtk/global_shortcut_plugin.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/test_x_server.h"

namespace tamvo::gtk {
namespace {

// Set by the Xlib error handler below; other_client_grab zeroes it before each probe.
int last_x_error = 0;

// Returning 0 lets the test carry on where Xlib's default handler would end the process.
int record_x_error(Display*, XErrorEvent* event) {
  last_x_error = event->error_code;
  return 0;
}

class KeyGrabTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One Xvfb serves the whole suite, and DISPLAY points at it for every connection opened
    // afterwards.
    ASSERT_TRUE(testing::start_test_x_server(640, 480)) << "Xvfb did not start";
    adopt_main_thread();
  }
  static void TearDownTestSuite() { testing::stop_test_x_server(); }

  void SetUp() override {
    // A second X connection plays the other client, so its grabs conflict with those made through
    // GDK's display.
    other_ = XOpenDisplay(nullptr);
    ASSERT_NE(other_, nullptr);
    XSetErrorHandler(record_x_error);
  }
  void TearDown() override { XCloseDisplay(other_); }

  // What another client gets when it grabs the combination with these extra modifiers.
  int other_client_grab(unsigned modifiers) {
    last_x_error = 0;
    KeyCode space = XKeysymToKeycode(other_, XK_space);
    // The probe grabs and then releases at once, so it leaves nothing behind: 0 means the
    // combination was free, BadAccess means someone else holds it.
    XGrabKey(other_, space, modifiers, DefaultRootWindow(other_), False, GrabModeAsync, GrabModeAsync);
    XSync(other_, False);
    const int error = last_x_error;
    XUngrabKey(other_, space, modifiers, DefaultRootWindow(other_));
    XSync(other_, False);
    return error;
  }

  Display* other_ = nullptr;
  const Accelerator toggle_{kModControl | kModShift, XK_space};
};

TEST_F(KeyGrabTest, GrabHoldsTheCombinationWhateverTheLockKeys) {
  auto grab = KeyGrab::grab(toggle_);
  ASSERT_TRUE(grab) << grab.error();
  // Each lock state, alone and together, must already be taken by the one grab.
  for (unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
    EXPECT_EQ(other_client_grab(ControlMask | ShiftMask | locks), BadAccess) << "locks " << locks;
  }
  // Another combination stays free.
  EXPECT_EQ(other_client_grab(ControlMask), 0);
  // Resetting the unique_ptr runs the destructor, which must free the combination at once.
  grab->reset();
  EXPECT_EQ(other_client_grab(ControlMask | ShiftMask), 0) << "the grab outlived its owner";
}

TEST_F(KeyGrabTest, CombinationHeldByAnotherClientIsAnError) {
  KeyCode space = XKeysymToKeycode(other_, XK_space);
  // The other client takes a single lock variant, and grab() must still fail because it grabs
  // every variant.
  XGrabKey(other_, space, ControlMask | ShiftMask | Mod2Mask, DefaultRootWindow(other_), False, GrabModeAsync,
           GrabModeAsync);
  XSync(other_, False);
  auto grab = KeyGrab::grab(toggle_);
  ASSERT_FALSE(grab);
  EXPECT_NE(grab.error().find("already taken"), std::string::npos) << grab.error();
  // The refused attempt leaves none of its partial grabs behind.
  XUngrabKey(other_, space, ControlMask | ShiftMask | Mod2Mask, DefaultRootWindow(other_));
  XSync(other_, False);
  // With the other client's grab gone, the plain combination must be free again, which shows that
  // grab() released the variants it had taken.
  EXPECT_EQ(other_client_grab(ControlMask | ShiftMask), 0);
}

TEST_F(KeyGrabTest, EventsMatchTheCombinationWithAnyLockState) {
  auto grab = KeyGrab::grab(toggle_);
  ASSERT_TRUE(grab) << grab.error();
  const unsigned code = (*grab)->keycode();
  EXPECT_TRUE((*grab)->matches(code, ControlMask | ShiftMask));
  EXPECT_TRUE((*grab)->matches(code, ControlMask | ShiftMask | LockMask | Mod2Mask));
  EXPECT_FALSE((*grab)->matches(code, ControlMask));
  EXPECT_FALSE((*grab)->matches(code, ControlMask | ShiftMask | Mod1Mask));
  EXPECT_FALSE((*grab)->matches(code + 1, ControlMask | ShiftMask));
}

TEST_F(KeyGrabTest, ShortcutTableKeepsOneEntryPerTextAndReleasesIt) {
  // The callback does nothing; only registration and release are checked.
  GlobalShortcuts shortcuts([](Application&, std::string_view, ShortcutPhase) {});
  ASSERT_TRUE(shortcuts.register_shortcut(toggle_, "CommandOrControl+Shift+Space"));
  EXPECT_TRUE(shortcuts.is_registered("CommandOrControl+Shift+Space"));
  // Registering the same text a second time is refused.
  EXPECT_FALSE(shortcuts.register_shortcut(toggle_, "CommandOrControl+Shift+Space"));
  // While registered, the table's grab holds the combination; after unregistering, it is free
  // again.
  EXPECT_EQ(other_client_grab(ControlMask | ShiftMask), BadAccess);
  EXPECT_TRUE(shortcuts.unregister("CommandOrControl+Shift+Space"));
  EXPECT_FALSE(shortcuts.unregister("CommandOrControl+Shift+Space"));
  EXPECT_FALSE(shortcuts.is_registered("CommandOrControl+Shift+Space"));
  EXPECT_EQ(other_client_grab(ControlMask | ShiftMask), 0);
}

}  // namespace
}  // namespace tamvo::gtk
