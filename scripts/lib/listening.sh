# Waits for a program's "listening on" line ("PROGRAM: listening on URL", a line of its log): one
# way for every script and test. Source it:
#   . scripts/lib/listening.sh
#   address=$(listening_address LOG [PID] [SECONDS]) || exit 1
#
# listening_address reads LOG, the file that holds the program's standard error, until a line
# holds "listening on http://HOST:PORT" (or https://), and prints that address (the first such
# line counts).
# It waits at most SECONDS (default 10); given PID, it stops waiting as soon as that process has
# ended. It returns 1, printing nothing, when no such line came.

listening_address() {
  local log=$1 pid=${2:-} seconds=${3:-10} address="" _
  for _ in $(seq $((seconds * 20))); do
    address=$(sed -n 's|.*listening on \(https\{0,1\}://[^/ ]*\).*|\1|p' "$log" 2>/dev/null | head -n1)
    [ -n "$address" ] && { echo "$address"; return 0; }
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
      # One last look: the line may have come just before the end.
      address=$(sed -n 's|.*listening on \(https\{0,1\}://[^/ ]*\).*|\1|p' "$log" 2>/dev/null | head -n1)
      [ -n "$address" ] && { echo "$address"; return 0; }
      return 1
    fi
    sleep 0.05
  done
  return 1
}
