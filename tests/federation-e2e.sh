#!/usr/bin/env bash
# Many stations across several Prometheus servers, on loopback: the demo feed; two exporters in
# front of it; two Prometheus servers, each scraping through its own exporter the demo stations
# that hashmod over the IMEI gives its shard (the scrape config docs/exporter.md shows); and a third
# Prometheus that federates both. The third must hold each (instance, index) series of
# omba_analog_input of the stations that answer exactly once, with the values the exporter gives,
# and omba_probe_success 0 exactly once, for the station whose answers are cut.
# Usage: federation-e2e.sh EXPORTER DEMO_FEED   (exits 77 when Prometheus or curl is missing)
set -euo pipefail
exporter_program=$1
demo_program=$2
. "$(dirname "$0")/lib/e2e.sh"
e2e_need prometheus curl

answering=(351266000398976 351266000398977 351266000398978 351266000399999)
cut=351266000390000
stations="'${answering[0]}', '${answering[1]}', '${answering[2]}', '${answering[3]}', '$cut'"

e2e_demo_feed "$demo_program"
shards=() exporters=()
for shard in 0 1; do
  e2e_exporter "exporter$shard" "$exporter_program" "$E2E_FEED"
  exporters+=("$E2E_ADDRESS")
  exporter_hostport=${E2E_ADDRESS#http://}
  cat >"$E2E_WORK/shard$shard.yml" <<YAML
global:
  scrape_interval: 1s
  scrape_timeout: 1s
  external_labels:
    shard: '$shard'
scrape_configs:
  - job_name: omba_stations
    metrics_path: /probe
    static_configs:
      - targets: [$stations]
    relabel_configs:
      - source_labels: [__address__]
        modulus: 2
        target_label: __tmp_shard
        action: hashmod
      - source_labels: [__tmp_shard]
        regex: '$shard'
        action: keep
$(e2e_probe_relabelling "$exporter_hostport")
YAML
  e2e_prometheus "prometheus$shard" "$E2E_WORK/shard$shard.yml"
  shards+=("${E2E_ADDRESS#http://}")
done

cat >"$E2E_WORK/global.yml" <<YAML
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: federate
    honor_labels: true
    metrics_path: /federate
    params:
      'match[]': ['{job="omba_stations"}']
    static_configs:
      - targets: ['${shards[0]}', '${shards[1]}']
YAML
e2e_prometheus global "$E2E_WORK/global.yml"
global=$E2E_ADDRESS

# The (instance, index) pairs the answering stations give, straight from an exporter.
expected=
for imei in "${answering[@]}"; do
  page=$(curl -sf "${exporters[0]}/probe?imei=$imei") || e2e_fail "no probe of $imei"
  indices=$(echo "$page" | sed -n 's/^omba_analog_input{index="\([0-9]*\)".*/\1/p')
  [ -n "$indices" ] || e2e_fail "$imei gave no analog input"
  for index in $indices; do expected+="$imei $index"$'\n'; done
done
expected=$(echo -n "$expected" | sort)
echo "expected (instance, index): $(echo "$expected" | wc -l) pairs"

# What the federating server holds: "instance index count" per pair, and the failed stations.
held() {
  e2e_query "$global" 'count by (instance, index) (omba_analog_input)' |
    sed -E 's/^"index":"([^"]*)","instance":"([^"]*)" = (.*)$/\2 \1 \3/' | sort
}
all_held() {
  [ "$(held | cut -d' ' -f1,2)" = "$expected" ] &&
    [ -n "$(e2e_query "$global" "omba_probe_success{instance=\"$cut\"}")" ]
}
e2e_wait 60 all_held || { held; e2e_fail "the federating server did not come to hold every station within 60 s"; }

# Each series once: a station scraped by both shards would be there twice, once per shard label.
sleep 2
counts=$(held)
echo "$counts" | awk '$3 != 1 { bad = 1; print "held " $3 " times: " $1 " " $2 } END { exit bad }' ||
  e2e_fail "a series is held more than once"
[ "$(echo "$counts" | cut -d' ' -f1,2)" = "$expected" ] || e2e_fail "other series than [$expected]: [$counts]"
failed=$(e2e_query "$global" 'omba_probe_success == 0')
echo "$failed"
[ "$(echo "$failed" | grep -c .)" = 1 ] || e2e_fail "omba_probe_success 0 not exactly once: [$failed]"
echo "$failed" | grep -q "\"instance\":\"$cut\"" || e2e_fail "the failed station is not $cut"
[ "$(e2e_query "$global" 'count(omba_probe_success)')" = " = 5" ] || e2e_fail "not one omba_probe_success per station"
for shard in 0 1; do
  echo "shard $shard: $(e2e_query "$global" "count(omba_probe_success{shard=\"$shard\"})")"
done
echo "PASSED"
