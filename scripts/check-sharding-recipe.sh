#!/usr/bin/env bash
# Checks the README's recipes for splitting a tree across machines: on two
# copies of a tree, one run on the whole tree and the recipe must leave the
# same files (content, modification time, permissions; folder dates too
# where an archive set them) and print the same lines. The recipes are taken
# from README.md as they stand there and run with two local jobs: GNU
# parallel with the host line "2/:", and the job-array task line for every
# index, two at a time.
#
#   scripts/check-sharding-recipe.sh path/to/brindleway
#
# Cases: samples/ with -r; a generated tree with subfolders and the sample
# archives in its root, with -r; the same tree with samples/ as one of its
# folders (nested archives), with -R.
# Exit 0 when everything matches, 1 on any difference, 77 (skipped) when GNU
# parallel is missing. Needs python3.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 path/to/brindleway" >&2
  exit 2
fi
if ! command -v parallel >/dev/null 2>&1 || ! parallel --version 2>/dev/null | grep -q 'GNU parallel'; then
  echo "SKIPPED: GNU parallel is missing (Debian package 'parallel'); the sharding recipe was not checked."
  exit 77
fi

program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/brindleway-sharding.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
# The recipes call the program by its name.
mkdir "$scratch/bin"
ln -s "$program" "$scratch/bin/brindleway"
export PATH="$scratch/bin:$PATH"

# The indented block of README.md that begins with the given line, without
# its indentation.
readme_block() {
  awk -v first="    $1" '
    $0 == first { on = 1 }
    on && $0 == "" { exit }
    on { print substr($0, 5) }' README.md
}
# shellcheck disable=SC2016 # the lines are looked up as written, unexpanded
parallel_recipe="$(readme_block 'find "$tree" -mindepth 1 -maxdepth 1 -type d -print0 |')"
# shellcheck disable=SC2016
array_recipe="$(readme_block 'find "$tree" -mindepth 1 -maxdepth 1 -type d | sort >"$list"')"
if [ "$(printf '%s\n' "$parallel_recipe" | wc -l)" -ne 3 ] || [ "$(printf '%s\n' "$array_recipe" | wc -l)" -ne 3 ]; then
  echo "README.md: the sharding recipes (a block of three lines each) were not found"
  exit 1
fi
array_list_line="$(printf '%s\n' "$array_recipe" | sed -n 1p)"
array_task_line="$(printf '%s\n' "$array_recipe" | sed -n 2p)"
array_root_line="$(printf '%s\n' "$array_recipe" | sed -n 3p)"

# A tree with subfolders at several depths, archives with folder entries and
# dates, two archives sharing one target folder, an upper-case extension, a
# hidden folder, a name with a space and a leading dash, a folder without
# archives, links to folders (never walked) and a nested archive.
make_tree() {
  python3 - "$1" <<'EOF'
import io, os, sys, zipfile

root = sys.argv[1]
date = (2003, 4, 5, 6, 7, 8)

def archive(entries):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
        for name, content in entries:
            info = zipfile.ZipInfo(name, date)
            info.external_attr = (0o40755 if name.endswith("/") else 0o100644) << 16
            info.compress_type = zipfile.ZIP_STORED if name.endswith("/") else zipfile.ZIP_DEFLATED
            z.writestr(info, content)
    return data.getvalue()

def put(path, data):
    path = os.path.join(root, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)

def text(name):
    return ("%s\n" % name * 40).encode()

inner = archive([("deep/inner.txt", text("inner"))])
put("a/one.zip", archive([("docs/", b""), ("docs/one.txt", text("one")), ("top.txt", text("a top"))]))
put("a/deep/two.zip", archive([("two.txt", text("two"))]))
put("a/deep/deeper/three.ZIP", archive([("x/y/three.txt", text("three"))]))
put("b/x.zip", archive([("x.txt", text("x")), ("nested/inner.zip", inner)]))
put("b/x.old.zip", archive([("old/", b""), ("old/x-old.txt", text("x old"))]))
put("b/readme.txt", text("not an archive"))
put(".hidden/h.zip", archive([("h.txt", text("hidden"))]))
put("-dash folder/d.zip", archive([("d e.txt", text("dash"))]))
os.makedirs(os.path.join(root, "c/empty"))
os.symlink("../a", os.path.join(root, "c/link-to-a"))
os.symlink("a", os.path.join(root, "alias-of-a"))
EOF
}

# Whether two unpacked trees hold the same files. Folder dates are compared
# where either tree's folder is older than the check: the date came from an
# archive or from the copy; a folder that a run wrote into carries the time
# of that run.
compare_trees() {
  python3 - "$1" "$2" "$started" <<'EOF'
import os, stat, sys

whole, sharded, started = sys.argv[1], sys.argv[2], int(sys.argv[3])

def listing(top):
    found = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, top)] = os.lstat(path)
    return found

