#!/usr/bin/env bash
# End to end on loopback: the demo feed, the exporter in front of it, and a real Prometheus server
# that probes the demo stations through the exporter with the scrape config the README shows.
# Reads the stations' analog inputs back through Prometheus' HTTP API.
# Usage: prometheus-e2e.sh EXPORTER DEMO_FEED   (exits 77 when Prometheus or curl is missing)
set -euo pipefail
exporter_program=$1
demo_program=$2
command -v prometheus >/dev/null || { echo "prometheus is not installed: skipped"; exit 77; }
command -v curl >/dev/null || { echo "curl is not installed: skipped"; exit 77; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  for log in "$work"/*.log; do echo "--- $log"; tail -n 20 "$log"; done
  exit 1
}

. "$(dirname "$0")/../scripts/lib/listening.sh"

# The http://HOST:PORT a program printed on its "listening on" line.
address_in() {
  listening_address "$1" "" 10 || fail "no listening line in $1"
}

"$demo_program" --listen 127.0.0.1:0 2>"$work/demo.log" &
pids+=($!)
demo=$(address_in "$work/demo.log")

OMBATELVORAXML_EXPORTER_PASSWORD='' "$exporter_program" --listen 127.0.0.1:0 --company OMBA --user guest \
  --feed "$demo/feed/CurrentValues.aspx" 2>"$work/exporter.log" &
pids+=($!)
exporter=$(address_in "$work/exporter.log")
exporter_hostport=${exporter#http://}

cat >"$work/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: omba_stations
    metrics_path: /probe
    static_configs:
      - targets: ['351266000398976', '351266000398978', '351266000399999']
    relabel_configs:
      - source_labels: [__address__]
        target_label: __param_imei
      - source_labels: [__param_imei]
        target_label: instance
      - target_label: __address__
        replacement: $exporter_hostport
  - job_name: omba_exporter
    static_configs:
      - targets: ['$exporter_hostport']
YAML

# A port nobody listens on; Prometheus is started again on another if it loses the race for it.
prometheus_api=
for _ in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
  prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
    --web.listen-address="127.0.0.1:$port" 2>"$work/prometheus.log" &
  pid=$!
  for _ in $(seq 200); do
    if curl -sf "http://127.0.0.1:$port/-/ready" >/dev/null 2>&1; then prometheus_api="http://127.0.0.1:$port"; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$prometheus_api" ]; then pids+=("$pid"); break; fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
[ -n "$prometheus_api" ] || fail "Prometheus did not start"

# The results of an instant query, one line per series: its labels, then " = " and its value.
query() {
  curl -sf -G "$prometheus_api/api/v1/query" --data-urlencode "query=$1" |
    grep -o '"metric":{[^}]*},"value":\[[^]]*\]' |
    sed -E 's/^"metric":\{(.*)\},"value":\[[^,]*,"([^"]*)"\]$/\1 = \2/' | sort
}

# Bounded wait for the first scrapes of each job.
for _ in $(seq 300); do
  [ "$(query 'count(omba_analog_input{instance="351266000398976"})')" = " = 5" ] &&
    [ "$(query 'up{job="omba_exporter"}')" != "" ] && break
  sleep 0.1
done
[ "$(query 'count(omba_analog_input{instance="351266000398976"})')" = " = 5" ] || fail "no scrape of the station"

# The station's analog inputs as Prometheus has them: the same series as the exporter serves
# straight from the demo feed, for the right station, with values.
stored=$(query 'omba_analog_input{instance="351266000398976"}')
echo "$stored"
stored_series=$(echo "$stored" |
  sed -E 's/^"__name__":"omba_analog_input","index":"([^"]*)","instance":"351266000398976","job":"omba_stations","label":"([^"]*)","unit":"([^"]*)" = -?[0-9.]+$/\1|\2|\3/')
served_series=$(curl -sf "$exporter/probe?imei=351266000398976" | grep '^omba_analog_input{' |
  sed -E 's/^omba_analog_input\{index="([^"]*)",label="([^"]*)",unit="([^"]*)"\} .*$/\1|\2|\3/' | sort)
[ -n "$served_series" ] || fail "the exporter served no analog input"
[ "$stored_series" = "$served_series" ] || fail "series differ: stored [$stored_series] served [$served_series]"
[ "$(query 'omba_probe_success{instance="351266000398976"}')" = '"__name__":"omba_probe_success","instance":"351266000398976","job":"omba_stations" = 1' ] ||
  fail "probe_success is not 1"
[ "$(query 'up{job="omba_exporter"}')" = '"__name__":"up","instance":"'"$exporter_hostport"'","job":"omba_exporter" = 1' ] ||
  fail "the exporter's own metrics were not scraped"

# The still station's values are known exactly: what Prometheus stored is what the feed served.
curl -sf "$exporter/probe?imei=351266000399999" | grep -qx 'omba_probe_success 1' ||
  fail "the still station 351266000399999 gave no values"
for _ in $(seq 100); do
  [ -n "$(query 'omba_analog_input{instance="351266000399999"}')" ] && break
  sleep 0.1
done
still=$(query 'omba_analog_input{instance="351266000399999"}' | sed -E 's/.*"label":"([^"]*)","unit":"([^"]*)" = (.*)$/\1 \3 \2/')
echo "$still"
echo "$still" | grep -qx 'Livello 2.35 m' || fail "Livello is not 2.35 m"
echo "$still" | grep -qx 'Pressione 4.1 bar' || fail "Pressione is not 4.1 bar"
echo "PASSED"
