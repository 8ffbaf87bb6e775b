#!/bin/sh
# The Windows installer and uninstaller under wine, as a user would run them, each run in a network namespace
# of its own (scripts/in-wine-netns.sh):
#   - a silent install (/S /AddToPath) into a folder that holds a file and a folder of someone else's goes into a
#     "KRV Device Manager" subfolder and puts that on the user's PATH; a second install upgrades it in place;
#   - a silent uninstall removes every file and folder it installed and nothing else, deletes the program's
#     firewall rule through netsh (a fake netsh.exe in the system folder records the call), takes its folder
#     off the PATH again and keeps the user's settings;
#   - an install into a folder whose "KRV Device Manager" subfolder is someone else's is refused.
# Prints one "windows-installer-test: PASS|FAIL <what>" line per check and "<N> passed, <N> failed" last;
# exits 1 when any check failed.
#   scripts/windows-installer-test.sh <setup.exe> <fake netsh.exe> <payload folder>
# WINEPREFIX must name a wine prefix made for this run (scripts/windows-test.sh makes one).
set -eu
cd "$(dirname "$0")/.."
if [ $# -ne 3 ] || [ -z "${WINEPREFIX:-}" ]; then
    echo "usage: WINEPREFIX=<prefix> $0 <setup.exe> <fake netsh.exe> <payload folder>" >&2
    exit 2
fi
setup=$(realpath "$1")
fake_netsh=$(realpath "$2")
payload=$(realpath "$3")

drive="$WINEPREFIX/drive_c"
work=$(mktemp -d /tmp/krv-installer-test.XXXXXX)
system_netsh="$drive/windows/system32/netsh.exe"
cp "$system_netsh" "$work/wine-netsh.exe"
cleanup() {
    cp "$work/wine-netsh.exe" "$system_netsh" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

passed=0
failed=0
check() { # check <what> <command...>
    what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
        printf "windows-installer-test: PASS %s\n" "$what"
    else
        failed=$((failed + 1))
        printf "windows-installer-test: FAIL %s\n" "$what"
    fi
}
run() { # runs a Windows program in a namespace, waiting for every process it starts
    KRV_WINE_ADAPTERS=- KRV_WINE_WAIT_ALL=1 KRV_WINE_TIMEOUT=120 scripts/in-wine-netns.sh "$@"
}
registry() { # registry <key> <value>: the value's data, as reg.exe prints it; empty when there is none
    run reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

# The program's firewall rule is deleted through netsh from the system folder: the fake takes its place.
state="$work/netsh"
mkdir -p "$state/calls"
cp "$fake_netsh" "$system_netsh"
export KRV_FAKE_NETSH_STATE="Z:$state"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};netsh.exe=n"

# Someone else's folder, the user's PATH and the program's settings as a user would have them.
tools="$drive/Tools"
mkdir -p "$tools/other-tool"
printf 'mine\r\n' >"$tools/keep.txt"
printf 'MZ' >"$tools/other-tool/tool.exe"
run reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d 'C:\existing;%USERPROFILE%\bin' /f >/dev/null
run reg add 'HKCU\Software\Korvane\KRV Device Manager\Firewall' /v marked /t REG_SZ /d true /f >/dev/null
ours="$tools/KRV Device Manager"
expected_files=$(cd "$payload" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)

status=0
# NSIS reads /D= only as the last argument, without quotes.
run "$setup" /S /AddToPath '/D=C:\Tools' >/dev/null 2>&1 || status=$?
check "the silent install ends with exit code 0 (got $status)" [ "$status" -eq 0 ]
installed=$( (cd "$ours" 2>/dev/null && find . -type f | sed 's|^\./||' | LC_ALL=C sort) || true)
check "the install went into the subfolder C:\\Tools\\KRV Device Manager, every payload file with it" \
    [ "$installed" = "$(printf '%s\nuninstall.exe' "$expected_files" | LC_ALL=C sort)" ]
check "the user's file and folder beside it are untouched" \
    [ "$(cat "$tools/keep.txt")" = "$(printf 'mine\r\n')" -a -f "$tools/other-tool/tool.exe" ]
start_menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/KRV Device Manager"
check "the Start-menu entries are there" [ -f "$start_menu/KRV Device Manager.lnk" -a -f "$start_menu/Uninstall KRV Device Manager.lnk" ]
path_after_install=$(registry 'HKCU\Environment' Path)
check "/AddToPath appended the folder to the user's PATH ($path_after_install)" \
    [ "$path_after_install" = 'C:\existing;%USERPROFILE%\bin;C:\Tools\KRV Device Manager' ]

# An upgrade: the folder the last installation recorded, with an earlier installation in it, is used as it is.
status=0
run "$setup" /S >/dev/null 2>&1 || status=$?
check "an upgrade over the installation ends with exit code 0 (got $status), in the same folder" \
    [ "$status" -eq 0 -a ! -e "$ours/KRV Device Manager" -a -f "$ours/krv-device-manager.exe" ]

status=0
run "C:\\Tools\\KRV Device Manager\\uninstall.exe" /S >/dev/null 2>&1 || status=$?
check "the silent uninstall ends with exit code 0 (got $status)" [ "$status" -eq 0 ]
check "none of the installed files or folders remain" [ ! -e "$ours" ]
remaining=$(cd "$tools" && find . | LC_ALL=C sort | tr '\n' ' ')
check "the user's file and folder remain, and nothing else ($remaining)" \
    [ "$remaining" = ". ./keep.txt ./other-tool ./other-tool/tool.exe " ]
check "the Start-menu entries are gone" [ ! -e "$start_menu" ]
delete=""
for call in "$state"/calls/*; do
    [ -f "$call" ] && delete="$delete$(tr '\0' '|' <"$call")"
done
check "netsh deleted the program's inbound rule by its name and program ($delete)" \
    [ "$delete" = 'advfirewall|firewall|delete|rule|name=KRV Device Manager|dir=in|program=C:\Tools\KRV Device Manager\krv-device-manager.exe|' ]
path_after_uninstall=$(registry 'HKCU\Environment' Path)
check "the folder is off the user's PATH again, the rest as it was ($path_after_uninstall)" \
    [ "$path_after_uninstall" = 'C:\existing;%USERPROFILE%\bin' ]
check "a silent uninstall keeps the user's settings" \
    [ "$(registry 'HKCU\Software\Korvane\KRV Device Manager\Firewall' marked)" = true ]
check "the uninstaller's entry in the list of installed programs is gone" \
    [ -z "$(registry 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KRV Device Manager' DisplayName)" ]

# A folder whose "KRV Device Manager" subfolder holds someone else's files: nothing is installed.
crowded="$drive/Crowded"
mkdir -p "$crowded/KRV Device Manager"
printf 'theirs' >"$crowded/notes.txt"
printf 'theirs' >"$crowded/KRV Device Manager/readme.txt"
status=0
run "$setup" /S '/D=C:\Crowded' >/dev/null 2>&1 || status=$?
check "an install beside someone else's \"KRV Device Manager\" folder is refused (exit code $status)" \
    [ "$status" -ne 0 -a "$(cd "$crowded" && find . | LC_ALL=C sort | tr '\n' ' ')" = ". ./KRV Device Manager ./KRV Device Manager/readme.txt ./notes.txt " ]

echo "windows-installer-test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
