#!/usr/bin/env bash
# Runs the conformance cases of one area the way the suite's own runner does
# (from the case's folder, 10 s limit, standard output compared exactly) and
# checks the result against the list of cases known to fail.
#
#   run_conformance.sh SQ SUITE AREA KNOWN_FAILURES
#       fails when a case fails that the list does not name; names the listed
#       cases that pass now, so the list can shrink.
#   run_conformance.sh --list SQ SUITE
#       prints every failing case of the whole suite: the list, regenerated.
set -u
list_mode=0
if [[ "${1:-}" == "--list" ]]; then list_mode=1; shift; fi
sq=${1:?usage: run_conformance.sh [--list] SQ SUITE [AREA KNOWN_FAILURES]}
suite=${2:?suite folder}
area=${3:-}
known=${4:-/dev/null}
case "$sq" in /*) ;; *) sq="$PWD/$sq" ;; esac
suite=$(cd "$suite" && pwd)

# Runs one case; true when its output matches.
passes() {
  local nut=$1 actual
  actual=$(cd "$(dirname "$nut")" && timeout 10 "$sq" "$(basename "$nut")" 2>/dev/null)
  [[ "$actual" == "$(cat "${nut%.nut}.out")" ]]
}

cases() {
  find "$suite/$1" -name '*.nut' | sort | while IFS= read -r nut; do
    [[ -f "${nut%.nut}.out" ]] && echo "$nut"
  done
}

if [[ $list_mode == 1 ]]; then
  echo "# Conformance cases that still fail; regenerate with"
  echo "#   squirrel/tests/run_conformance.sh --list path/to/sq ../shared/squirrel-conformance"
  while IFS= read -r nut; do
    passes "$nut" || echo "${nut#"$suite"/}"
  done < <(cases "")
  exit 0
fi

declare -A listed=()
while IFS= read -r line; do
  line=${line%%#*}
  line=${line//[[:space:]]/}
  [[ -n "$line" ]] && listed[$line]=1
done < "$known"

pass=0; fail=0; unexpected=0
while IFS= read -r nut; do
  rel=${nut#"$suite"/}
  if passes "$nut"; then
    pass=$((pass + 1))
    [[ -n "${listed[$rel]:-}" ]] && echo "now passes (remove it from the known failures): $rel"
  else
    fail=$((fail + 1))
    if [[ -n "${listed[$rel]:-}" ]]; then
      echo "known failure: $rel"
    else
      unexpected=$((unexpected + 1))
      echo "FAIL $rel"
      actual=$(cd "$(dirname "$nut")" && timeout 10 "$sq" "$(basename "$nut")" 2>/dev/null)
      diff <(printf '%s\n' "$actual") "${nut%.nut}.out" | head -n 8 | sed 's/^/    /'
    fi
  fi
done < <(cases "$area")
echo "$area: $pass passed, $fail failed, $unexpected not in the known failures"
[[ $unexpected -eq 0 ]]
