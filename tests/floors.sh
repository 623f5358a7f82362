#!/usr/bin/env bash
# Each floor includes only its own headers and those of the floors below it (and no Qt header but
# in ui/): prints every include that climbs and fails when there is one.
set -u
cd "$(dirname "$0")/.."
declare -A may=(
    [text]="text"
    [files]="text files"
    [engine]="text engine"
    [wordlist]="text files wordlist"
    [run]="text files engine wordlist run"
    [cli]="text files engine wordlist run cli"
    [ui]="text files engine wordlist run ui"
)
status=0
for floor in "${!may[@]}"; do
    while IFS= read -r line; do
        file=${line%%:*}
        header=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"${line#*:}")
        top=${header%%/*}
        [ "$top" = "$header" ] && continue # generated headers such as ui_MainWindow.h
        if ! grep -qw -- "$top" <<<"${may[$floor]}"; then
            echo "$file: includes $header, above its floor"
            status=1
        fi
    done < <(grep -HE '^#include "' "$floor"/*.h "$floor"/*.cpp 2>/dev/null)
    if [ "$floor" != ui ] && grep -lE '^#include <Q' "$floor"/*.h "$floor"/*.cpp 2>/dev/null; then
        echo "^ a Qt header in the core floor $floor"
        status=1
    fi
done
exit $status
