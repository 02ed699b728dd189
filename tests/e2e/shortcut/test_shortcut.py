"""The global shortcut: Control+Shift+Space hides the application or brings its window back."""

import os
import subprocess
import time

import tamvo_e2e as e2e

PAGES = os.path.join(os.environ["TAMVO_E2E_PAGES"], "shortcut")
FULLSCREEN = "_NET_WM_STATE_FULLSCREEN"
HIDDEN = "_NET_WM_STATE_HIDDEN"



class ShortcutTest(e2e.ProgramTest):
    PAGES = PAGES

    def setUp(self):
        super().setUp()
        self.window = self.start_shown(wm=True)[0]
        e2e.wait_until(lambda: self.display.active_window() == self.window, 10, what="the window's focus")

    def visible(self):
        return self.window in self.display.find_windows("tamvo")

    def press(self):
        self.display.xdotool("key", "ctrl+shift+space")

    def wait_shown_full_screen_and_focused(self):
        e2e.wait_until(self.visible, 10, what="the window shown")
        e2e.wait_until(lambda: FULLSCREEN in self.display.window_state(self.window), 10, what="full screen")
        e2e.wait_until(lambda: self.display.active_window() == self.window, 10, what="the focus")
        self.assertNotIn(HIDDEN, self.display.window_state(self.window))

    def test_press_hides_the_focused_window_and_the_next_brings_it_back_full_screen_and_focused(self):
        self.press()
        e2e.wait_until(lambda: not self.visible(), 10, what="the window hidden")
        self.press()
        self.wait_shown_full_screen_and_focused()
        # And again: in front and focused, the press puts it away.
        self.press()
        e2e.wait_until(lambda: not self.visible(), 10, what="the window hidden again")
        self.assertTrue(self.program.running(), self.program.stderr())

    def test_lock_keys_do_not_matter(self):
        self.display.xdotool("key", "Num_Lock")
        self.display.xdotool("key", "Caps_Lock")
        self.press()
        e2e.wait_until(lambda: not self.visible(), 10, what="the window hidden with the locks on")
        self.press()
        self.wait_shown_full_screen_and_focused()

    def test_release_does_nothing(self):
        self.display.xdotool("keydown", "ctrl+shift+space")
        e2e.wait_until(lambda: not self.visible(), 10, what="the window hidden")
        self.display.xdotool("keyup", "ctrl+shift+space")
        # A release that acted would show the window again; give it the time a press takes.
        time.sleep(1.0)
        self.assertFalse(self.visible())

    def test_minimised_window_is_restored_full_screen_and_focused(self):
        self.display.xdotool("windowminimize", self.window)
        e2e.wait_until(lambda: HIDDEN in self.display.window_state(self.window), 10, what="the window minimised")
        self.press()
        self.wait_shown_full_screen_and_focused()

    def test_window_that_lost_the_focus_is_brought_back_not_hidden(self):
        other = subprocess.Popen(["xmessage", "-geometry", "300x100+10+10", "another application"],
                                 env=self.display.child_env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            other_window = e2e.wait_until(lambda: self.display.find_windows("xmessage"), 10, what="xmessage")[0]
            self.display.xdotool("windowactivate", "--sync", other_window)
            e2e.wait_until(lambda: self.display.active_window() != self.window, 10, what="the focus elsewhere")
            self.press()
            self.wait_shown_full_screen_and_focused()
        finally:
            other.terminate()
            other.wait(5)


if __name__ == "__main__":
    e2e.run_tests()
