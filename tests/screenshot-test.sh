#!/usr/bin/env bash
# Starts the program (ctest passes the installed copy) in a real X server (Xvfb, with openbox as
# window manager when there is one), checks that the outer frame is centred, asks the window
# manager to maximise the window and checks that it keeps its size and place, presses Alt+A
# against the demo feed, takes a screenshot, and ends the program with Alt+E. Exit 77 (skipped)
# without Xvfb.
#   screenshot-test.sh PROGRAM DEMO_FEED OUTPUT.png
set -u
program=$1 demo=$2 shot=$3
command -v Xvfb >/dev/null && command -v xwininfo >/dev/null && command -v import >/dev/null || {
  echo "Xvfb, xwininfo or ImageMagick missing: skipped"; exit 77; }
. "$(dirname "$0")/../scripts/lib/xvfb.sh"
. "$(dirname "$0")/../scripts/lib/demo-feed.sh"

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  demo_feed_stop
  wait "${pids[@]}" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; tail -n 30 "$work/app.log" 2>/dev/null; exit 1; }

xvfb_start 1280x800x24 "$work/xvfb.log" || fail "Xvfb did not start"
wm=""
if command -v openbox >/dev/null; then
  xvfb_start_openbox "$work/openbox.log" || fail "openbox did not start"
  wm=openbox
fi

demo_feed_start "$demo" 127.0.0.1:0 >/dev/null || fail "the demo feed did not start"
address="$DEMO_FEED_ADDRESS/feed/CurrentValues.aspx"

mkdir -p "$work/config"
XDG_CONFIG_HOME="$work/config" OMBATELVORAXML_FEED_BASE_ADDRESS="$address" "$program" >"$work/app.log" 2>&1 &
app=$!
pids+=($app)

window=""
for _ in $(seq 100); do
  window=$(xwininfo -root -tree | awk '/"Omba Telvora XML Sample"/ {print $1; exit}')
  [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] || fail "no window appeared"
sleep 0.5

# The client area: x y width height.
client_geometry() {
  xwininfo -id "$window" | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}

# The outer frame, decorations included, is centred on the screen.
read -r x y w h < <(client_geometry)
frame=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | grep -o '[0-9, ]*$' | tr -d ' ')
IFS=, read -r fl fr ft fb <<<"${frame:-0,0,0,0}"
outer_x=$((x - fl)) outer_y=$((y - ft)) outer_w=$((w + fl + fr)) outer_h=$((h + ft + fb))
echo "client ${w}x${h}+${x}+${y}, frame extents ${frame:-none}, outer ${outer_w}x${outer_h}+${outer_x}+${outer_y}"
[ "$w" -eq 694 ] && [ "$h" -eq 419 ] || fail "client area is ${w}x${h}, not 694x419"
dx=$(( outer_x - (1280 - outer_w) / 2 )) dy=$(( outer_y - (800 - outer_h) / 2 ))
[ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] || fail "the window is not centred (off by $dx, $dy)"

# Maximising is refused even by a window manager that ignores the missing maximise button: the
# window is back at its size and place before the screenshot.
if [ -n "$wm" ] && command -v wmctrl >/dev/null; then
  wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz || fail "wmctrl could not ask to maximise"
  sleep 1  # time for the window manager to act and for the program to answer
  read -r mx my mw mh < <(client_geometry)
  state=$(xprop -id "$window" _NET_WM_STATE 2>/dev/null)
  echo "after the maximise request: client ${mw}x${mh}+${mx}+${my}, ${state}"
  [ "$mw" -eq 694 ] && [ "$mh" -eq 419 ] || fail "maximised to ${mw}x${mh}"
  [ "$mx" -eq "$x" ] && [ "$my" -eq "$y" ] || fail "moved from +$x+$y to +$mx+$my"
  case $state in *MAXIMIZED*) fail "still maximised: $state" ;; esac
else
  echo "no openbox or wmctrl: maximise request not tried"
fi

if command -v xdotool >/dev/null; then
  timeout 5 xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  xdotool key alt+a
  for _ in $(seq 60); do grep -q "imei=351266000398976 -> 200" "$DEMO_FEED_LOG" && break; sleep 0.05; done
  grep -q "imei=351266000398976 -> 200" "$DEMO_FEED_LOG" || fail "Alt+A sent no query"
  sleep 0.5
fi
import -window root "$shot" || fail "no screenshot"
echo "screenshot: $shot"
# The screenshot shows the window at its size: the screen's corner is not the window's face.
corner=$(convert "$shot" -format '%[pixel:p{4,4}]' info:)
face=$(convert "$shot" -format "%[pixel:p{$((x + 2)),$((y + 2))}]" info:)
echo "screen corner $corner, window $face"
[ "$corner" != "$face" ] || fail "the window covers the screen's corner"

if command -v xdotool >/dev/null; then
  xdotool key alt+e
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$app" 2>/dev/null && fail "Alt+E did not end the program"
  wait "$app" || fail "the program ended with status $?"
fi
echo "PASS"
