# Sourced by the scripts/windows-*.sh: finds Qt 6.4.2 for mingw-w64, the Windows build's Qt.
#   KRV_QT_MINGW_ARCHIVE  a prebuilt prefix (.tar.xz, one top folder), unpacked once into the cache
#   KRV_CACHE_DIR         where prefixes are kept, outside the work tree (default ~/.cache/krv-device-manager)
# windows_qt_prefix [--build]: prints the prefix; with --build, cross-builds Qt from Debian's source package
# when neither an archive nor a cached prefix is at hand (about 45 minutes). Returns 1 when there is none.

KRV_CACHE_DIR="${KRV_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/krv-device-manager}"

windows_qt_usable() {
    [ -f "$1/lib/cmake/Qt6/Qt6Config.cmake" ] && [ -f "$1/bin/Qt6Widgets.dll" ]
}

windows_qt_prefix() {
    if [ -n "${KRV_QT_MINGW_ARCHIVE:-}" ]; then
        if [ ! -f "$KRV_QT_MINGW_ARCHIVE" ]; then
            echo "windows: KRV_QT_MINGW_ARCHIVE names no file: $KRV_QT_MINGW_ARCHIVE" >&2
            return 1
        fi
        # One prefix per archive content, so that a changed archive is never mixed with an older one.
        sum=$(sha256sum "$KRV_QT_MINGW_ARCHIVE" | cut -c1-16)
        prefix="$KRV_CACHE_DIR/qt-mingw-$sum"
        if ! windows_qt_usable "$prefix"; then
            echo "windows: unpacking $KRV_QT_MINGW_ARCHIVE into $prefix" >&2
            rm -rf "$prefix.part" "$prefix"
            mkdir -p "$prefix.part"
            tar -xJf "$KRV_QT_MINGW_ARCHIVE" -C "$prefix.part" --strip-components=1
            mv "$prefix.part" "$prefix"
        fi
        if ! windows_qt_usable "$prefix"; then
            echo "windows: $KRV_QT_MINGW_ARCHIVE holds no Qt for mingw (no lib/cmake/Qt6, bin/Qt6Widgets.dll)" >&2
            return 1
        fi
        echo "$prefix"
        return 0
    fi
    for prefix in "$KRV_CACHE_DIR"/qt-mingw-*; do
        if windows_qt_usable "$prefix"; then
            echo "$prefix"
            return 0
        fi
    done
    if [ "${1:-}" = --build ]; then
        prefix="$KRV_CACHE_DIR/qt-mingw-source"
        echo "windows: no Qt for mingw at hand; building it from Debian's qt6-base source (about 45 minutes)" >&2
        rm -rf "$prefix"
        "$(dirname "$0")/build-qt-mingw.sh" "$prefix" >&2
        windows_qt_usable "$prefix" && echo "$prefix" && return 0
    fi
    return 1
}
