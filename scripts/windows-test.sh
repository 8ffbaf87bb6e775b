#!/bin/sh
# The Windows part of the test command: builds the program, the simulator and the tests for Windows
# (scripts/windows-build.sh), packs the zip and the installer (scripts/windows-package.sh), and runs under
# wine every test that makes sense there, each in a network namespace of its own (scripts/in-wine-netns.sh),
# krvctl.exe from the unpacked zip among them (tests/tst_packagedkrvctl.cpp); then the packed program from a
# fresh folder, the zip's list of programs, and the installer and uninstaller
# (scripts/windows-installer-test.sh). Prints the totals as "N passed, N failed".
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
# Windows draws its widgets in its dialog font, MS Shell Dlg, which it maps to Tahoma. Debian's wine does not
# find the Tahoma of fonts-wine by itself; without it Qt falls back to "DejaVu Math TeX Gyre", in which a line
# edit draws no text at all (tst_bootloaderaddress). The prefix's own font folder is where wine looks.
cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$WINEPREFIX/drive_c/windows/Fonts/"

# The zip, unpacked into a fresh folder: the packed programs run from there (tst_packagedkrvctl among the
# tests, the checks below).
zip=$(ls build-win/package/KRV-Device-Manager-*-win64.zip)
unpacked="$run/unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$OLDPWD/$zip")
package_folder=$(dirname "$(ls "$unpacked"/*/krv-device-manager.exe)")

# The tests find Qt's and mingw's DLLs through the search path; the packed programs must not need it.
mingw_gcc=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
failed_runs=0
KRV_WINE_TOTALS="$totals" KRV_PACKAGE_FOLDER="Z:$package_folder" \
    WINEPATH="Z:$qt/bin;Z:$mingw_gcc;Z:/usr/x86_64-w64-mingw32/lib" \
    ctest --test-dir build-win --output-on-failure || failed_runs=1

package_passed=0
package_failed=0
result() { # result <PASS|FAIL> <what>
    if [ "$1" = PASS ]; then
        package_passed=$((package_passed + 1))
    else
        package_failed=$((package_failed + 1))
    fi
    printf 'windows-test: %s %s\n' "$1" "$2"
}

# Every program the build made (the tests' aside) is in the zip: a program left out of
# scripts/windows-package.sh's list fails here.
check_programs() {
    built=$(find build-win -name '*.exe' -not -path '*/tests/*' -not -path '*/CMakeFiles/*' -not -path '*/package/*' \
        -exec basename {} \; | LC_ALL=C sort)
    packed=$(cmake -E tar tf "$zip" | sed -n 's|^[^/]*/\([^/]*\.exe\)$|\1|p' | LC_ALL=C sort)
    missing=$(printf '%s\n' "$built" | while read -r program; do
        printf '%s\n' "$packed" | grep -qxF "$program" || printf '%s ' "$program"
    done)
    if [ -n "$built" ] && [ -z "$missing" ]; then
        result PASS "the zip holds every program the build made: $(echo $packed)"
    else
        result FAIL "the zip lacks built programs: ${missing:-none were found in build-win}"
    fi
}
check_programs

# The zip, unpacked into a fresh folder, runs the program's elevated firewall mode against the fake netsh:
# every DLL and plugin it loads at start is in the zip.
check_package() {
    state="$run/netsh-state"
    mkdir -p "$state/calls"
    program="$package_folder/krv-device-manager.exe"
    cp build-win/tests/fake-netsh/netsh.exe "$package_folder/"
    target='C:\Program Files\KRV Device Manager\krv-device-manager.exe'
    status=0
    KRV_FAKE_NETSH_STATE="Z:$state" scripts/in-wine-netns.sh "$program" --add-firewall-rule "$target" || status=$?
    add=$(tr '\0' ' ' <"$state/calls/2" 2>/dev/null || true)
    expected="advfirewall firewall add rule name=KRV Device Manager dir=in action=allow program=$target protocol=UDP enable=yes profile=any "
    rm -f "$package_folder/netsh.exe"
    if [ "$status" -eq 0 ] && [ -f "$state/calls/1" ] && [ "$add" = "$expected" ]; then
        result PASS "the packed program from a fresh folder added the firewall rule"
    else
        result FAIL "the packed program from a fresh folder: exit code $status, netsh calls: $(ls "$state/calls") add: $add"
    fi
}
check_package

# --version and --help print and end without a display (wine has none here) and without a window.
check_startup_text() {
    for option in --version --help; do
        status=0
        output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM KRV_WINE_ADAPTERS=- KRV_WINE_TIMEOUT=60 \
            scripts/in-wine-netns.sh "$package_folder/krv-device-manager.exe" "$option" 2>/dev/null) || status=$?
        first=$(printf '%s\n' "$output" | tr -d '\r' | head -n 1)
        case "$option:$status:$first" in
        --version:0:"KRV Device Manager "[0-9]*) result PASS "krv-device-manager.exe --version printed \"$first\"" ;;
        --help:0:"Usage: krv-device-manager "*) result PASS "krv-device-manager.exe --help printed its usage" ;;
        *) result FAIL "krv-device-manager.exe $option: exit code $status, first line \"$first\"" ;;
        esac
    done
}
check_startup_text

# The installer and uninstaller: a folder that holds the user's files, PATH, firewall rule, settings, upgrade.
installer_log="$run/installer-test.log"
scripts/windows-installer-test.sh build-win/package/KRV-Device-Manager-*-win64-setup.exe \
    build-win/tests/fake-netsh/netsh.exe "$package_folder" >"$installer_log" 2>&1 || true
grep -v ' passed, .* failed$' "$installer_log" || true
package_passed=$((package_passed + $(grep -c ': PASS ' "$installer_log" || true)))
package_failed=$((package_failed + $(grep -c ': FAIL ' "$installer_log" || true)))
if ! grep -q ': PASS ' "$installer_log"; then
    result FAIL "the installer test did not run"
fi

passed=$(awk '{p += $2} END {print p + 0}' "$totals")
failed=$(awk '{f += $4} END {print f + 0}' "$totals")
skipped=$(awk '{s += $6} END {print s + 0}' "$totals")
passed=$((passed + package_passed))
failed=$((failed + package_failed))
echo "windows-test: $(wc -l <"$totals") test programs under wine, $skipped test functions skipped, $(($(date +%s) - started)) s"
echo "windows-test: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$failed_runs" -eq 0 ]
