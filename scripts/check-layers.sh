#!/bin/sh
# Keeps the layers honest: every #include of a project header must point to the file's own folder or to a
# folder below it, and nothing below the widget layer may include a widget header (value types of the GUI
# module, such as QColor for an item model's row colours, are no widgets). The link lines catch
# calls that run back up; this catches the header-only ones (layouts, inline helpers) that they cannot.
#   scripts/check-layers.sh [source root]
set -eu
cd "${1:-$(dirname "$0")/..}"

# folder: the project folders its files may include (its own included).
allowed() {
    case "$1" in
        seams) echo "seams" ;;
        protocol) echo "protocol" ;;
        comm) echo "comm protocol seams" ;;
        firmware) echo "firmware seams" ;;
        controllers) echo "controllers comm protocol firmware seams" ;;
        firewall) echo "firewall comm protocol seams" ;;
        terminal) echo "terminal controllers comm protocol firmware seams" ;;
        models) echo "models controllers comm protocol firmware seams" ;;
        sim) echo "sim controllers comm protocol firmware seams" ;;
        panels) echo "panels services controllers comm protocol firmware seams" ;;
        services) echo "services controllers comm protocol firmware seams" ;;
        cli) echo "cli services terminal models controllers comm protocol firmware seams" ;;
        app) echo "app panels services terminal firewall models controllers comm protocol firmware seams" ;;
        *) echo "" ;;
    esac
}
# Files of the widget layer that live beside core files.
is_widget_file() {
    case "$1" in
        terminal/DebugTerminalWindow.*) return 0 ;;
        panels/* | app/*) return 0 ;;
        *) return 1 ;;
    esac
}

failures=0
for folder in seams protocol comm firmware controllers firewall terminal models services sim cli panels app; do
    [ -d "$folder" ] || continue
    permitted=$(allowed "$folder")
    for file in "$folder"/*.h "$folder"/*.cpp; do
        [ -e "$file" ] || continue
        for target in $(sed -n 's/^#include "\([a-z]*\)\/.*/\1/p' "$file" | sort -u); do
            case " $permitted " in
                *" $target "*) ;;
                *)
                    echo "check-layers: $file includes from $target/, which lies above $folder/" >&2
                    failures=$((failures + 1))
                    ;;
            esac
        done
        # The terminal folder holds a widget beside the core receiver: only the widget layer may include it.
        if ! is_widget_file "$file" && grep -Eq '^#include "terminal/DebugTerminalWindow\.h"' "$file"; then
            echo "check-layers: $file includes the terminal window, but it is not part of the widget layer" >&2
            failures=$((failures + 1))
        fi
        if ! is_widget_file "$file" && grep -Eq '^#include <(QtWidgets/|Q(Widget|Application|GuiApplication|MessageBox|Dialog|FileDialog|InputDialog|Cursor)>)' "$file"; then
            echo "check-layers: $file includes a widget header, but it is not part of the widget layer" >&2
            failures=$((failures + 1))
        fi
    done
done
if [ "$failures" -ne 0 ]; then
    echo "check-layers: $failures include(s) run against the layers" >&2
    exit 1
fi
echo "check-layers: every include points down"
