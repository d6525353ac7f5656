# Starts the demo feed and waits until it listens: one way for every script. Source it:
#   . scripts/lib/demo-feed.sh
#   demo_feed_start PROGRAM HOST:PORT [ARGUMENT...] >/dev/null || exit 1
#   trap demo_feed_stop EXIT
#
# demo_feed_start runs PROGRAM --listen HOST:PORT [ARGUMENT...] in the background with its
# standard error in a log file made by mktemp, waits at most 10 s for its "listening on" line, and
# prints the feed's base address (http://HOST:PORT, with the port taken when PORT is 0). It sets
# DEMO_FEED_PID, DEMO_FEED_LOG and DEMO_FEED_ADDRESS; call it directly, not in $(...), so that they
# stay set in the calling shell. If the feed ends or does not listen in time, it prints the log to
# standard error, stops the feed and returns 1.
# demo_feed_stop stops the feed (SIGTERM, then waits for it) and removes its log; calling it again,
# or before a start, does nothing.

. "$(dirname "${BASH_SOURCE[0]}")/listening.sh"

demo_feed_start() {
  local program=$1 listen=$2
  shift 2
  demo_feed_stop
  DEMO_FEED_LOG=$(mktemp "${TMPDIR:-/tmp}/ombatelvoraxml-demo-feed.XXXXXX") || return 1
  "$program" --listen "$listen" "$@" </dev/null >/dev/null 2>"$DEMO_FEED_LOG" &
  DEMO_FEED_PID=$!
  DEMO_FEED_ADDRESS=$(listening_address "$DEMO_FEED_LOG" "$DEMO_FEED_PID" 10) || DEMO_FEED_ADDRESS=""
  if [ -z "$DEMO_FEED_ADDRESS" ]; then
    echo "The demo feed did not start:" >&2
    cat "$DEMO_FEED_LOG" >&2
    demo_feed_stop
    return 1
  fi
  echo "$DEMO_FEED_ADDRESS"
}

demo_feed_stop() {
  if [ -n "${DEMO_FEED_PID:-}" ]; then
    kill "$DEMO_FEED_PID" 2>/dev/null || true
    wait "$DEMO_FEED_PID" 2>/dev/null || true
  fi
  [ -n "${DEMO_FEED_LOG:-}" ] && rm -f "$DEMO_FEED_LOG"
  DEMO_FEED_PID="" DEMO_FEED_LOG=""
  return 0
}
