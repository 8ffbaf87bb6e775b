#!/bin/sh
# Packs the Windows build into build-win/package/:
#   KRV-Device-Manager-<version>-win64.zip        one folder that runs from anywhere: the programs, the Qt and
#                                                 mingw runtime DLLs and the Qt plugins they load
#   KRV-Device-Manager-<version>-win64-setup.exe  an installer (NSIS) for Program Files, with a Start-menu
#                                                 entry, krvctl on the user's PATH if asked, and an
#                                                 uninstaller that removes the files it installed by name
# Builds first (scripts/windows-build.sh) and installs Debian's nsis and groff when missing.
set -eu
cd "$(dirname "$0")/.."
. scripts/windows-qt.sh

scripts/windows-build.sh
qt=$(windows_qt_prefix)
for tool in makensis:nsis groff:groff-base; do
    if ! command -v "${tool%%:*}" >/dev/null; then
        run=""
        [ "$(id -u)" -eq 0 ] || run=sudo
        DEBIAN_FRONTEND=noninteractive $run apt-get install -y --no-install-recommends "${tool#*:}"
    fi
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-win/CMakeCache.txt)
name="KRV-Device-Manager-$version"
out=build-win/package
folder="$out/$name"
rm -rf "$out"
mkdir -p "$folder/platforms" "$folder/styles" "$folder/imageformats"

# The programs, each one required: a package without one of them is no package (windows-test.sh also checks
# the zip against every program the build made).
for program in app/krv-device-manager.exe cli/krvctl.exe sim/krv-board-sim.exe; do
    if [ ! -f "build-win/$program" ]; then
        echo "windows-package: build-win/$program was not built" >&2
        exit 1
    fi
    cp "build-win/$program" "$folder/"
done
# krvctl's manual page as plain text with Windows line ends: Windows has no man.
groff -man -Tascii -P-c -P-b -P-u cli/krvctl.1 | sed 's/$/\r/' >"$folder/krvctl.txt"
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

# The installer's file lists, from the payload itself: what it installs, and what its uninstaller deletes by
# name, file by file, then each folder of ours only once it is empty (never a recursive removal: the folder
# may hold the user's own files).
lists="$out/nsis"
mkdir -p "$lists"
(
    cd "$folder"
    find . -type f | sed 's|^\./||' | LC_ALL=C sort >"$OLDPWD/$lists/files"
    find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort -r >"$OLDPWD/$lists/folders"
)
if grep -q '["$`]' "$lists/files"; then
    echo "windows-package: a payload file name holds a character the installer script cannot quote" >&2
    exit 1
fi
windows_path() { printf '%s' "$1" | tr / '\\'; }
{
    current=none
    while IFS= read -r file; do
        dir=$(dirname "$file")
        if [ "$dir" != "$current" ]; then
            [ "$dir" = . ] && target='$INSTDIR' || target="\$INSTDIR\\$(windows_path "$dir")"
            echo "SetOutPath \"$target\""
            current="$dir"
        fi
        echo "File \"$PWD/$folder/$file\""
    done <"$lists/files"
    echo 'SetOutPath "$INSTDIR"'
} >"$lists/install-files.nsh"
{
    while IFS= read -r file; do
        echo "Delete \"\$INSTDIR\\$(windows_path "$file")\""
    done <"$lists/files"
    while IFS= read -r dir; do
        echo "RMDir \"\$INSTDIR\\$(windows_path "$dir")\""
    done <"$lists/folders"
} >"$lists/uninstall-files.nsh"

makensis -V2 -DVERSION="$version" -DINSTALL_FILES="$PWD/$lists/install-files.nsh" \
    -DUNINSTALL_FILES="$PWD/$lists/uninstall-files.nsh" -DOUTFILE="$PWD/$out/$name-win64-setup.exe" \
    packaging/installer.nsi
ls -l "$out/$name-win64.zip" "$out/$name-win64-setup.exe"
