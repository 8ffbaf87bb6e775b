#!/bin/sh
# Installs the Debian 12 packages that are missing for building and testing, or also for the demo:
#   scripts/install-deps.sh          build and test
#   scripts/install-deps.sh --demo   build, test and the demo (Xvfb, screenshot tools)
#   scripts/install-deps.sh --load   build, test and the suite under load (stress-ng)
set -eu

packages="g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev iproute2 util-linux fonts-dejavu-core"
# tst_windowtitles reads the titles the window system is given from an X server of its own.
packages="$packages xvfb libxcb1-dev"
# The fuzz targets: clang and its runtime libraries (libFuzzer, the sanitizers).
packages="$packages clang libclang-rt-14-dev"
# The Ansible collection's test: a real ansible-playbook (ansible-core alone: the test brings its own
# report callback).
packages="$packages ansible-core"
# The suite under load: CPU hogs.
if [ "${1:-}" = "--load" ]; then
    packages="$packages stress-ng"
fi
if [ "${1:-}" = "--demo" ]; then
    packages="$packages xauth x11-utils xdotool imagemagick"
fi

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

echo "install-deps: installing$missing"
if [ "$(id -u)" -eq 0 ]; then
    run=""
elif command -v sudo >/dev/null; then
    run="sudo"
else
    echo "install-deps: missing packages:$missing; run as root or install them" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# shellcheck disable=SC2086
if ! $run apt-get install -y --no-install-recommends $missing; then
    $run apt-get update
    # shellcheck disable=SC2086
    $run apt-get install -y --no-install-recommends $missing
fi
