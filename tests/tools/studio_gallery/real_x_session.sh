# Sourced by the gallery's real-pointer checks: starts an X server of its own
# (screen size in $1, "1280x800" when not given), and gives the checks the
# report readers they share. The gallery under test runs as "$shown" with its
# report in "$work/out" and its errors in "$work/err". Exits 77 (skipped)
# where no X server starts.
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
Xvfb -displayfd 3 -screen 0 "${1:-1280x800}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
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

# Waits for a report line matching a pattern and prints the last such line.
awaitLast() {
  for _ in $(seq 150); do
    if line=$(grep -a -E "$1" "$work/out" | tail -n 1) && [ -n "$line" ]; then
      echo "$line"
      return 0
    fi
    kill -0 "$shown" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# The screen position of a reported entry or widget: "X Y".
where() { await "^$1 " | awk '{ print $(NF-1), $NF }'; }

clickAt() { xdotool mousemove --sync $1 click "$2"; }
