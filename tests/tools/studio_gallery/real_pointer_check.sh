#!/usr/bin/env bash
# studio_gallery's kit page in a real X server, driven by xdotool as a user
# drives it: entries of a menu, of a region's menu opened by a secondary
# click, and of the select are clicked with the pointer, and the gallery's
# report says what was chosen. Exits 77 (skipped) where no X server starts.
set -u
gallery=$1
source "$(dirname "$0")/real_x_session.sh" 1280x800

# Starts one view of the kit page with its report on.
show() {
  [ -n "$shown" ] && kill "$shown" 2>/dev/null && wait "$shown" 2>/dev/null
  seen=0
  "$gallery" kit --view "$1" --size 1000x700 --report >"$work/out" 2>"$work/err" &
  shown=$!
}

show menu-below
at=$(where "entry: Duplicate") || fail "the menu below its trigger never showed its entries"
clickAt "$at" 1
await "^chosen: Duplicate$" >/dev/null || fail "a click on \"Duplicate\" chose nothing"
echo "menu below its trigger: a click chose Duplicate"

show menu-region
region=$(where "widget: region") || fail "the region never showed"
await "^entry: Reply " >/dev/null || fail "the region's menu never opened"
# A primary press on the region, away from its open menu, closes it; a
# secondary one there opens it again at the pointer.
read -r x y <<<"$region"
spot="$((x + 200)) $((y + 150))"
clickAt "$spot" 1
mark
clickAt "$spot" 3
at=$(where "entry: Reply") || fail "a secondary click on the region opened no menu"
# Held on the entry, nothing is chosen until the release.
xdotool mousemove --sync $at mousedown 1
sleep 0.3
tail -n +"$((seen + 1))" "$work/out" | grep -a -q "^chosen:" && fail "the press chose before its release"
xdotool mouseup 1
await "^chosen: Reply$" >/dev/null || fail "a click on \"Reply\" chose nothing"
echo "region menu: a secondary click opened it, a press held and released chose Reply"

show controls
select=$(where "widget: select") || fail "the select never showed"
clickAt "$select" 1
at=$(where "entry: staging") || fail "a click on the select opened no list"
clickAt "$at" 1
await "^chosen: select staging$" >/dev/null || fail "a click on \"staging\" chose nothing"
echo "select: a click chose staging"
