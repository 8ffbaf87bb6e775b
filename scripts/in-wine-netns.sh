#!/bin/sh
# Runs a Windows program under wine inside a fresh network namespace: loopback and veth pairs
# krvw<n>/krvw<n>p with both ends inside it, so that nothing the program sends can leave this machine.
# Windows does not count loopback as an adapter: the veth pairs are the PC's adapters for scans.
# The wineserver creates the program's sockets, so one left running outside is stopped first and the one
# started inside is stopped afterwards.
#   scripts/in-wine-netns.sh <program.exe> [arguments...]
# Environment:
#   WINEPREFIX          required: a wine prefix for this run alone (scripts/windows-test.sh makes one)
#   KRV_WINE_ADAPTERS   one word per veth pair: its addresses in CIDR form separated by commas, or "-" for
#                       none; default "10.91.0.1/24"
#   KRV_WINE_QTEST      set: the program is a Qt Test executable. Without a console, Qt Test writes its log
#                       to the debugger (OutputDebugString); it goes into a file instead, shown afterwards.
#   KRV_WINE_TOTALS     a file to which the Qt Test "Totals:" line of the run is appended
#   KRV_WINE_TIMEOUT    seconds before the program is stopped (default 280)
#   KRV_WINE_WAIT_ALL   set: also wait, within the same time-out, for every process the program started (an
#                       NSIS uninstaller returns at once and works on from a copy of itself) before the
#                       wineserver is stopped
set -eu

if [ $# -eq 0 ]; then
    echo "usage: $0 <program.exe> [arguments...]" >&2
    exit 2
fi
if [ -z "${WINEPREFIX:-}" ]; then
    echo "in-wine-netns: set WINEPREFIX to a wine prefix of this run's own" >&2
    exit 97
fi
for tool in unshare ip wine wineserver timeout; do
    if ! command -v "$tool" >/dev/null; then
        echo "in-wine-netns: $tool is needed (scripts/windows-build.sh installs wine)" >&2
        exit 97
    fi
done
export KRV_WINE_ADAPTERS="${KRV_WINE_ADAPTERS:-10.91.0.1/24}"

wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

if [ "$(id -u)" -eq 0 ]; then
    flags=-n
else
    flags=-rn
fi

exec unshare $flags -- sh -c '
    set -eu
    fail() { echo "in-wine-netns: $*" >&2; exit 97; }
    ip link set lo up || fail "cannot bring up loopback in the new network namespace"
    n=0
    for entry in $KRV_WINE_ADAPTERS; do
        ip link add "krvw$n" type veth peer name "krvw${n}p" || fail "cannot create the veth pair krvw$n"
        if [ "$entry" != - ]; then
            for address in $(echo "$entry" | tr , " "); do
                ip addr add "$address" dev "krvw$n" || fail "cannot give krvw$n the address $address"
            done
        fi
        ip link set "krvw$n" up && ip link set "krvw${n}p" up || fail "cannot bring krvw$n up"
        n=$((n + 1))
    done
    others=$(ip -o link show | grep -v -e ": lo:" -e ": krvw" || true)
    [ -z "$others" ] || fail "the namespace is not isolated: $others"

    output=$(mktemp)
    log=$(mktemp)
    status=0
    if [ -n "${KRV_WINE_QTEST:-}" ]; then
        timeout -k 10 "${KRV_WINE_TIMEOUT:-280}" wine "$@" -o "Z:$log,txt" >"$output" 2>&1 || status=$?
    else
        timeout -k 10 "${KRV_WINE_TIMEOUT:-280}" wine "$@" >"$output" 2>&1 || status=$?
    fi
    if [ -n "${KRV_WINE_WAIT_ALL:-}" ] && [ "$status" -eq 0 ]; then
        timeout -k 10 "${KRV_WINE_TIMEOUT:-280}" wineserver -w || status=$?
    fi
    cat "$output" "$log"
    if [ -n "${KRV_WINE_TOTALS:-}" ]; then
        grep -a "^Totals:" "$log" >>"$KRV_WINE_TOTALS" || true
    fi
    rm -f "$output" "$log"
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    exit $status
' in-wine-netns "$@"
