#!/usr/bin/env bash
# Builds brindleway (Release) and runs it.
#   ./run.sh                 unpacks a copy of samples/ in a scratch folder (with -R)
#                            and shows what it printed and the files it left
#   ./run.sh dir [-r|-R]     runs brindleway on dir
set -euo pipefail
cd "$(dirname "$0")"
. scripts/need-packages.sh
need_packages cmake ninja-build g++

cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DBW_TESTS=OFF -DBW_BENCH=OFF >/dev/null
cmake --build build-run --target brindleway
program="$PWD/build-run/brindleway"

if [ $# -gt 0 ]; then
  exec "$program" "$@"
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/brindleway-sample.XXXXXX")"
cp -r samples "$scratch/samples"
echo "== brindleway $scratch/samples -R"
# Progress lines redraw themselves after a carriage return; show each line as
# a terminal would leave it.
"$program" "$scratch/samples" -R |
  awk -F'\r' '{ line = $NF; if (line == "" && NF > 1) line = $(NF - 1); print "  " line }'
echo
echo "== files left in $scratch/samples"
(cd "$scratch/samples" && find . -mindepth 1 | LC_ALL=C sort | sed 's|^\./|  |')
echo
echo "The scratch folder stays for you to look at: $scratch"