a, b = listing(whole), listing(sharded)
problems = []
for path in sorted(set(a) | set(b)):
    if path not in b:
        problems.append("only in the whole-tree run: " + path)
        continue
    if path not in a:
        problems.append("only in the sharded run: " + path)
        continue
    sa, sb = a[path], b[path]
    if stat.S_IFMT(sa.st_mode) != stat.S_IFMT(sb.st_mode):
        problems.append("not the same kind of file: " + path)
        continue
    if stat.S_IMODE(sa.st_mode) != stat.S_IMODE(sb.st_mode):
        problems.append("permissions %o and %o: %s" % (stat.S_IMODE(sa.st_mode), stat.S_IMODE(sb.st_mode), path))
    if stat.S_ISLNK(sa.st_mode):
        if os.readlink(os.path.join(whole, path)) != os.readlink(os.path.join(sharded, path)):
            problems.append("link text differs: " + path)
        continue
    if stat.S_ISDIR(sa.st_mode):
        if (sa.st_mtime < started or sb.st_mtime < started) and sa.st_mtime_ns != sb.st_mtime_ns:
            problems.append("folder date %d and %d: %s" % (sa.st_mtime, sb.st_mtime, path))
        continue
    if sa.st_mtime_ns != sb.st_mtime_ns:
        problems.append("date %d and %d: %s" % (sa.st_mtime, sb.st_mtime, path))
    with open(os.path.join(whole, path), "rb") as fa, open(os.path.join(sharded, path), "rb") as fb:
        if fa.read() != fb.read():
            problems.append("content differs: " + path)
for p in problems:
    print("  " + p)
print("  %d paths compared, %d differences" % (len(set(a) | set(b)), len(problems)))
sys.exit(1 if problems else 0)
EOF
}

# Whether the recipe printed the lines of the whole-tree run (banners aside),
# each as often: every archive unpacked once, every failure reported once.
# The figure in brackets is left out: the first lines of an archive show the
# last figure of the archive before it in the same process.
compare_output() {
  python3 - "$1" "$2" "$3" "$4" <<'EOF'
import collections, re, sys

def lines(log, tree):
    text = open(log, "rb").read().replace(tree.encode(), b"TREE")
    return collections.Counter(
        re.sub(rb"^([ \d]{2}\d%   )\([ \d]{2}\d%\)", rb"\1(...)", l)
        for l in re.split(rb"[\r\n]+", text) if l and not l.startswith(b"Brindleway v"))

a, b = lines(sys.argv[1], sys.argv[2]), lines(sys.argv[3], sys.argv[4])
if a != b:
    differing = sorted(set((a - b) + (b - a)))
    for line in differing[:20]:
        print("  printed %d times by the whole-tree run, %d times by the recipe: %r" % (a[line], b[line], line))
    print("  %d lines printed a different number of times" % len(differing))
    sys.exit(1)
if not a:
    print("  the whole-tree run printed nothing")
    sys.exit(1)
EOF
}

run_parallel_recipe() {
  tree="$1" option="$2" hosts="$scratch/hosts" bash -euo pipefail -c "$parallel_recipe"
}

# Each task writes a log of its own, as in a job array; the logs follow one
# another on standard output.
run_array_recipe() {
  local list="$scratch/shards.list" logs="$scratch/task-logs" index count running=0
  rm -rf "$logs"
  mkdir "$logs"
  tree="$1" option="$2" list="$list" bash -euo pipefail -c "$array_list_line"
  count="$(wc -l <"$list")"
  for ((index = 0; index < count; index++)); do
    (
      status=0
      tree="$1" option="$2" list="$list" index="$index" bash -euo pipefail -c "$array_task_line" \
        >"$logs/$index" || status=$?
      echo "$status" >"$logs/$index.status"
    ) &
    running=$((running + 1))
    if [ "$running" -ge 2 ]; then
      wait -n
      running=$((running - 1))
    fi
  done
  wait
  local failed_tasks=0
  for ((index = 0; index < count; index++)); do
    cat "$logs/$index"
    if [ "$(cat "$logs/$index.status")" != 0 ]; then
      echo "task $index ended with status $(cat "$logs/$index.status")" >&2
      failed_tasks=1
    fi
  done
  tree="$1" option="$2" list="$list" bash -euo pipefail -c "$array_root_line" && [ "$failed_tasks" -eq 0 ]
}

printf '2/:\n' >"$scratch/hosts"
failed=0
case_number=0

# check NAME SOURCE OPTION: the whole-tree run and each recipe on copies of SOURCE.
check() {
  local name="$1" source="$2" option="$3" recipe
  for recipe in parallel array; do
    case_number=$((case_number + 1))
    local work="$scratch/case$case_number"
    mkdir "$work"
    cp -a "$source" "$work/whole"
    cp -a "$source" "$work/sharded"
    echo "== $name, $option, $recipe recipe"
    local ok=1 status=0
    brindleway "$work/whole" "$option" </dev/null >"$work/whole.log" || status=$?
    if [ "$status" -ne 0 ]; then
      echo "  the whole-tree run ended with status $status"
      ok=0
    fi
    status=0
    run_${recipe}_recipe "$work/sharded" "$option" </dev/null >"$work/sharded.log" || status=$?
    if [ "$status" -ne 0 ]; then
      echo "  the recipe ended with status $status"
      ok=0
    fi
    compare_trees "$work/whole" "$work/sharded" || ok=0
    compare_output "$work/whole.log" "$work/whole" "$work/sharded.log" "$work/sharded" || ok=0
    if [ "$ok" -eq 0 ]; then
      echo "  DIFFERENT: the $recipe recipe with $option does not leave what one run on the whole tree leaves"
      failed=1
    fi
  done
}

started="$(date +%s)"
make_tree "$scratch/generated"
cp -a "$scratch/generated" "$scratch/generated-r"
cp -a samples/. "$scratch/generated-r/"
cp -a "$scratch/generated" "$scratch/generated-R"
cp -a samples "$scratch/generated-R/samples"

check "samples/" samples -r
check "generated tree, sample archives in its root" "$scratch/generated-r" -r
check "generated tree, samples/ as a folder" "$scratch/generated-R" -R

if [ "$failed" -ne 0 ]; then
  echo "The sharding recipe check FAILED."
  exit 1
fi
echo "The sharding recipes leave the same files as one run on the whole tree."
