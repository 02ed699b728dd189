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

    def start(self, scenario, once=False, wm=False, **options):
        """Starts the program (with `options` as `start_program`'s); its page runs `scenario` (a JSON
        object) on every load, or on its first only (`once`: it idles on later ones)."""
        loads = []

        def next_scenario(_request):
            loads.append(1)
            return 200, "application/json", json.dumps(scenario if not once or len(loads) == 1 else {"name": "idle"})

        self.site.route("/scenario", next_scenario)
        self.start_program(1280, 800, wm=wm, **options)

    def report(self, predicate, timeout=90):
        return super().report(predicate, timeout)
