#!/bin/sh
# The README's demo command: installs what is missing, builds, starts simulated boards and opens the device
# manager against them, all inside a fresh network namespace. With no display it runs under Xvfb, presses
# "Scan Network" and saves a screenshot (docs/screenshot.png, or the path in KRV_SCREENSHOT).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh --demo
scripts/build.sh
exec scripts/in-netns.sh scripts/demo-session.sh
