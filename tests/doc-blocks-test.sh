#!/usr/bin/env bash
# Runs the ```sh blocks of one Markdown document, in order, in one bash shell, and checks each
# ```output block that follows one of them against the block's standard output.
#   doc-blocks-test.sh DOCUMENT SOURCE_DIR PROGRAM_DIRS    (PROGRAM_DIRS: folders joined by ":")
#   doc-blocks-test.sh --self-test SOURCE_DIR              (the runner against documents of its own)
#
# The kinds of shell block, by the fence's info string: "sh" is run; "sh as-root" (run by the
# package round) and "sh shown-only" are skipped; any other info string whose first word names a
# shell is an error. An "output" block right after an "sh" block (blank lines between allowed) is
# its expected standard output, checked exactly unless it holds "…" or "...".
#
# The shell: set -e; a clean environment (temporary HOME, XDG_CONFIG_HOME and TMPDIR, PATH with
# PROGRAM_DIRS first, nothing else but LANG and TERM); the working directory a temporary copy of the
# clone's files; standard input /dev/null; a network namespace of its own with only loopback when
# the machine allows one; a process group of its own, every process of which is ended when the
# document ends. DOC_BLOCKS_TIMEOUT (default 240) bounds the document's time in seconds.
set -u

# --- Parsing: the document's blocks, as files in a folder -----------------------------------------
# split_blocks DOCUMENT FOLDER writes FOLDER/N.sh for each block to run, FOLDER/N.line (its line),
# FOLDER/N.expected when an output block to check follows it, and FOLDER/count. Returns 1, saying
# why, on a malformed fence.
split_blocks() {
  awk -v dir="$2" '
    function shell_word(w) { return w == "sh" || w == "bash" || w == "shell" || w == "console" || w == "zsh" }
    BEGIN { n = 0; state = "text"; last = ""; bad = 0 }
    state == "text" && /^[ \t]*```/ {
      info = $0
      sub(/^[ \t]*```+[ \t]*/, "", info); sub(/[ \t]+$/, "", info)
      split(info, words, /[ \t]+/)
      kind = "other"
      if (info == "sh") kind = "run"
      else if (info == "sh as-root" || info == "sh shown-only") kind = "skip"
      else if (info == "output") kind = "output"
      else if (shell_word(words[1])) {
        printf "%s:%d: a shell block of an unknown kind: ```%s (```sh, ```sh as-root or ```sh shown-only)\n", FILENAME, FNR, info
        bad = 1
      }
      if (kind == "run") { n++; file = dir "/" n ".sh"; printf "" > file; print FNR > (dir "/" n ".line"); state = "run" }
      else if (kind == "output") {
        if (last == "run") { file = dir "/" n ".output"; printf "" > file; state = "output" }
        else { state = "other" }
      } else state = "other"
      elided = 0
      next
    }
    state != "text" && /^[ \t]*```[ \t]*$/ {
      if (state == "run") last = "run"
      else if (state == "output") {
        close(file)
        if (!elided) system("mv \"" dir "/" n ".output\" \"" dir "/" n ".expected\"")
        else system("rm -f \"" dir "/" n ".output\"")
        last = ""
      } else last = ""
      state = "text"
      next
    }
    state == "run" || state == "output" {
      if (state == "output" && (index($0, "…") || index($0, "..."))) elided = 1
      print > file
      next
    }
    state == "other" { next }
    /^[ \t]*$/ { next }
    { last = "" }
    END {
      if (state != "text") { printf "%s: a fence that is never closed\n", FILENAME; bad = 1 }
      print n > (dir "/count")
      exit bad
    }
  ' "$1"
}

# --- The script the document's shell runs ---------------------------------------------------------
# write_script BLOCKS SCRIPT ROOT: SCRIPT writes its pid to ROOT/group, then sources each block in turn; a block with an expected output
# has its standard output caught in BLOCKS/N.actual and compared.
write_script() {
  local blocks=$1 script=$2 root=$3 count n
  count=$(cat "$blocks/count")
  {
    echo "echo \"\$\$\" >'$root/group'"
    echo 'set -e'
    echo "trap 'status=\$?; [ \$status -eq 0 ] || echo \"FAILED: block \${doc_block:-?} (line \${doc_line:-?}) ended with status \$status\" >&2' EXIT"
    for n in $(seq "$count"); do
      echo "doc_block=$n doc_line=$(cat "$blocks/$n.line")"
      echo "echo \"== block $n (line \$doc_line)\" >&2"
      if [ -f "$blocks/$n.expected" ]; then
        echo ". '$blocks/$n.sh' >'$blocks/$n.actual'"
        echo "if ! diff -u --label expected --label actual '$blocks/$n.expected' '$blocks/$n.actual' >&2; then"
        echo "  echo \"FAILED: block $n (line \$doc_line) printed other output than its output block\" >&2; exit 1"
        echo "fi"
        echo "cat '$blocks/$n.actual'"
      else
        echo ". '$blocks/$n.sh'"
      fi
    done
    echo "doc_block= doc_line="
    echo "echo \"== all $count blocks ran\" >&2"
  } >"$script"
}

# --- Running one document -------------------------------------------------------------------------
run_document() {
  local document=$1 source=$2 program_dirs=$3
  local root status=0
  root=$(mktemp -d) || return 1
  mkdir -p "$root/blocks" "$root/home/.config" "$root/tmp" "$root/work"

  if ! split_blocks "$document" "$root/blocks"; then
    rm -rf "$root"
    return 1
  fi
  local count
  count=$(cat "$root/blocks/count")
  echo "$document: $count blocks to run"

  # The clone's files, as a reader who has just cloned has them.
  if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source" && git ls-files -z --cached | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
       tar --null -T - -cf -) | tar -xf - -C "$root/work"
  else
    tar -C "$source" --exclude=./build -cf - . | tar -xf - -C "$root/work"
  fi

  write_script "$root/blocks" "$root/script.sh" "$root"

  # A network namespace of its own, when the machine allows it: the documents' fixed ports are then
  # free, and nothing leaves the loopback interface.
  local isolate=()
  if [ "$(id -u)" -eq 0 ]; then
    isolate=(unshare --net)
  else
    isolate=(unshare --net --map-root-user)
  fi
  if "${isolate[@]}" ip link set lo up 2>/dev/null; then
    isolate+=(bash -c 'ip link set lo up && exec "$@"' isolate)
  else
    echo "no network namespace here: the blocks run on this machine's loopback, where their ports may be taken"
    isolate=()
  fi

  local path="$program_dirs:/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin"
  (cd "$root/work" && exec setsid "${isolate[@]}" env -i HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" \
     TMPDIR="$root/tmp" PATH="$path" LANG=C.UTF-8 TERM=dumb bash "$root/script.sh" </dev/null) &
  local shell=$!
  # The shell records its own pid, which setsid made the id of its process group (setsid, unshare,
  # env and bash each replace the one before in the same process).
  local group="" _
  for _ in $(seq 200); do
    [ -s "$root/group" ] && { group=$(cat "$root/group"); break; }
    kill -0 "$shell" 2>/dev/null || break
    sleep 0.01
  done
  [ -n "$group" ] || group=$shell

  end_group() {
    [ -n "$group" ] || return 0
    kill -TERM -- "-$group" 2>/dev/null || return 0
    local _
    for _ in $(seq 50); do
      kill -0 -- "-$group" 2>/dev/null || return 0
      sleep 0.1
    done
    kill -KILL -- "-$group" 2>/dev/null || true
  }
  trap 'end_group; wait "$shell" 2>/dev/null; rm -rf "$root"; exit 1' TERM INT

  local deadline=$((SECONDS + ${DOC_BLOCKS_TIMEOUT:-240})) timed_out=no
  while kill -0 "$shell" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      timed_out=yes
      break
    fi
    sleep 0.1
  done
  if [ "$timed_out" = yes ]; then
    echo "FAILED: $document: its blocks did not end within ${DOC_BLOCKS_TIMEOUT:-240} s"
    end_group
    wait "$shell" 2>/dev/null
    status=1
  else
    wait "$shell"
    status=$?
  fi
  # Whatever the document left running goes with its group.
  local left
  left=$(ps -o pid=,stat=,args= -s "$group" 2>/dev/null | awk '$2 !~ /^Z/' | tr '\n' ';')
  [ -z "$left" ] || echo "ending what the document left running: $left"
  end_group
  trap - TERM INT
  rm -rf "$root"
  if [ "$status" -eq 0 ]; then
    echo "PASS: $document"
  else
    echo "FAIL: $document"
  fi
  return "$status"
}

# --- The runner's own test ------------------------------------------------------------------------
self_test() {
  local source=$1 work failed=0
  work=$(mktemp -d)
  local fence='```'
  # expect NAME STATUS(pass|fail) [MUST-SAY]: runs work/NAME.md.
  expect() {
    local name=$1 expected=$2 says=${3:-} log status=0
    log=$(OMBATELVORAXML_FEED_BASE_ADDRESS=http://leaked.example/ DOC_BLOCKS_TIMEOUT=30 run_document "$work/$name.md" "$source" /nonexistent 2>&1) || status=$?
    local got=pass
    [ "$status" -eq 0 ] || got=fail
    if [ "$got" != "$expected" ]; then
      echo "FAIL: self-test $name: $got, expected $expected"; echo "$log" | sed 's/^/    /'; failed=1
    elif [ -n "$says" ] && ! grep -qF -- "$says" <<<"$log"; then
      echo "FAIL: self-test $name does not say: $says"; echo "$log" | sed 's/^/    /'; failed=1
    else
      echo "ok: self-test $name ($got)"
    fi
  }

  cat >"$work/passing.md" <<EOF
Variables, the working directory and background programs carry on from block to block.

${fence}sh
answer=42
mkdir -p sub && cd sub
sleep 1000 &
echo \$! >"\$HOME/sleeper"
${fence}

${fence}sh shown-only
exit 1
${fence}

${fence}sh as-root
exit 1
${fence}

${fence}sh
echo "answer \$answer in \${PWD##*/}"
env | grep -c '^OMBATELVORAXML_' || true
[ -f "\$OLDPWD/contrib/prometheus/omba-rules.yml" ] && [ ! -e "\$OLDPWD/build" ] && echo "the clone's files are there"
${fence}

${fence}output
answer 42 in sub
0
the clone's files are there
${fence}

${fence}sh
date
${fence}

${fence}output
...
${fence}
EOF
  # The sleeper must be gone once the document has ended: the runner removes HOME too, so it is
  # looked for by its command line, which names this unusual duration.
  sed -i 's/sleep 1000/sleep 1000.25/' "$work/passing.md"
  expect passing pass "PASS: $work/passing.md"
  if pgrep -f 'sleep 1000.25' >/dev/null 2>&1; then
    echo "FAIL: self-test passing left its background program running"
    failed=1
  else
    echo "ok: self-test passing left nothing running"
  fi

  cat >"$work/failing.md" <<EOF
${fence}sh
true
${fence}

${fence}sh
false
echo "not reached"
${fence}

${fence}sh
echo "not reached either"
${fence}
EOF
  expect failing fail "FAILED: block 2 (line 5)"

  cat >"$work/other-output.md" <<EOF
${fence}sh
echo two
${fence}

${fence}output
one
${fence}
EOF
  expect other-output fail "printed other output than its output block"

  cat >"$work/misspelt.md" <<EOF
${fence}sh showonly
scripts/run
${fence}
EOF
  expect misspelt fail "a shell block of an unknown kind"

  cat >"$work/endless.md" <<EOF
${fence}sh
sleep 1000.5
${fence}
EOF
  log=$(DOC_BLOCKS_TIMEOUT=2 run_document "$work/endless.md" "$source" /nonexistent 2>&1)
  if [ $? -ne 0 ] && grep -q "did not end within 2 s" <<<"$log" && ! pgrep -f 'sleep 1000.5' >/dev/null 2>&1; then
    echo "ok: self-test endless (fail, and ended)"
  else
    echo "FAIL: self-test endless"; echo "$log" | sed 's/^/    /'; failed=1
  fi
  rm -rf "$work"
  return "$failed"
}

if [ "${1:-}" = --self-test ]; then
  [ $# -eq 2 ] || { echo "usage: $0 --self-test SOURCE_DIR" >&2; exit 2; }
  self_test "$2"
  exit
fi
[ $# -eq 3 ] || { echo "usage: $0 DOCUMENT SOURCE_DIR PROGRAM_DIRS" >&2; exit 2; }
run_document "$@"
