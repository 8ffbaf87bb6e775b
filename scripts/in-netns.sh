#!/bin/sh
# Runs a command in a fresh network namespace in which only loopback exists and is up, so that nothing it
# sends (discovery broadcasts included) can leave this machine. Fails loudly when it cannot isolate.
#   scripts/in-netns.sh <command> [arguments...]
set -eu

if [ $# -eq 0 ]; then
    echo "usage: $0 <command> [arguments...]" >&2
    exit 2
fi
if ! command -v unshare >/dev/null || ! command -v ip >/dev/null; then
    echo "in-netns: unshare (util-linux) and ip (iproute2) are needed to isolate the network" >&2
    exit 97
fi

# As root (or root of a user namespace) a new network namespace needs no new user namespace.
if [ "$(id -u)" -eq 0 ]; then
    flags=-n
else
    flags=-rn
fi

exec unshare $flags -- sh -c '
    set -eu
    if ! ip link set lo up; then
        echo "in-netns: cannot bring up loopback in the new network namespace" >&2
        exit 97
    fi
    others=$(ip -o link show | grep -v ": lo:" || true)
    if [ -n "$others" ]; then
        echo "in-netns: the namespace is not isolated:" >&2
        echo "$others" >&2
        exit 97
    fi
    exec "$@"
' in-netns "$@"
