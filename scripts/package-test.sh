#!/bin/sh
# Builds the Linux desktop package from build/ (scripts/build.sh first) and checks it as a user's machine
# would see it: unpacked into a scratch root (dpkg -x), every installed binary finds all its libraries (ldd),
# the desktop entry and the AppStream metainfo pass their validators, the icon, firewalld service and ufw
# profile are where the README says, the manual pages are compressed and read cleanly, the copyright file and
# changelog are there, the package depends on its Qt libraries, and lintian reports no error and no warning
# (its informational tags are shown, not failed on). Prints the package's size and the files it installs. Installs the tools it needs with apt when they are missing.
set -eu
cd "$(dirname "$0")/.."

fail() {
    echo "package-test: $*" >&2
    exit 1
}

missing=""
for package in desktop-file-utils appstream dpkg-dev file lintian man-db; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
if [ -n "$missing" ]; then
    echo "package-test: installing$missing"
    if [ "$(id -u)" -eq 0 ]; then
        run=""
    elif command -v sudo >/dev/null; then
        run="sudo"
    else
        fail "missing packages:$missing; run as root or install them"
    fi
    export DEBIAN_FRONTEND=noninteractive
    # Another apt run may hold the lock for a while: wait for it rather than fail.
    # shellcheck disable=SC2086
    if ! $run apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends $missing; then
        $run apt-get -o DPkg::Lock::Timeout=600 update
        # shellcheck disable=SC2086
        $run apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends $missing
    fi
fi

[ -f build/CMakeCache.txt ] || fail "no build/ folder: run scripts/build.sh first"
cmake --build build --parallel 2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd build && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || {
    cat "$scratch/cpack.log" >&2
    fail "cpack could not build the package"
}
set -- "$scratch"/out/krv-device-manager_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected one krv-device-manager_*.deb, found: $*"
deb=$1

# Dependencies: the Qt libraries the binary links (found by dpkg-shlibdeps) and the platform plugins.
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins libc6; do
    echo "$depends" | grep -Eq "(^|, )$needed( |,|$)" || fail "Depends lacks $needed: $depends"
done

root="$scratch/root"
dpkg -x "$deb" "$root"
app=com.korvane.KRVDeviceManager
for path in usr/bin/krv-device-manager \
    usr/bin/krvctl \
    usr/share/man/man1/krvctl.1.gz \
    usr/share/man/man1/krv-device-manager.1.gz \
    usr/share/doc/krv-device-manager/copyright \
    usr/share/doc/krv-device-manager/changelog.gz \
    "usr/share/applications/$app.desktop" \
    "usr/share/metainfo/$app.metainfo.xml" \
    usr/lib/firewalld/services/krv-device-manager.xml \
    etc/ufw/applications.d/krv-device-manager; do
    [ -f "$root/$path" ] || fail "the package does not install /$path"
done
for size in 16 24 32 48 64 128 256; do
    icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app.png"
    [ -f "$icon" ] || fail "no ${size}x${size} icon"
    file -b "$icon" | grep -q "PNG image data, $size x $size" || fail "$icon is not a ${size}x${size} PNG"
done
dpkg-deb -I "$deb" conffiles | grep -qx "/etc/ufw/applications.d/krv-device-manager" ||
    fail "the ufw profile is not a conffile"

# Every ELF file the package installs must find all its libraries on this system.
binaries=0
for file in $(find "$root" -type f | sort); do
    if file -b "$file" | grep -q '^ELF'; then
        binaries=$((binaries + 1))
        unresolved=$(ldd "$file" | grep 'not found' || true)
        [ -z "$unresolved" ] || fail "${file#"$root"} cannot find: $unresolved"
    fi
done
[ "$binaries" -gt 0 ] || fail "no binary in the package"

desktop-file-validate "$root/usr/share/applications/$app.desktop" || fail "desktop-file-validate failed"
exec_line=$(grep '^Exec=' "$root/usr/share/applications/$app.desktop" | cut -d= -f2 | cut -d' ' -f1)
[ -x "$root/usr/bin/$exec_line" ] || fail "the desktop entry starts $exec_line, which the package does not install"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app.metainfo.xml" || fail "appstreamcli validate failed"
# One maintainer address for the package and the metainfo (KRV_MAINTAINER_EMAIL), and a real one.
maintainer_email=$(dpkg-deb -f "$deb" Maintainer | sed -n 's/.*<\(.*@.*\)>.*/\1/p')
case $maintainer_email in
"" | *@localhost*) fail "the package's Maintainer has no real address: $(dpkg-deb -f "$deb" Maintainer)" ;;
esac
grep -q "<update_contact>$maintainer_email</update_contact>" "$root/usr/share/metainfo/$app.metainfo.xml" ||
    fail "the metainfo's update contact is not the package's maintainer, $maintainer_email"

# The packaged program starts and keeps running (offscreen, in a network namespace of its own, since a
# running program may broadcast): still running after 3 s means it got past its start-up.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 scripts/in-netns.sh "$root/usr/bin/krv-device-manager" >"$scratch/run.log" 2>&1 ||
    status=$?
[ "$status" -eq 124 ] || {
    cat "$scratch/run.log" >&2
    fail "the packaged program did not keep running (exit status $status)"
}

# The packaged command line answers without a display and without touching the network; its manual page reads.
"$root/usr/bin/krvctl" --version | grep -q '^krvctl ' || fail "the packaged krvctl does not print its version"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/krv-device-manager" --version |
    grep -q '^KRV Device Manager ' || fail "the packaged program does not print its version without a display"
for page in krvctl krv-device-manager; do
    man --warnings -l "$root/usr/share/man/man1/$page.1.gz" >/dev/null 2>"$scratch/man.log" && [ ! -s "$scratch/man.log" ] || {
        cat "$scratch/man.log" >&2
        fail "$page.1 does not read cleanly"
    }
done
# Debian's own checks of a binary package: an error or a warning fails, informational tags are only shown.
# lintian ends with status 2 both for what --fail-on names and for a package it cannot read: the tags tell.
status=0
lintian --tag-display-limit 0 --display-info --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$scratch/lintian.log" || true
if grep -Eq '^[EW]: ' "$scratch/lintian.log"; then
    fail "lintian reports errors or warnings (above)"
elif [ "$status" -ne 0 ]; then
    fail "lintian could not check the package (exit status $status)"
fi

# apt can resolve everything the package depends on.
apt-get install --simulate "$deb" >"$scratch/apt.log" 2>&1 || {
    cat "$scratch/apt.log" >&2
    fail "apt cannot install the package"
}

echo "package-test: $(basename "$deb"): $(stat -c %s "$deb") bytes, $binaries binary, all checks passed"
dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$'
