#!/usr/bin/env bash
# studio_gallery's knowledge graph in a real X server, driven by xdotool as
# a user drives it: a secondary click on a pill opens its menu, wheel turns
# over the canvas zoom it, and a drag on the paper pans it; the page reports
# the zoom and the canvas point in the middle of the view. Exits 77
# (skipped) where no X server starts.
set -u
gallery=$1
source "$(dirname "$0")/real_x_session.sh" 1280x800

# Field N of the last state line ("chosen: zoom Z centre X Y pill X Y").
field() { awaitLast "^chosen: zoom " | awk -v n="$1" '{ print $n }'; }
settle() { sleep 0.6; }

"$gallery" graph --view pointer --size 1000x700 --report >"$work/out" 2>"$work/err" &
shown=$!
canvas=$(awaitLast "^widget: canvas " | awk '{ print $(NF-1), $NF }') || fail "the canvas never showed"
awaitLast "^chosen: zoom " >/dev/null || fail "the page reported no zoom"
pill="$(field 8) $(field 9)"

xdotool mousemove --sync $pill click 3
awaitLast "^entry: Delete entity " >/dev/null || fail "a secondary click on a pill opened no menu"
awaitLast "^entry: Details\.\.\. " >/dev/null || fail "the pill's menu has no Details..."
xdotool key Escape
echo "pill menu: a secondary click opened Details... and Delete entity"

xdotool mousemove --sync $canvas
for _ in 1 2 3; do xdotool click 4; sleep 0.1; done
settle
[ "$(field 3)" = "1.953" ] || fail "three wheel turns up should zoom to 1.953, not $(field 3)"
for _ in $(seq 12); do xdotool click 5; sleep 0.05; done
settle
[ "$(field 3)" = "0.200" ] || fail "the zoom should stop at 0.2, not $(field 3)"
for _ in 1 2 3 4 5 6 7; do xdotool click 4; sleep 0.05; done
settle
echo "wheel: zoomed to 1.953, held at 0.2, back to $(field 3)"

x0=$(field 5); y0=$(field 6)
read -r cx cy <<<"$canvas"
xdotool mousemove --sync "$cx" "$((cy + 30))" mousedown 1
for step in 1 2 3 4 5 6 7 8; do xdotool mousemove --sync "$((cx + step * 15))" "$((cy + 30 - step * 8))"; done
xdotool mouseup 1
settle
x1=$(field 5); y1=$(field 6)
[ "$x1" -lt "$x0" ] && [ "$y1" -gt "$y0" ] || fail "a drag right and up should move the view left and down: ($x0, $y0) to ($x1, $y1)"
echo "drag: the canvas point in the middle moved from ($x0, $y0) to ($x1, $y1)"
