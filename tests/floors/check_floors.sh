#!/bin/bash
# Dependencies point down: a file never includes a header of a higher floor. Windows
# (the ui/ folders) sit on top of every floor and are not checked here.
#   app 6 > remote, automation 5 > station 4 > scripting 3 > transfer 2
#     > serial, editing, settings, journal, browser 1 > core, i18n 0
src="${1:?usage: check_floors.sh SRC_DIR}"
floor() {
    case "$1" in
    app) echo 6 ;; remote | automation) echo 5 ;; station) echo 4 ;; scripting) echo 3 ;;
    transfer) echo 2 ;; serial | editing | settings | journal | browser) echo 1 ;;
    core | i18n) echo 0 ;;
    *) echo -1 ;;
    esac
}
faults=0
while IFS= read -r file; do
    rel="${file#"$src"/}"
    case "$rel" in */ui/*) continue ;; esac
    own=$(floor "${rel%%/*}")
    [ "$own" -lt 0 ] && continue
    while IFS= read -r inc; do
        top="${inc%%/*}"
        theirs=$(floor "$top")
        if [ "$theirs" -gt "$own" ] || { [[ "$inc" == */ui/* ]] && [ "$own" -lt 6 ]; }; then
            echo "$rel includes $inc (a higher floor)"
            faults=$((faults + 1))
        fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -name '*.h' -o -name '*.cpp')
[ "$faults" -eq 0 ] && echo "every include points down"
exit $((faults > 0))
