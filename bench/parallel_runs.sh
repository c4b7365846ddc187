#!/usr/bin/env bash
# The program on every CPU beside itself on one CPU (taskset -c 0) and the
# peers, with peak memory:
#   1. one run of the shared batch harness on its corpus, every part, with
#      7zz, bsdtar, the program and the program on one CPU;
#   2. one archive of 30,000 small entries (1 to 4 KiB of text-like lines,
#      deflated), all CPUs against one CPU, with farm-bench.
#
#   bench/parallel_runs.sh [path/to/brindleway] [corpus folder]
#
# The corpus is the harness's (default /tmp/bwbench/full, made with
# ../shared/bench/make_bench_corpus.py DIR --seed 1 when missing). The JSON
# and the table go to bench/results/ under today's date. It takes the build
# lock, so that no build runs beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
program="$(realpath "${1:-build-release/brindleway}")"
corpus="${2:-/tmp/bwbench/full}"
day="$(date -u +%F)"
work="${WORK:-/tmp/bwparallel}"
mkdir -p "$work"

[ -f "$corpus/corpus.json" ] || python3 ../shared/bench/make_bench_corpus.py "$corpus" --seed 1
printf '#!/bin/sh\nexec taskset -c 0 %s "$@"\n' "$program" >"$work/one-cpu.sh"
chmod +x "$work/one-cpu.sh"

if [ ! -f "$work/many-entries.zip" ]; then
  python3 - "$work/many-entries.zip" <<'EOF'
import random, sys, zipfile
rng = random.Random(1)
words = ["alpha", "beta", "gamma", "delta", "log", "entry", "value", "2024-05-01", "error", "ok", "row", "id"]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    for i in range(30000):
        size = rng.randint(1024, 4096)
        text = []
        while sum(len(t) for t in text) < size:
            text.append(" ".join(rng.choice(words) for _ in range(rng.randint(4, 12))) + "\n")
        z.writestr("data/%02d/%05d.txt" % (i % 50, i), "".join(text)[:size])
EOF
fi

echo "== Batch harness, one run: all CPUs, one CPU, the peers"
flock /tmp/brindleway-build.lock python3 ../shared/bench/bench_batch.py --corpus "$corpus" --runs 1 \
  --tools "7zz,bsdtar,brindleway=$program,brindleway-onecpu=$work/one-cpu.sh" \
  --parts many-small,stored,large-deflate,deflate64,nested \
  --json "bench/results/batch-$day-parallel.json" --markdown "$work/batch.md"
cat "$work/batch.md"

echo "== One archive of 30,000 small entries: all CPUs (A) against one CPU (B)"
rm -rf "$work/one" && mkdir -p "$work/one" && ln -f "$work/many-entries.zip" "$work/one/many-entries.zip"
flock /tmp/brindleway-build.lock farm-bench -n 5 --timeout 600 \
  --vs "sh -c \"rm -rf '$work/one/many-entries' && exec taskset -c 0 '$program' '$work/one' >/dev/null\"" \
  -- sh -c "rm -rf '$work/one/many-entries' && exec '$program' '$work/one' >/dev/null"
