#!/usr/bin/env bash
# Checks that a document quotes FILE whole: the fenced block that follows the first line naming
# `FILE` (its path relative to the repository, in backquotes) is FILE, byte for byte.
#   doc-quote-test.sh DOCUMENT FILE PATH
set -u
document=$1 file=$2 path=$3
quoted=$(awk -v name="\`$path\`" '
  !found && index($0, name) { found = 1; next }
  found == 1 && /^```/ { found = 2; next }
  found == 2 && /^```/ { exit }
  found == 2 { print }
' "$document")
[ -n "$quoted" ] || { echo "FAIL: no fenced block after a line naming \`$path\` in $document"; exit 1; }
if ! diff -u "$file" <(printf '%s\n' "$quoted"); then
  echo "FAIL: $document does not quote $path as it stands"
  exit 1
fi
echo "PASS: $document quotes $path"
