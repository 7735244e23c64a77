#!/usr/bin/env bash
# Runs a UI test program ("$@") on a virtual X server with a window manager (twm, when
# installed), so that the windows get real frames, placement and focus as on a desktop.
set -euo pipefail
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-session: xvfb-run is missing (scripts/install-deps installs it)" >&2
  exit 1
fi
rc=$(mktemp)
trap 'rm -f "$rc"' EXIT
# Windows are placed where the program asks, or anywhere: never by a click that nobody makes.
printf 'RandomPlacement\nUsePPosition "on"\nNoTitleFocus\n' >"$rc"
export QUILLANE_UI_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  if command -v twm >/dev/null 2>&1; then
    twm -f "$0" >/dev/null 2>&1 &
    sleep 0.5
  else
    echo "xvfb-session: no window manager installed; running without one" >&2
  fi
  "$@"' "$rc" "$@"
