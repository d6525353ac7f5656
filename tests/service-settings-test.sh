#!/usr/bin/env bash
# Checks the exporter's service settings file against its unit: the unit reads it from
# /etc/default/ombatelvoraxml-exporter; every variable the unit sets with Environment= is in it,
# commented out, at the unit's value, and ExecStart= uses it; the file sets nothing itself and
# names no other variable than those and the feed's address.
#   service-settings-test.sh UNIT SETTINGS
set -u
unit=$1 settings=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }

grep -qx 'EnvironmentFile=-/etc/default/ombatelvoraxml-exporter' "$unit" \
  || fail "the unit does not read /etc/default/ombatelvoraxml-exporter"

names=(OMBATELVORAXML_FEED_BASE_ADDRESS)
while IFS= read -r line; do
  assignment=${line#Environment=}
  name=${assignment%%=*}
  names+=("$name")
  grep -qxF "#$assignment" "$settings" || fail "$settings has no line #$assignment"
  # ExecStart= and its continuation lines, up to the first line that does not end in a backslash.
  sed -n '/^ExecStart=/,/[^\\]$/p' "$unit" | grep -qE "\\\$\\{?$name\\b" \
    || fail "ExecStart= does not use $name"
done < <(grep -E '^Environment=OMBATELVORAXML_[A-Z_]+=' "$unit")
[ ${#names[@]} -gt 1 ] || fail "no Environment= line in $unit"

while IFS= read -r line; do
  name=${line#\#}
  name=${name%%=*}
  [[ $line == \#* ]] || fail "$settings sets $name (it should only show the default, commented out)"
  printf '%s\n' "${names[@]}" | grep -qxF "$name" || fail "$settings names $name, which the service does not read"
done < <(grep -E '^#?[A-Z_]+=' "$settings")

[ $failed -eq 0 ] && echo "PASS: $settings matches $unit"
exit $failed
