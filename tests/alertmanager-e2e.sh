#!/usr/bin/env bash
# End to end on loopback, alert included: the demo feed, the exporter, a Prometheus server with
# the shipped alert rules (their `for` cut to a second), a real Alertmanager, and a webhook
# receiver behind it. The stale-sample alert of the still demo station, sampled 01/01/26, must
# reach the receiver with its instance and labels, and no moving station may be called stale.
# Usage: alertmanager-e2e.sh EXPORTER DEMO_FEED RULES
#        (exits 77 when Prometheus, Alertmanager, curl or python3 is missing)
set -euo pipefail
exporter_program=$1
demo_program=$2
rules=$3
. "$(dirname "$0")/lib/e2e.sh"
e2e_need prometheus prometheus-alertmanager curl python3

e2e_demo_feed "$demo_program"
e2e_exporter exporter "$exporter_program" "$E2E_FEED"
exporter_hostport=${E2E_ADDRESS#http://}

received=$E2E_WORK/received.jsonl
: >"$received"
e2e_spawn webhook python3 "$(dirname "$0")/lib/webhook-receiver.py" "$received"
webhook=$(listening_address "$E2E_WORK/webhook.log" "$E2E_PID" 10) || e2e_fail "the webhook receiver did not start"

cat >"$E2E_WORK/alertmanager.yml" <<YAML
route:
  receiver: test
  group_by: [alertname, instance]
  group_wait: 1s
  group_interval: 1s
  repeat_interval: 1h
receivers:
  - name: test
    webhook_configs:
      - url: $webhook/
YAML
# An empty cluster address turns clustering off: nothing listens beyond the web port on loopback.
e2e_listen_on_free_port alertmanager /-/ready prometheus-alertmanager --config.file="$E2E_WORK/alertmanager.yml" \
  --storage.path="$E2E_WORK/alertmanager-data" --web.listen-address=127.0.0.1:@PORT@ --cluster.listen-address=
alertmanager_hostport=${E2E_ADDRESS#http://}

# The shipped rules, waiting a second where they would wait minutes.
sed -E 's/^( *for: ).*/\11s/' "$rules" >"$E2E_WORK/rules.yml"
grep -q 'for: 1s' "$E2E_WORK/rules.yml" || e2e_fail "no 'for:' in $rules"

cat >"$E2E_WORK/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
  scrape_timeout: 1s
  evaluation_interval: 1s
rule_files: ['$E2E_WORK/rules.yml']
alerting:
  alertmanagers:
    - static_configs:
        - targets: ['$alertmanager_hostport']
scrape_configs:
$(e2e_scrape_jobs "$exporter_hostport" "'351266000398976', '351266000398978', '351266000399999'")
YAML
e2e_prometheus prometheus "$E2E_WORK/prometheus.yml"

# The alerts the receiver got, one line each: name, instance, job, severity, summary.
alerts() {
  python3 -c '
import json, sys
for line in open(sys.argv[1]):
    for alert in json.loads(line)["alerts"]:
        labels = alert["labels"]
        print("|".join([labels.get("alertname", ""), labels.get("instance", ""), labels.get("job", ""),
                        labels.get("severity", ""), alert["annotations"].get("summary", ""), alert["status"]]))
' "$received" | sort -u
}
stale_arrived() { alerts | grep -q '^CampioneVecchio|351266000399999|'; }
e2e_wait 60 stale_arrived || { alerts; e2e_fail "the stale-sample alert did not reach the receiver within 60 s"; }

alerts
expected='CampioneVecchio|351266000399999|omba_stations|warning|La stazione 351266000399999 (impianto Stazione Fissa - Banco di Prova) ha l'"'"'ultimo campione di '
alerts | grep '^CampioneVecchio|351266000399999|' | grep -qF "$expected" ||
  e2e_fail "the stale-sample alert has other labels or summary than [$expected…]"
alerts | grep '^CampioneVecchio|351266000399999|' | grep -q '|firing$' || e2e_fail "the alert is not firing"
stale=$(alerts | grep '^CampioneVecchio|' | cut -d'|' -f2 | sort -u)
[ "$stale" = 351266000399999 ] || e2e_fail "stale stations: [$stale], only 351266000399999 is"
echo "PASSED"
