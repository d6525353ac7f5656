#!/usr/bin/env bash
# scripts/run starts the demo feed only when no feed is configured; it asks the query program
# (scripts/lib/feed-settings.sh). Each case sets up a settings folder and an environment and
# checks the answer against the program's own reading.
#   run-settings-test.sh QUERY_PROGRAM SOURCE_DIR
set -u
program=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# check NAME EXPECTED(yes|no) SETTINGS-TEXT|- [VARIABLE=VALUE...]: run in a fresh home with the
# settings file at $HOME/.config/... (or none for -), the given variables set.
check() {
  local name=$1 expected=$2 text=$3
  shift 3
  local home=$work/$name
  mkdir -p "$home/.config/OmbaTelvoraXml" "$home/relative/OmbaTelvoraXml"
  if [ "$text" != - ]; then
    printf '%s\n' "$text" >"$home/.config/OmbaTelvoraXml/OmbaTelvoraXml.conf"
    # A relative XDG_CONFIG_HOME must not be taken: its file says the opposite.
    printf 'FeedBaseAddress=http://relative.example/f\n' >"$home/relative/OmbaTelvoraXml/OmbaTelvoraXml.conf"
  fi
  local got=no
  (cd "$home" && env -u XDG_CONFIG_HOME -u OMBATELVORAXML_FEED_BASE_ADDRESS HOME="$home" "$@" \
     bash -c '. "$0"; feed_configured "$1"' "$source/scripts/lib/feed-settings.sh" "$program" 2>/dev/null) && got=yes
  if [ "$got" = "$expected" ]; then
    echo "ok: $name"
  else
    echo "FAIL: $name: configured=$got, expected $expected"
    failed=1
  fi
}

check no-file no -
check file-address yes 'FeedBaseAddress=http://feed.example/f'
check empty-file-address no 'FeedBaseAddress='
check blank-file-address no 'FeedBaseAddress =   '
check environment yes - OMBATELVORAXML_FEED_BASE_ADDRESS=http://env.example/f
check empty-environment no - OMBATELVORAXML_FEED_BASE_ADDRESS=
check relative-config-home no 'PasswordPreset=x' XDG_CONFIG_HOME=relative
check other-section no $'[Other]\nFeedBaseAddress=http://other.example/f'
exit $failed
