"""What the lifecycle tests share: the site's pages, the bridge's texts, and a scenario test
whose page runs the scenario the test gives it."""

import json
import os

import tamvo_e2e as e2e

PAGES = os.path.join(os.environ["TAMVO_E2E_PAGES"], "lifecycle")
GONE = {"error": "the calling document is gone: its frame has navigated away or was removed"}
MISSING = "runs without the program's web extension"
HIDDEN = {"error": "the calling document does not show: it waits in the back/forward cache and may call once it "
                   "shows again"}


class LifecycleTest(e2e.ScenarioTest):
    """A test whose web-app page (pages/lifecycle) runs the scenario that `start` gives it."""

    PAGES = PAGES

    def start(self, scenario, once=False, wm=False):
        """Starts the program; its page runs `scenario` (a JSON object) on every load, or on its
        first only (`once`: it idles on later ones)."""
        loads = []

        def next_scenario(_request):
            loads.append(1)
            return 200, "application/json", json.dumps(scenario if not once or len(loads) == 1 else {"name": "idle"})

        self.site.route("/scenario", next_scenario)
        self.display = e2e.Display(1280, 800, wm=wm)
        self.program = e2e.Program(self.display)

    def click(self, x, y, title="tamvo"):
        """Clicks the window named `title` at x, y."""
        window = e2e.wait_until(lambda: self.display.find_windows(title), 60, what="the window")[0]
        left, top, _, _ = self.display.geometry(window)
        self.display.xdotool("mousemove", "--sync", str(left + x), str(top + y))
        self.display.xdotool("click", "1")

    def report(self, predicate, timeout=90):
        return super().report(predicate, timeout)
