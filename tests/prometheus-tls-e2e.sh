#!/usr/bin/env bash
# End to end on loopback, beyond plain HTTP: the exporter with a web config (TLS with a certificate
# made here, Basic authentication with a bcrypt hash) in front of the demo feed, and a real
# Prometheus that scrapes it with its tls_config (ca_file) and basic_auth, and reads a value back.
# Usage: prometheus-tls-e2e.sh EXPORTER DEMO_FEED   (exits 77 when Prometheus is missing, and only then)
set -euo pipefail
exporter_program=$1
demo_program=$2
. "$(dirname "$0")/lib/e2e.sh"
e2e_need prometheus

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$E2E_WORK/server.key" -out "$E2E_WORK/server.pem" -days 2 \
  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null || e2e_fail "openssl made no certificate"
# bcrypt of "scrape-secret", cost 10. The paths are relative to the web config's folder.
cat >"$E2E_WORK/web.yml" <<'YAML'
tls_server_config:
  cert_file: server.pem
  key_file: server.key
basic_auth_users:
  prometheus: $2y$10$EeXBwik5ShqQiCxuQS3.L.h8f.ogx1TpOHLgLssWvXRezhJCLxQG2
YAML

e2e_demo_feed "$demo_program"
e2e_exporter exporter "$exporter_program" "$E2E_FEED" --web-config "$E2E_WORK/web.yml"
exporter=$E2E_ADDRESS
case $exporter in https://*) ;; *) e2e_fail "the exporter does not say https: $exporter" ;; esac
exporter_hostport=${exporter#https://}

# Without the password, or over plain HTTP, the exporter gives nothing.
status=$(curl -s -o /dev/null -w '%{http_code}' --cacert "$E2E_WORK/server.pem" "$exporter/probe?imei=351266000399999")
[ "$status" = 401 ] || e2e_fail "a probe without a password got $status"
curl -sf "http://$exporter_hostport/metrics" >/dev/null 2>&1 && e2e_fail "plain HTTP was served"

# How Prometheus reaches the exporter: over TLS, trusting the test's certificate, with a password.
client="    scheme: https
    tls_config:
      ca_file: $E2E_WORK/server.pem
    basic_auth:
      username: prometheus
      password: scrape-secret
"
cat >"$E2E_WORK/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
$(e2e_scrape_jobs "$exporter_hostport" "'351266000399999'" "$client")
YAML

e2e_prometheus prometheus "$E2E_WORK/prometheus.yml"
prometheus_api=$E2E_ADDRESS
query() { e2e_query "$prometheus_api" "$1"; }

# The still station's values are known exactly: Prometheus reads them back through TLS and the password.
has_values() { [ -n "$(query 'omba_analog_input{instance="351266000399999"}')" ] && [ -n "$(query 'up{job="omba_exporter"} == 1')" ]; }
e2e_wait 30 has_values || e2e_fail "Prometheus stored no value of the station over TLS"
still=$(query 'omba_analog_input{instance="351266000399999"}' | sed -E 's/.*"(label|name)":"([^"]*)","unit":"([^"]*)" = (.*)$/\2 \4 \3/')
echo "$still"
echo "$still" | grep -qx 'Livello 2.35 m' || e2e_fail "Livello is not 2.35 m"
[ "$(query 'omba_probe_success{instance="351266000399999"}')" = '"__name__":"omba_probe_success","instance":"351266000399999","job":"omba_stations" = 1' ] ||
  e2e_fail "probe_success is not 1"
echo "PASSED"
