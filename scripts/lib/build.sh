# Installs what is missing, configures a preset and builds: the preamble of every script that
# builds. Source it from the source tree's root:
#   . scripts/lib/build.sh
#   [EXTRA_PACKAGES="wrk curl"] build_preset [--deps FLAG] [--quiet] PRESET [TARGET...]
#
# build_preset runs scripts/install-deps (with FLAG, such as --test or --bench, and the packages
# in EXTRA_PACKAGES), configures PRESET quietly and builds TARGET... (everything without one)
# with the preset's build settings and at most 8 jobs. --quiet hides the build's output too, but
# for a failure, which is printed before it returns the failure's status.

build_preset() {
  local deps=() quiet=no
  while [ $# -gt 0 ]; do
    case $1 in
      --deps) deps+=("$2"); shift 2 ;;
      --quiet) quiet=yes; shift ;;
      *) break ;;
    esac
  done
  local preset=$1
  shift
  local jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
  local build=(cmake --build --preset "$preset" -j "$jobs")
  [ $# -gt 0 ] && build+=(--target "$@")
  scripts/install-deps "${deps[@]}" || return
  cmake --preset "$preset" >/dev/null || return
  if [ "$quiet" = yes ]; then
    local log status=0
    log=$(mktemp) || return
    "${build[@]}" >"$log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || cat "$log" >&2
    rm -f "$log"
    return "$status"
  fi
  "${build[@]}"
}
