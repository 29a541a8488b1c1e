#!/usr/bin/env bash
# studio_gallery's dataset-threads page in a real X server, driven by xdotool
# as a user drives it: the "debug" tab is clicked, a type is chosen in the
# type filter by clicks, and "chat" is clicked again; the gallery's report
# says what the frame did. Exits 77 (skipped) where no X server starts.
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

Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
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

seen=0
mark() { seen=$(wc -l <"$work/out"); }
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
where() { await "^$1 " | awk '{ print $(NF-1), $NF }'; }
clickAt() { xdotool mousemove --sync $1 click "$2"; }

"$gallery" dataset-threads --view pointer --size 1000x700 --report >"$work/out" 2>"$work/err" &
shown=$!

debug=$(where "widget: tab-debug") || fail "the debug tab never showed"
chat=$(where "widget: tab-chat") || fail "the chat tab never showed"
left=$(where "widget: bar-left") || fail "the model select never showed"
clickAt "$debug" 1
await "^chosen: tab debug$" >/dev/null || fail "a click on \"debug\" did not switch tabs"
echo "tabs: a click made \"debug\" current"
# The type filter stands where the model select stood; its list shows the
# types once the table has been read.
sleep 1
mark
clickAt "$left" 1
at=$(where "entry: agent.tool_call") || fail "a click on the type filter opened no list of types"
clickAt "$at" 1
await "^chosen: type tandrel.agent.tool_call$" >/dev/null || fail "a click on \"agent.tool_call\" chose no type"
echo "type filter: a click chose tandrel.agent.tool_call"
clickAt "$chat" 1
await "^chosen: tab chat$" >/dev/null || fail "a click on \"chat\" did not switch back"
echo "tabs: a click made \"chat\" current again"
