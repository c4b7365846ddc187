#!/usr/bin/env bash
# Whole-process comparison on large shrunk and imploded archives: Info-ZIP
# `unzip -t -qq` (test only), `unzip -o -qq -d` (extract) and `brindleway`
# (extract), CPU seconds (user + system) of each, best of three runs. Stops
# with an error when a run fails, when brindleway reports a failure, or when
# its files differ from unzip's.
#   bench/compare_legacy_extract.sh [path/to/brindleway]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bw=${1:-$root/build/brindleway}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/make_legacy_archives.py" "$work/src"
cpu() {  # best user+sys seconds of three runs of "$@"; the output of the last is kept in $work/out
  local best=
  for _ in 1 2 3; do
    local t status=0
    /usr/bin/time -o "$work/time" -f '%U %S' "$@" >"$work/out" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
      echo "failed with status $status: $*" >&2
      cat "$work/out" >&2
      return 1
    fi
    t=$(awk 'END{print $1 + $2}' "$work/time")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}
for kind in shrunk imploded; do
  zip="$work/src/big_$kind.zip"
  test_t=$(cpu unzip -t -qq "$zip")
  unzip_x=$(cpu bash -c "rm -rf '$work/u' && unzip -o -qq '$zip' -d '$work/u'")
  mkdir -p "$work/b"
  cp "$zip" "$work/b/"
  bw_x=$(cpu bash -c "rm -rf '$work/b/big_$kind' && '$bw' '$work/b'")
  # A timing counts only for a run that did the work: brindleway reported
  # nothing and wrote what unzip wrote.
  if grep -q 'EXCEPTION' "$work/out"; then
    echo "brindleway reported a failure on big_$kind.zip:" >&2
    cat "$work/out" >&2
    exit 1
  fi
  if ! diff -r "$work/u" "$work/b/big_$kind" >&2; then
    echo "brindleway and unzip wrote different files for big_$kind.zip" >&2
    exit 1
  fi
  rm -f "$work/b/big_$kind.zip"
  printf '%-9s unzip -t %6.2fs   unzip -x %6.2fs   brindleway %6.2fs   ratio unzip-t/brindleway %.2f, unzip-x/brindleway %.2f\n' \
    "$kind" "$test_t" "$unzip_x" "$bw_x" "$(awk "BEGIN{print $test_t/$bw_x}")" "$(awk "BEGIN{print $unzip_x/$bw_x}")"
done
