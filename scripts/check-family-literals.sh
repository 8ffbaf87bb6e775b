#!/bin/sh
# Keeps what the program knows of its board families in one place: the family table
# (protocol/BoardFamily.*) and the drivers (controllers/, and the image tags in firmware/) may name hardware
# models ("A410") and families ("zelta", "MERIDIANIX"); no other product code may, so that no front end
# decides by a model or a family name of its own. Comments do not count.
#   scripts/check-family-literals.sh [source root]
set -eu
cd "${1:-$(dirname "$0")/..}"

failures=0
for folder in seams protocol comm firmware firewall terminal models services panels app cli; do
    [ -d "$folder" ] || continue
    for file in "$folder"/*.h "$folder"/*.cpp; do
        [ -e "$file" ] || continue
        case "$file" in
            protocol/BoardFamily.*|firmware/FirmwareTags.h) continue ;;
        esac
        # A model is four hex digits starting with a letter, a literal of its own; a family is named by its
        # table key or its caption, a literal of its own.
        found=$(sed 's|//.*$||' "$file" |
            grep -nE '"[A-F][0-9A-F]{3}"|"(zelta|meridianix|generic|ZELTA|MERIDIANIX|Generic Device)"' || true)
        if [ -n "$found" ]; then
            echo "check-family-literals: $file names a model or a family; read the family table instead:" >&2
            echo "$found" | sed 's/^/    /' >&2
            failures=$((failures + 1))
        fi
    done
done
if [ "$failures" -ne 0 ]; then
    echo "check-family-literals: $failures file(s) name models or families outside the table and the drivers" >&2
    exit 1
fi
echo "check-family-literals: models and families are named only by the table and the drivers"
