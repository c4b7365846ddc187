#!/usr/bin/env bash
# Whole-process comparison on large shrunk and imploded archives: Info-ZIP
# `unzip -t -qq` (test only), `unzip -o -qq -d` (extract) and `brindleway`
# (extract), CPU seconds (user + system) of each, best of three runs.
#   bench/compare_legacy_extract.sh [path/to/brindleway]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bw=${1:-$root/build/brindleway}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/make_legacy_archives.py" "$work/src"
cpu() {  # best user+sys seconds of three runs of "$@"
  local best=
  for _ in 1 2 3; do
    local t
    /usr/bin/time -o "$work/time" -f '%U %S' "$@" >/dev/null 2>&1
    t=$(awk '{print $1 + $2}' "$work/time")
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
  rm -f "$work/b/big_$kind.zip"
  printf '%-9s unzip -t %6.2fs   unzip -x %6.2fs   brindleway %6.2fs   ratio unzip-t/brindleway %.2f, unzip-x/brindleway %.2f\n' \
    "$kind" "$test_t" "$unzip_x" "$bw_x" "$(awk "BEGIN{print $test_t/$bw_x}")" "$(awk "BEGIN{print $unzip_x/$bw_x}")"
done
