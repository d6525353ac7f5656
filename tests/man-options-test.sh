#!/usr/bin/env bash
# Checks that a manual page has an entry (a line starting with *--option*) for every option its
# program's --help names, and that the built page renders without a groff warning (when groff
# is there).
#   man-options-test.sh PROGRAM PAGE.scd PAGE.1.gz
set -u
program=$1 source=$2 page=$3
help=$("$program" --help) || { echo "FAIL: $program --help failed"; exit 1; }
options=$(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
[ -n "$options" ] || { echo "FAIL: no option in the output of $program --help"; exit 1; }
missing=0
for option in $options; do
  grep -q -- "^\*$option\*" "$source" || { echo "FAIL: $option has no entry in $source"; missing=1; }
done
[ $missing -eq 0 ] || exit 1
if command -v groff >/dev/null; then
  warnings=$(gzip -dc "$page" | LC_ALL=C.UTF-8 groff -man -ww -z -K utf8 2>&1)
  [ -z "$warnings" ] || { echo "$warnings"; echo "FAIL: groff warnings in $page"; exit 1; }
fi
echo "PASS: $(wc -w <<<"$options") options described"
