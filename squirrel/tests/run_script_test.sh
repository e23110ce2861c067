#!/usr/bin/env bash
# Runs one script test of the language (see scripts/README.md): `sq` on the
# file from its own folder, its standard output compared byte for byte with
# the file's `// expect:` lines, and the error it ends with (if any) with its
# `// expect runtime error:` or `// expect compile error:` line.
#
#   run_script_test.sh SQ FILE.nut
set -u
sq=${1:?usage: run_script_test.sh SQ FILE.nut}
nut=${2:?script}
case "$sq" in /*) ;; *) sq="$PWD/$sq" ;; esac

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# each `// expect: TEXT` is the line TEXT (`// expect:` alone an empty line)
grep -o '// expect:.*$' "$nut" | sed 's|^// expect: \{0,1\}||' > "$tmp/expected"
runtime_error=$(grep -o '// expect runtime error: .*$' "$nut" | sed 's,^// expect runtime error: ,,')
compile_error=$(grep -o '// expect compile error: .*$' "$nut" | sed 's,^// expect compile error: ,,')

(cd "$(dirname "$nut")" && timeout 10 "$sq" "$(basename "$nut")") >"$tmp/actual" 2>"$tmp/stderr"
status=$?
failed=0

if ! cmp -s "$tmp/expected" "$tmp/actual"; then
  echo "standard output differs (< expected, > actual):"
  diff "$tmp/expected" "$tmp/actual" | head -n 40
  failed=1
fi

first_error=$(head -n 1 "$tmp/stderr")
if [[ -n "$compile_error" ]]; then
  # sq reports a compile error as FILE:LINE:COLUMN: error: MESSAGE
  message=$(sed -n '1s/^[^:]*:[0-9]*:[0-9]*: error: //p' "$tmp/stderr")
  if [[ $status -ne 1 || "$message" != "$compile_error" ]]; then
    echo "expected the compile error '$compile_error' (status 1); got status $status and: $first_error"
    failed=1
  fi
elif [[ -n "$runtime_error" ]]; then
  if [[ $status -ne 1 || "$first_error" != "error: $runtime_error" ]]; then
    echo "expected the runtime error '$runtime_error' (status 1); got status $status and: $first_error"
    failed=1
  fi
elif [[ $status -ne 0 ]]; then
  echo "sq exited with status $status:"
  head -n 20 "$tmp/stderr"
  failed=1
fi
exit $failed
