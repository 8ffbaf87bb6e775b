#!/bin/sh
# Runs inside the demo's network namespace (see demo.sh): simulated boards on loopback, then the program.
set -eu
cd "$(dirname "$0")/.."

build/sim/krv-board-sim \
    --board zelta:127.0.0.2:A410:fw \
    --board zelta:127.0.0.3:C150:bl \
    --board zelta:127.0.0.4:D201:fw \
    --board gateway:127.0.0.5:F932:fw \
    --board generic:127.0.0.6:B100:fw \
    --log-rate 2 &
simulator=$!
cleanup() {
    kill "$simulator" 2>/dev/null || true
    [ -n "${xserver:-}" ] && kill "$xserver" 2>/dev/null || true
}
trap cleanup EXIT INT TERM

if [ -n "${DISPLAY:-}" ] && [ -z "${KRV_SCREENSHOT:-}" ]; then
    build/app/krv-device-manager
    exit 0
fi

# No display (or a screenshot asked for): a virtual one, a scan, a picture.
screenshot=${KRV_SCREENSHOT:-docs/screenshot.png}
mkdir -p "$(dirname "$screenshot")"
display=:$((90 + $$ % 9))
Xvfb "$display" -screen 0 760x600x24 -nolisten tcp >/dev/null 2>&1 &
xserver=$!
export DISPLAY="$display"
for _ in 1 2 3 4 5 6 7 8 9 10; do
    xdpyinfo >/dev/null 2>&1 && break || sleep 0.3
done

build/app/krv-device-manager &
program=$!
window=$(xdotool search --sync --name "KRV Device Manager")
xdotool windowmove "$window" 20 20
sleep 1
# "Scan Network" sits at the left under the device table.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" 60 $((HEIGHT * 44 / 100)) click 1
sleep 2
# Select the first board: its tab appears beside "Boot Loader".
xdotool mousemove --window "$window" 60 $((HEIGHT * 12 / 100)) click 1
sleep 1
import -window root -crop "${WIDTH}x${HEIGHT}+20+20" +repage "$screenshot"
echo "demo: screenshot saved to $screenshot"
kill "$program"
