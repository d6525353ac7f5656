# Sourced by scripts that need a private X server. xvfb_start starts Xvfb on a display it finds
# free itself (-displayfd), exports DISPLAY and stops the server when the calling shell exits,
# after whatever EXIT trap the caller had set before (so set yours first).
#   xvfb_start [SCREEN [LOG]]    SCREEN defaults to 1280x800x24, LOG to /dev/null
# Returns 1, with a message on standard error, when Xvfb is missing or names no display within
# ten seconds.
#   xvfb_start_openbox [LOG]     then starts openbox on that display, waits until it manages the
#                                screen and stops it on exit too; returns 1 without openbox or
#                                when it is not ready within five seconds.

_xvfb_pid=""
_xvfb_displayfile=""
_xvfb_wm_pid=""

xvfb_stop() {
  if [ -n "$_xvfb_wm_pid" ]; then
    kill "$_xvfb_wm_pid" 2>/dev/null || true
    wait "$_xvfb_wm_pid" 2>/dev/null || true
    _xvfb_wm_pid=""
  fi
  if [ -n "$_xvfb_pid" ]; then
    kill "$_xvfb_pid" 2>/dev/null || true
    wait "$_xvfb_pid" 2>/dev/null || true
    _xvfb_pid=""
  fi
  if [ -n "$_xvfb_displayfile" ]; then rm -f "$_xvfb_displayfile"; fi
  _xvfb_displayfile=""
  return 0
}

xvfb_start() {
  local screen=${1:-1280x800x24} log=${2:-/dev/null}
  command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; return 1; }
  # Chain onto the caller's EXIT trap rather than replace it.
  local previous
  previous=$(trap -p EXIT)
  eval "set -- $previous"
  trap "${3:+$3; }xvfb_stop" EXIT

  _xvfb_displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$_xvfb_displayfile" >"$log" 2>&1 &
  _xvfb_pid=$!
  local _
  for _ in $(seq 200); do
    [ -s "$_xvfb_displayfile" ] && break
    kill -0 "$_xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -s "$_xvfb_displayfile" ] || { echo "Xvfb did not start" >&2; xvfb_stop; return 1; }
  DISPLAY=":$(head -n1 "$_xvfb_displayfile")"
  export DISPLAY
}

xvfb_start_openbox() {
  local log=${1:-/dev/null}
  [ -n "$_xvfb_pid" ] || { echo "no Xvfb started" >&2; return 1; }
  command -v openbox >/dev/null || { echo "openbox is not installed" >&2; return 1; }
  openbox --sm-disable >"$log" 2>&1 &
  _xvfb_wm_pid=$!
  # Ready once it names itself on the root window.
  local _
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$_xvfb_wm_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "openbox did not start" >&2
  return 1
}
