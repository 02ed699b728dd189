#!/usr/bin/env bash
# Sets up, builds and starts the program. Without a display it starts a
# virtual one (Xvfb) and says so.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build-release.sh

if [ -z "${DISPLAY:-}" ]; then
  echo "No display found: starting a virtual one (Xvfb :99, 1920x1080)." >&2
  Xvfb :99 -screen 0 1920x1080x24 -nolisten tcp &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  export DISPLAY=:99
  for _ in $(seq 50); do [ -e /tmp/.X11-unix/X99 ] && break; sleep 0.1; done
fi

exec_status=0
build/release/bin/tamvo || exec_status=$?
exit $exec_status
