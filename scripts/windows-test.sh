#!/bin/sh
# The Windows part of the test command: builds the program, the simulator and the tests for Windows
# (scripts/windows-build.sh), packs the zip and the installer (scripts/windows-package.sh), and runs under
# wine every test that makes sense there, each in a network namespace of its own (scripts/in-wine-netns.sh),
# then the packed program from a fresh folder. Prints the totals as "N passed, N failed".
# Needs Qt for mingw: KRV_QT_MINGW_ARCHIVE, or a prefix cached by an earlier run; skips (and says how to get
# one) when there is neither. A named archive that is missing is an error.
set -eu
cd "$(dirname "$0")/.."
. scripts/windows-qt.sh

if [ -n "${KRV_QT_MINGW_ARCHIVE:-}" ] && [ ! -f "$KRV_QT_MINGW_ARCHIVE" ]; then
    echo "windows-test: KRV_QT_MINGW_ARCHIVE names no file: $KRV_QT_MINGW_ARCHIVE" >&2
    exit 1
fi
if ! windows_qt_prefix >/dev/null; then
    echo "windows-test: SKIPPED the Windows build and its tests under wine: no Qt for mingw at hand."
    echo "windows-test: give one with KRV_QT_MINGW_ARCHIVE=<path>/qt-6.4.2-mingw-w64-x86_64.tar.xz, or run"
    echo "windows-test: scripts/windows-build.sh once to build it from Debian's source (about 45 minutes)."
    exit 0
fi
started=$(date +%s)

scripts/windows-build.sh
scripts/windows-package.sh
qt=$(windows_qt_prefix)

run=$(mktemp -d /tmp/krv-wine.XXXXXX)
export WINEPREFIX="$run/prefix" WINEARCH=win64 WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$run"
}
trap cleanup EXIT INT TERM
totals="$run/totals"
: >"$totals"

echo "windows-test: making a wine prefix in $WINEPREFIX"
KRV_WINE_ADAPTERS=- scripts/in-wine-netns.sh wineboot --init >/dev/null 2>&1 || true

# The tests find Qt's and mingw's DLLs through the search path; the packed program must not need it.
mingw_gcc=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
failed_runs=0
KRV_WINE_TOTALS="$totals" WINEPATH="Z:$qt/bin;Z:$mingw_gcc;Z:/usr/x86_64-w64-mingw32/lib" \
    ctest --test-dir build-win --output-on-failure || failed_runs=1

# The zip, unpacked into a fresh folder, runs the program's elevated firewall mode against the fake netsh:
# every DLL and plugin it loads at start is in the zip.
check_package() {
    zip=$(ls build-win/package/KRV-Device-Manager-*-win64.zip)
    folder="$run/unpacked"
    state="$run/netsh-state"
    mkdir -p "$folder" "$state/calls"
    (cd "$folder" && cmake -E tar xf "$OLDPWD/$zip")
    program=$(ls "$folder"/*/krv-device-manager.exe)
    cp build-win/tests/fake-netsh/netsh.exe "$(dirname "$program")/"
    target='C:\Program Files\KRV Device Manager\krv-device-manager.exe'
    status=0
    KRV_FAKE_NETSH_STATE="Z:$state" scripts/in-wine-netns.sh "$program" --add-firewall-rule "$target" || status=$?
    add=$(tr '\0' ' ' <"$state/calls/2" 2>/dev/null || true)
    expected="advfirewall firewall add rule name=KRV Device Manager dir=in action=allow program=$target protocol=UDP enable=yes profile=any "
    if [ "$status" -eq 0 ] && [ -f "$state/calls/1" ] && [ "$add" = "$expected" ]; then
        echo "windows-test: PASS the packed program from a fresh folder added the firewall rule"
        return 0
    fi
    echo "windows-test: FAIL the packed program from a fresh folder: exit code $status, netsh calls:" \
        "$(ls "$state/calls")" "add: $add"
    return 1
}
package_passed=0
package_failed=0
if check_package; then package_passed=1; else package_failed=1; fi

passed=$(awk '{p += $2} END {print p + 0}' "$totals")
failed=$(awk '{f += $4} END {print f + 0}' "$totals")
skipped=$(awk '{s += $6} END {print s + 0}' "$totals")
passed=$((passed + package_passed))
failed=$((failed + package_failed))
echo "windows-test: $(wc -l <"$totals") test programs under wine, $skipped test functions skipped, $(($(date +%s) - started)) s"
echo "windows-test: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$failed_runs" -eq 0 ]
