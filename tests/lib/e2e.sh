# The pieces of the end-to-end runs against real Prometheus programs, on loopback. Source it:
#   . "$(dirname "$0")/lib/e2e.sh"
# It makes a scratch folder, $E2E_WORK, and an EXIT trap that stops every process started here
# (and the demo feed) and removes the folder, on every path out of the script.
#
#   e2e_need COMMAND...                exits 77 (skipped) when one of them is not installed
#   e2e_fail MESSAGE                   prints it and the logs' last lines, exits 1
#   e2e_spawn NAME COMMAND...          runs COMMAND in the background, standard error (and
#                                      output) in $E2E_WORK/NAME.log; its pid in E2E_PID
#   e2e_demo_feed PROGRAM              starts the demo feed; its feed URL in E2E_FEED
#   e2e_exporter NAME PROGRAM FEED [ARGUMENT...]
#                                      starts an exporter on a free port in front of FEED; its
#                                      address (http://127.0.0.1:PORT) in E2E_ADDRESS
#   e2e_listen_on_free_port NAME READY_PATH COMMAND...
#                                      runs COMMAND, whose arguments say @PORT@ where the port
#                                      goes, on a free loopback port (up to 5 tries) and waits up
#                                      to 20 s until READY_PATH answers 200; address in E2E_ADDRESS
#   e2e_prometheus NAME CONFIG         a Prometheus server with CONFIG; address in E2E_ADDRESS
#   e2e_query API PROMQL               an instant query's series, one line each, sorted:
#                                      the labels as JSON members, " = ", the value
#   e2e_wait SECONDS COMMAND...        runs COMMAND every 0.2 s until it succeeds; 1 when
#                                      SECONDS (whole) have passed
# Call them directly, not in $(...), so that the pids they record stay in this shell.

e2e_lib=$(dirname "${BASH_SOURCE[0]}")
. "$e2e_lib/../../scripts/lib/listening.sh"
. "$e2e_lib/../../scripts/lib/demo-feed.sh"

E2E_WORK=$(mktemp -d)
e2e_pids=()
e2e_cleanup() {
  local pid
  for pid in "${e2e_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${e2e_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  demo_feed_stop
  rm -rf "$E2E_WORK"
}
trap e2e_cleanup EXIT

e2e_need() {
  local program
  for program in "$@"; do
    command -v "$program" >/dev/null || { echo "$program is not installed: skipped"; exit 77; }
  done
}

e2e_fail() {
  local log
  echo "FAILED: $*"
  for log in "$E2E_WORK"/*.log; do
    [ -e "$log" ] || continue
    echo "--- $log"
    tail -n 20 "$log"
  done
  exit 1
}

e2e_spawn() {
  local name=$1
  shift
  "$@" </dev/null >>"$E2E_WORK/$name.log" 2>&1 &
  E2E_PID=$!
  e2e_pids+=("$E2E_PID")
}

e2e_demo_feed() {
  demo_feed_start "$1" 127.0.0.1:0 >/dev/null || e2e_fail "the demo feed did not start"
  E2E_FEED="$DEMO_FEED_ADDRESS/feed/CurrentValues.aspx"
}

e2e_exporter() {
  local name=$1 program=$2 feed=$3
  shift 3
  OMBATELVORAXML_EXPORTER_PASSWORD='' e2e_spawn "$name" "$program" --listen 127.0.0.1:0 --company OMBA \
    --user guest --feed "$feed" "$@"
  E2E_ADDRESS=$(listening_address "$E2E_WORK/$name.log" "$E2E_PID" 10) || e2e_fail "$name did not start"
}

e2e_listen_on_free_port() {
  local name=$1 ready=$2 port try argument
  shift 2
  E2E_ADDRESS=
  for try in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
    local command=()
    for argument in "$@"; do command+=("${argument//@PORT@/$port}"); done
    e2e_spawn "$name" "${command[@]}"
    for _ in $(seq 100); do
      if curl -sf "http://127.0.0.1:$port$ready" >/dev/null 2>&1; then
        E2E_ADDRESS="http://127.0.0.1:$port"
        return 0
      fi
      kill -0 "$E2E_PID" 2>/dev/null || break
      sleep 0.2
    done
    kill "$E2E_PID" 2>/dev/null || true
    wait "$E2E_PID" 2>/dev/null || true
    echo "--- try $try on port $port failed" >>"$E2E_WORK/$name.log"
  done
  e2e_fail "$name did not start"
}

e2e_prometheus() {
  local name=$1 config=$2
  e2e_listen_on_free_port "$name" /-/ready prometheus --config.file="$config" \
    --storage.tsdb.path="$E2E_WORK/$name-data" --web.listen-address=127.0.0.1:@PORT@
}

e2e_query() {
  curl -sf -G "$1/api/v1/query" --data-urlencode "query=$2" |
    grep -o '"metric":{[^}]*},"value":\[[^]]*\]' |
    sed -E 's/^"metric":\{(.*)\},"value":\[[^,]*,"([^"]*)"\]$/\1 = \2/' | sort
}

e2e_wait() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

# The relabelling that turns a scrape target (an IMEI) into a probe of the exporter at HOSTPORT,
# as docs/exporter.md gives it: relabel_configs entries, indented for a scrape job.
e2e_probe_relabelling() {
  cat <<YAML
      - source_labels: [__address__]
        target_label: __param_imei
      - source_labels: [__param_imei]
        target_label: instance
      - target_label: __address__
        replacement: $1
YAML
}

# A test's two scrape jobs: omba_stations, probing TARGETS (the items of a YAML list) through the
# exporter at HOSTPORT, and omba_exporter, scraping the exporter itself. CLIENT, when given, is
# more lines for both jobs (scheme, tls_config, basic_auth), each ended by a line feed and
# indented for a scrape job.
e2e_scrape_jobs() {
  local hostport=$1 targets=$2 client=${3:-}
  printf '  - job_name: omba_stations\n    metrics_path: /probe\n%s    static_configs:\n      - targets: [%s]\n    relabel_configs:\n' \
    "$client" "$targets"
  e2e_probe_relabelling "$hostport"
  printf "  - job_name: omba_exporter\n%s    static_configs:\n      - targets: ['%s']\n" "$client" "$hostport"
}
