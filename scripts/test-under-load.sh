#!/bin/sh
# Runs the Linux test suite twice while CPU hogs compete with it (Debian's stress-ng, six workers by default:
# a load of about 7 on two cores), as on a machine busy with other builds. A suite that passes only on an
# idle machine fails here. Installs stress-ng when it is missing and builds first.
#   scripts/test-under-load.sh [ctest arguments...]
#   KRV_LOAD_WORKERS=8 scripts/test-under-load.sh
set -eu
cd "$(dirname "$0")/.."

workers="${KRV_LOAD_WORKERS:-6}"
rounds="${KRV_LOAD_ROUNDS:-2}"

scripts/install-deps.sh --load
scripts/build.sh

# The hogs end with this script, however it ends; the timeout is a safety net should it be killed outright.
stress-ng --cpu "$workers" --timeout 2h --quiet &
hogs=$!
trap 'kill "$hogs" 2>/dev/null || true; wait "$hogs" 2>/dev/null || true' EXIT INT TERM
sleep 5 # let the load build up

failed=0
round=1
while [ "$round" -le "$rounds" ]; do
    echo "test-under-load: round $round of $rounds, $workers CPU hogs, load $(cut -d' ' -f1-3 /proc/loadavg)"
    started=$(date +%s)
    if scripts/in-netns.sh ctest --test-dir build --parallel 2 --output-on-failure "$@"; then
        result=passed
    else
        result=FAILED
        failed=1
    fi
    echo "test-under-load: round $round $result in $(($(date +%s) - started)) s, load $(cut -d' ' -f1-3 /proc/loadavg)"
    round=$((round + 1))
done
exit "$failed"
