#!/usr/bin/env bash
# Checks that the packages' components split the install whole: BUILD installed with each
# component on its own gives, together, exactly the files of the whole install, none twice,
# nothing is left in no component, and each COMPONENT:PATH given lands in that component.
#   install-components-test.sh BUILD COMPONENT... -- COMPONENT:PATH...
set -u
build=$1
shift
components=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do components+=("$1"); shift; done
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

files() { (cd "$1" && find . -type f -o -type l) | sed 's|^\./||' | sort; }
install_to() {
  local log
  log=$(cmake --install "$build" --prefix "$work/$1" "${@:2}" 2>&1) || { echo "$log"; fail "cmake --install ${*:2}"; }
  mkdir -p "$work/$1"
}

install_to all
files "$work/all" >"$work/all.list"
[ -s "$work/all.list" ] || fail "the whole install holds no file"
: >"$work/parts.list"
for component in "${components[@]}"; do
  install_to "component-$component" --component "$component"
  files "$work/component-$component" | tee "$work/$component.list" >>"$work/parts.list"
  [ -s "$work/$component.list" ] || fail "component $component holds no file"
done
install_to unspecified --component Unspecified
[ -z "$(files "$work/unspecified")" ] || fail "installed with no component: $(files "$work/unspecified" | tr '\n' ' ')"

sort "$work/parts.list" | uniq -d >"$work/twice"
[ -s "$work/twice" ] && fail "in more than one component: $(tr '\n' ' ' <"$work/twice")"
diff -u "$work/all.list" <(sort -u "$work/parts.list") || fail "the components together differ from the whole install"

for expected in "$@"; do
  component=${expected%%:*} path=${expected#*:}
  grep -qxF "$path" "$work/$component.list" || fail "$path is not in component $component"
done
[ $failed -eq 0 ] && echo "PASS: ${components[*]} split $(wc -l <"$work/all.list") files"
exit $failed
