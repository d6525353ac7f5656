#!/usr/bin/env bash
# Composes saved answers with the program and with a peer script that a Python user would write,
# and checks that the two reports are the same bytes. Exit 77 (skipped) without python3.
#   cli-peer-test.sh PROGRAM PEER.py CORPUS_DIR NAME...
# Each saved answer's first byte picks a Content-Type for the fuzz target; the rest is the body.
set -u
program=$1 peer=$2 corpus=$3
shift 3
python=$(command -v python3) || { echo "python3 missing: skipped"; exit 77; }
[ -f "$peer" ] || { echo "no peer script at $peer: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for name in "$@"; do
  tail -c +2 "$corpus/$name" >"$work/$name.xml"
  "$program" --compose "$work/$name.xml" >"$work/$name.program" 2>"$work/$name.err"
  status=$?
  "$python" "$peer" "$work/$name.xml" >"$work/$name.peer" 2>>"$work/$name.err"
  peerStatus=$?
  if [ "$status" -ne 0 ] || [ "$peerStatus" -ne 0 ]; then
    echo "FAIL $name: exit statuses $status (program) and $peerStatus (peer)"; cat "$work/$name.err"; failed=1
  elif ! cmp -s "$work/$name.program" "$work/$name.peer"; then
    echo "FAIL $name: the reports differ"; diff <(od -c "$work/$name.program") <(od -c "$work/$name.peer") | head -n 20
    failed=1
  else
    echo "ok $name ($(wc -c <"$work/$name.program") bytes)"
  fi
done
exit $failed
