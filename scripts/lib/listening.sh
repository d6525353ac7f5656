# Waits for a server's "listening on URL" line. Source it:
#   . scripts/lib/listening.sh
#   url=$(wait_for_listening LOGFILE PID TIMEOUT) || exit 1
#
# wait_for_listening reads LOGFILE, where the process PID writes its standard error, until it holds
# a line with "listening on URL", and prints the URL (http://HOST:PORT, without a path). It waits
# at most TIMEOUT seconds (whole or decimal); if PID ends first or the time runs out, it prints the
# log's last lines to standard error and returns 1.

wait_for_listening() {
  local log=$1 pid=$2 timeout=$3 url tries i
  tries=$(awk -v t="$timeout" 'BEGIN { printf "%d", t * 20 }')
  for ((i = 0; i <= tries; i++)); do
    url=$(sed -n 's|.*listening on \(https\{0,1\}://[^/ ]*\).*|\1|p' "$log" 2>/dev/null | head -n1)
    if [ -n "$url" ]; then
      echo "$url"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "no \"listening on\" line in $log within ${timeout}s:" >&2
  tail -n 20 "$log" >&2
  return 1
}
