#!/usr/bin/env bash
# studio_gallery's kit page in a real X server, driven by xdotool as a user
# drives it: entries of a menu, of a region's menu opened by a secondary
# click, and of the select are clicked with the pointer, and the gallery's
# report says what was chosen. Exits 77 (skipped) where no X server starts.
set -u
gallery=$1
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed, so no real X pointer can be tried here"
    exit 77
  fi
done
work=$(mktemp -d)
xvfb=
shown=
cleanup() {
  [ -n "$shown" ] && kill "$shown" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A free display: the server picks it and writes its number.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "SKIPPED: no X server could start here: $(tail -n 3 "$work/xvfb.log")"
  exit 77
fi
export DISPLAY=":$(head -n 1 "$work/display")"
export QT_QPA_PLATFORM=xcb

fail() {
  echo "FAILED: $1"
  echo "--- the gallery's report:"; cat "$work/out"
  echo "--- its errors:"; tail -n 30 "$work/err"
  exit 1
}

# Report lines after the mark count; `mark` moves it to the end.
seen=0
mark() { seen=$(wc -l <"$work/out"); }

# Waits for a report line after the mark matching a pattern and prints it.
await() {
  for _ in $(seq 150); do
    if line=$(tail -n +"$((seen + 1))" "$work/out" | grep -a -m 1 -E "$1"); then
      echo "$line"
      return 0
    fi
    kill -0 "$shown" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Starts one view of the kit page with its report on.
show() {
  [ -n "$shown" ] && kill "$shown" 2>/dev/null && wait "$shown" 2>/dev/null
  seen=0
  "$gallery" kit --view "$1" --size 1000x700 --report >"$work/out" 2>"$work/err" &
  shown=$!
}

# The screen position of a reported entry or widget: "X Y".
where() { await "^$1 " | awk '{ print $(NF-1), $NF }'; }

clickAt() { xdotool mousemove --sync $1 click "$2"; }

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
