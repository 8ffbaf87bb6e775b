#!/bin/sh
# Packs the Windows build into build-win/package/:
#   KRV-Device-Manager-<version>-win64.zip        one folder that runs from anywhere: the programs, the Qt and
#                                                 mingw runtime DLLs and the Qt plugins they load
#   KRV-Device-Manager-<version>-win64-setup.exe  an installer (NSIS) for Program Files, with a Start-menu
#                                                 entry and an uninstaller
# Builds first (scripts/windows-build.sh) and installs Debian's nsis when missing.
set -eu
cd "$(dirname "$0")/.."
. scripts/windows-qt.sh

scripts/windows-build.sh
qt=$(windows_qt_prefix)
if ! command -v makensis >/dev/null; then
    run=""
    [ "$(id -u)" -eq 0 ] || run=sudo
    DEBIAN_FRONTEND=noninteractive $run apt-get install -y --no-install-recommends nsis
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-win/CMakeCache.txt)
name="KRV-Device-Manager-$version"
out=build-win/package
folder="$out/$name"
rm -rf "$out"
mkdir -p "$folder/platforms" "$folder/styles" "$folder/imageformats"

# The programs; krvctl joins them once it is built.
for program in app/krv-device-manager.exe sim/krv-board-sim.exe krvctl/krvctl.exe; do
    [ -f "build-win/$program" ] && cp "build-win/$program" "$folder/"
done
cp "$qt/bin/Qt6Core.dll" "$qt/bin/Qt6Gui.dll" "$qt/bin/Qt6Widgets.dll" "$folder/"
# The mingw runtime (posix threads); the DLLs carry no debug information worth shipping.
mingw_gcc=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
cp "$mingw_gcc/libstdc++-6.dll" "$mingw_gcc/libgcc_s_seh-1.dll" /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll \
    "$folder/"
# Qt finds plugins in the program's own folder: the windows platform, the native style, and the .ico
# reader for the window icon.
cp "$qt/plugins/platforms/qwindows.dll" "$folder/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"
cp "$qt/plugins/imageformats/qico.dll" "$folder/imageformats/"
x86_64-w64-mingw32-strip --strip-unneeded "$folder"/*.exe "$folder"/libstdc++-6.dll "$folder"/libgcc_s_seh-1.dll \
    "$folder"/libwinpthread-1.dll

(cd "$out" && cmake -E tar cf "$name-win64.zip" --format=zip "$name")
makensis -V2 -DVERSION="$version" -DPAYLOAD="$PWD/$folder" -DOUTFILE="$PWD/$out/$name-win64-setup.exe" \
    packaging/installer.nsi
ls -l "$out/$name-win64.zip" "$out/$name-win64-setup.exe"
