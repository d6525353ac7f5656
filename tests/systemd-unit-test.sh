#!/usr/bin/env bash
# Checks the exporter's systemd unit with systemd-analyze: it must verify cleanly and its
# hardening must keep the exposure level at or below THRESHOLD (0 to 100; systemd prints it
# divided by ten). ExecStart= is pointed at PROGRAM, as verify wants an existing executable.
# Exit 77 (skipped) without systemd-analyze.
#   systemd-unit-test.sh UNIT PROGRAM THRESHOLD
set -u
unit=$1 program=$2 threshold=$3
command -v systemd-analyze >/dev/null || { echo "systemd-analyze missing: skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy="$work/$(basename "$unit")"
sed "s|^ExecStart=/usr/bin/ombatelvoraxml-exporter|ExecStart=$program|" "$unit" >"$copy"
grep -q "^ExecStart=$program" "$copy" || { echo "FAIL: no ExecStart=/usr/bin/ombatelvoraxml-exporter in $unit"; exit 1; }

# A usage error (a missing feed address) is final: no restart every few seconds forever. The
# exporter's memory has a ceiling.
grep -qx "RestartPreventExitStatus=2" "$unit" || { echo "FAIL: a usage error would restart the service"; exit 1; }
grep -q "^MemoryMax=[0-9]" "$unit" || { echo "FAIL: no MemoryMax= in $unit"; exit 1; }

# Any complaint about the unit fails the test, even those that verify only warns about.
out=$(systemd-analyze verify --man=no --recursive-errors=no "$copy" 2>&1)
status=$?
[ -n "$out" ] && echo "$out"
[ $status -eq 0 ] || { echo "FAIL: systemd-analyze verify ended with status $status"; exit 1; }
echo "$out" | grep -q "$(basename "$unit")" && { echo "FAIL: systemd-analyze verify complained"; exit 1; }

systemd-analyze security --offline=yes --threshold="$threshold" "$copy" | tail -n 1
status=${PIPESTATUS[0]}
[ $status -eq 0 ] || { echo "FAIL: exposure above $threshold"; exit 1; }
echo "PASS"
