#!/usr/bin/env bash
# studio_gallery's dataset-threads page in a real X server, driven by xdotool
# as a user drives it: the "debug" tab is clicked, a type is chosen in the
# type filter by clicks, and "chat" is clicked again; the gallery's report
# says what the frame did. Exits 77 (skipped) where no X server starts.
set -u
gallery=$1
source "$(dirname "$0")/real_x_session.sh" 1280x900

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
