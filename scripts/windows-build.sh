#!/bin/sh
# Cross-builds the program, krv-board-sim and the tests for 64-bit Windows into build-win/ (warnings are
# errors), with Debian's mingw-w64 (posix threads) and Qt 6.4.2 for mingw (see scripts/windows-qt.sh: an
# archive from KRV_QT_MINGW_ARCHIVE, a cached prefix, or else a build from Debian's source package).
# Installs what is missing, wine included, with apt. Extra arguments go to the CMake configure step.
set -eu
cd "$(dirname "$0")/.."
. scripts/windows-qt.sh

packages="g++-mingw-w64-x86-64-posix wine wine64 fonts-wine cmake ninja-build qt6-base-dev-tools xz-utils iproute2 util-linux"
missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
if [ -n "$missing" ]; then
    echo "windows-build: installing$missing"
    run=""
    [ "$(id -u)" -eq 0 ] || run=sudo
    export DEBIAN_FRONTEND=noninteractive
    # shellcheck disable=SC2086
    $run apt-get install -y --no-install-recommends $missing || { $run apt-get update && $run apt-get install -y --no-install-recommends $missing; }
fi

qt=$(windows_qt_prefix --build)
echo "windows-build: Qt for mingw in $qt"
cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=Release -DKRV_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_PREFIX_PATH="$qt" -DQT_HOST_PATH=/usr "$@"
cmake --build build-win --parallel 2
