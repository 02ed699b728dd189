"""The window "main": the program's one window on a real X server."""

import os
import subprocess

import tamvo_e2e as e2e

PAGES = os.path.join(os.environ["TAMVO_E2E_PAGES"], "window")
USER_AGENT = ("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
              "Safari/605.1.15 MorloDesktop/0.6.0 (+https://web.morlo.test)")
PAGE_COLOUR = (0x1A, 0x9E, 0x5C)



def read_ppm(display, png_path):
    """The screenshot's pixels as (width, height, bytes of RGB)."""
    data = subprocess.run(["convert", png_path, "ppm:-"], env=display.child_env(), check=True,
                          capture_output=True).stdout
    # P6 <w> <h> <max>\n<pixels>
    parts = data.split(maxsplit=4)
    assert parts[0] == b"P6", parts[0]
    return int(parts[1]), int(parts[2]), parts[4]


def window_role(display, window):
    r = subprocess.run(["xprop", "-id", window, "WM_WINDOW_ROLE"], env=display.child_env(),
                       capture_output=True, text=True)
    return r.stdout.split("=", 1)[1].strip().strip('"') if "=" in r.stdout else None


class WindowTest(e2e.ProgramTest):
    PAGES = PAGES

    def test_one_window_main_centred_on_the_frontend_page_with_the_user_agent(self):
        windows = self.start_shown()
        self.assertEqual(len(windows), 1, windows)
        window = windows[0]
        self.assertEqual(window_role(self.display, window), "main")
        self.assertEqual(self.display.geometry(window), (320, 140, 1280, 800))

        report = self.site.wait_report(lambda r: r.get("loaded"))
        self.assertEqual(report["href"], "https://web.morlo.test/")
        self.assertEqual(report["userAgent"], USER_AGENT)
        # The page has the whole window: nothing of the title bar takes room.
        self.assertEqual((report["innerWidth"], report["innerHeight"]), (1280, 800))
        first = self.site.wait_request(lambda r: r["path"] == "/")
        self.assertEqual(first["host"], "web.morlo.test")
        self.assertEqual(first["user_agent"], USER_AGENT)
        self.assertTrue(self.program.running(), self.program.stderr())

    def test_screenshot_shows_the_page_to_the_top_edge_without_title_bar_elements(self):
        window = self.start_shown(wm=True)[0]
        x, y, width, height = self.display.geometry(window)
        shot = self.display.screenshot(e2e.artefact_path("window-main.png"))
        screen_width, _, pixels = read_ppm(self.display, shot)
        off = []
        for row in range(y, y + height):
            for col in range(x, x + width, 4):
                i = 3 * (row * screen_width + col)
                pixel = tuple(pixels[i:i + 3])
                if any(abs(a - b) > 8 for a, b in zip(pixel, PAGE_COLOUR)):
                    off.append((col, row, pixel))
        self.assertEqual(off[:10], [], f"{len(off)} pixels of the window are not the page; see {shot}")

    def test_window_is_never_smaller_than_900_by_600(self):
        window = self.start_shown(wm=True)[0]
        self.display.xdotool("windowsize", window, "600", "400")
        # The window manager answers with the size it allows; give it a moment to settle.
        e2e.wait_until(lambda: self.display.geometry(window)[2:] != (1280, 800), 5, what="a resize")
        _, _, width, height = self.display.geometry(window)
        self.assertGreaterEqual(width, 900)
        self.assertGreaterEqual(height, 600)

    def test_window_larger_than_a_small_screen_comes_up_maximised(self):
        window = self.start_shown(1024, 700, wm=True)[0]
        states = e2e.wait_until(
            lambda: (lambda s: s if {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= s else None)(
                self.display.window_state(window)), 10, what="the maximised state")
        self.assertIn("_NET_WM_STATE_MAXIMIZED_HORZ", states)
        _, _, width, height = self.display.geometry(window)
        self.assertLessEqual((width, height), (1024, 700))


if __name__ == "__main__":
    e2e.run_tests()
