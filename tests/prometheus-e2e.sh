#!/usr/bin/env bash
# End to end on loopback: the demo feed, the exporter in front of it, and a real Prometheus server
# that probes the demo stations through the exporter with the scrape config docs/exporter.md shows.
# Reads the stations' analog inputs back through Prometheus' HTTP API.
# Usage: prometheus-e2e.sh EXPORTER DEMO_FEED   (exits 77 when Prometheus or curl is missing)
set -euo pipefail
exporter_program=$1
demo_program=$2
. "$(dirname "$0")/lib/e2e.sh"
e2e_need prometheus curl

e2e_demo_feed "$demo_program"
e2e_exporter exporter "$exporter_program" "$E2E_FEED"
exporter=$E2E_ADDRESS
exporter_hostport=${exporter#http://}

cat >"$E2E_WORK/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
$(e2e_scrape_jobs "$exporter_hostport" "'351266000398976', '351266000398978', '351266000399999'")
YAML

e2e_prometheus prometheus "$E2E_WORK/prometheus.yml"
prometheus_api=$E2E_ADDRESS
query() { e2e_query "$prometheus_api" "$1"; }

# Bounded wait for the first scrapes of each job.
for _ in $(seq 300); do
  [ "$(query 'count(omba_analog_input{instance="351266000398976"})')" = " = 5" ] &&
    [ "$(query 'up{job="omba_exporter"}')" != "" ] && break
  sleep 0.1
done
[ "$(query 'count(omba_analog_input{instance="351266000398976"})')" = " = 5" ] || e2e_fail "no scrape of the station"

# The station's analog inputs as Prometheus has them: the same series as the exporter serves
# straight from the demo feed, for the right station, with values.
stored=$(query 'omba_analog_input{instance="351266000398976"}')
echo "$stored"
stored_series=$(echo "$stored" |
  sed -E 's/^"__name__":"omba_analog_input","index":"([^"]*)","instance":"351266000398976","job":"omba_stations","name":"([^"]*)","unit":"([^"]*)" = -?[0-9.]+$/\1|\2|\3/')
served_series=$(curl -sf "$exporter/probe?imei=351266000398976" | grep '^omba_analog_input{' |
  sed -E 's/^omba_analog_input\{index="([^"]*)",name="([^"]*)",unit="([^"]*)"\} .*$/\1|\2|\3/' | sort)
[ -n "$served_series" ] || e2e_fail "the exporter served no analog input"
[ "$stored_series" = "$served_series" ] || e2e_fail "series differ: stored [$stored_series] served [$served_series]"
[ "$(query 'omba_probe_success{instance="351266000398976"}')" = '"__name__":"omba_probe_success","instance":"351266000398976","job":"omba_stations" = 1' ] ||
  e2e_fail "probe_success is not 1"
[ "$(query 'up{job="omba_exporter"}')" = '"__name__":"up","instance":"'"$exporter_hostport"'","job":"omba_exporter" = 1' ] ||
  e2e_fail "the exporter's own metrics were not scraped"

# The still station's values are known exactly: what Prometheus stored is what the feed served.
curl -sf "$exporter/probe?imei=351266000399999" | grep -qx 'omba_probe_success 1' ||
  e2e_fail "the still station 351266000399999 gave no values"
for _ in $(seq 100); do
  [ -n "$(query 'omba_analog_input{instance="351266000399999"}')" ] && break
  sleep 0.1
done
still=$(query 'omba_analog_input{instance="351266000399999"}' | sed -E 's/.*"name":"([^"]*)","unit":"([^"]*)" = (.*)$/\1 \3 \2/')
echo "$still"
echo "$still" | grep -qx 'Livello 2.35 m' || e2e_fail "Livello is not 2.35 m"
echo "$still" | grep -qx 'Pressione 4.1 bar' || e2e_fail "Pressione is not 4.1 bar"
echo "PASSED"
