#!/usr/bin/env bash
# sq -c on every conformance case writes a precompiled script that starts with
# the function marker, and `sq out.bytecode` prints what `sq case.nut` prints,
# which is the case's expected output.
#
#   bytecode_sq_roundtrip.sh SQ SUITE
set -u
sq=${1:?usage: bytecode_sq_roundtrip.sh SQ SUITE}
suite=${2:?suite folder}
case "$sq" in /*) ;; *) sq="$PWD/$sq" ;; esac
if [[ ! -d "$suite" ]]; then echo "no conformance suite at $suite: nothing to check"; exit 0; fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pass=0; failed=0
while IFS= read -r nut; do
  [[ -f "${nut%.nut}.out" ]] || continue
  dir=$(dirname "$nut"); name=$(basename "$nut")
  expected=$(cat "${nut%.nut}.out")
  fromSource=$(cd "$dir" && timeout 10 "$sq" "$name" 2>/dev/null)
  if [[ "$fromSource" != "$expected" ]]; then echo "FAIL $nut: fails from source"; failed=$((failed + 1)); continue; fi
  out="$tmp/case.bytecode"
  rm -f "$out"
  if ! (cd "$dir" && "$sq" -c "$name" -o "$out"); then
    echo "FAIL $nut: sq -c failed"; failed=$((failed + 1)); continue
  fi
  if [[ "$(head -c 4 "$out" | od -An -tx1 | tr -d ' \n')" != "f8b20859" ]]; then
    echo "FAIL $nut: no function marker"; failed=$((failed + 1)); continue
  fi
  fromBytecode=$(cd "$dir" && timeout 10 "$sq" "$out" 2>/dev/null)
  if [[ "$fromBytecode" != "$fromSource" ]]; then
    echo "FAIL $nut"
    diff <(printf '%s\n' "$fromBytecode") <(printf '%s\n' "$fromSource") | head -n 8 | sed 's/^/    /'
    failed=$((failed + 1))
  else
    pass=$((pass + 1))
  fi
done < <(find "$suite" -name '*.nut' | sort)
echo "precompiled: $pass same as source, $failed different"
[[ $failed -eq 0 ]]
