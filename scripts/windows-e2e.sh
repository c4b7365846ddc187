#!/usr/bin/env bash
# End to end under Wine: brindleway.exe unpacks, with -R, a copy of samples/
# and a copy of the fixture corpus (stored, deflated, Deflate64, shrunk,
# reduced, imploded, encrypted, split and self-extracting archives), each
# given as a Windows path on drive Z:. Checks the exit code, the console
# bytes (CR LF, progress lines with backslashes), and the files: the corpus
# against its manifest (content, dates, read-only attribute, names that would
# leave the target skipped and reported, nothing else written), the samples
# against Python's zipfile (content and dates of every entry it can decode).
#
#   scripts/windows-e2e.sh path/to/brindleway.exe
#
# Needs a Wine session (scripts/wine-session.sh) and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/brindleway-windows-e2e.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# A Linux path as the Windows program sees it.
windows_path() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }

failed=0

# Runs the program under Wine on the given arguments, its standard output in
# the file out. Wine now and then fails to start a process on a busy machine:
# a non-zero exit code and not even the banner printed. Such a run is said so
# and tried once more; a run that printed anything is never repeated.
run_program() {
  local out="$1"
  shift
  local status=0
  "$WINE_LOADER" "$program" "$@" </dev/null >"$out" || status=$?
  if [ "$status" -ne 0 ] && ! head -c 15 "$out" | grep -q 'Brindleway v1.0'; then
    echo "the program printed nothing and ended with exit code $status; started once more"
    status=0
    "$WINE_LOADER" "$program" "$@" </dev/null >"$out" || status=$?
  fi
  return "$status"
}

# The console bytes: lines end in CR LF only, names show backslashes.
check_console() {
  python3 - "$1" <<'EOF'
import re, sys
output = open(sys.argv[1], "rb").read()
problems = []
if re.search(rb"(?<!\r)\n", output):
    problems.append("a line feed without a carriage return")
progress = re.findall(rb"\r([ \d]{2}\d)%   \(([ \d]{2}\d)%\)  ([^\r\n]*)", output)
if not progress:
    problems.append("no progress line")
for item, overall, name in progress:
    if b"/" in name:
        problems.append("a progress line with a forward slash: %r" % name)
for line in re.findall(rb"  - EXCEPTION: ([^\r\n]*)\r\n", output):
    if not line.startswith(b"Z:\\") or b"/" in line:
        problems.append("a failure line without a Windows path: %r" % line)
for p in problems:
    print("console: " + p)
sys.exit(1 if problems else 0)
EOF
}

echo "== Windows program, end to end: fixture corpus"
cp -r tests/data/fixtures "$scratch/corpus"
status=0
run_program "$scratch/corpus.out" "$(windows_path "$scratch/corpus")" -R || status=$?
if [ "$status" -ne 0 ]; then echo "exit code $status, expected 0"; failed=1; fi
check_console "$scratch/corpus.out" || failed=1
python3 tests/e2e/check_manifest.py "$scratch/corpus" "$scratch/corpus.out" 0,1,2,3,4,5,6,8,9,12,14,20,93,95 \
  tests/data/fixtures --windows || failed=1

echo "== Windows program, end to end: samples"
cp -r samples "$scratch/samples"
status=0
run_program "$scratch/samples.out" "$(windows_path "$scratch/samples")" -R || status=$?
if [ "$status" -ne 0 ]; then echo "exit code $status, expected 0"; failed=1; fi
check_console "$scratch/samples.out" || failed=1
python3 - "$scratch/samples" <<'EOF' || failed=1
# Every archive (nested ones too, found beside their folders) against zipfile.
import os, sys, time, zipfile
root = sys.argv[1]
problems, checked, unchecked = [], 0, 0
for folder, _, files in os.walk(root):
    for name in files:
        if not name.lower().endswith(".zip"):
            continue
        path = os.path.join(folder, name)
        target = os.path.join(folder, name.lstrip(".").split(".")[0])
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                # Both slashes separate folders on Windows.
                out = os.path.join(target, *info.filename.replace("\\", "/").split("/"))
                if info.is_dir():
                    if not os.path.isdir(out):
                        problems.append("folder missing: " + out)
                    continue
                if not info.filename.isascii() or info.flag_bits & 1:
                    unchecked += 1
                    continue
                try:
                    data = archive.read(info)
                except NotImplementedError:  # a method zipfile lacks (imploded)
                    data = None
                if not os.path.isfile(out):
                    problems.append("file missing: " + out)
                    continue
                if data is not None and open(out, "rb").read() != data:
                    problems.append("content differs: " + out)
                modified = time.localtime(os.stat(out).st_mtime)[:6]
                expected = info.date_time[:5] + (info.date_time[5] // 2 * 2,)
                if modified != expected:
                    problems.append("date %s, expected %s: %s" % (modified, expected, out))
                readonly = info.create_system == 0 and info.external_attr & 1
                if readonly and os.stat(out).st_mode & 0o222:
                    problems.append("read-only entry is writable: " + out)
                checked += 1
for p in problems:
    print("samples: " + p)
print("samples: %d files checked, %d with names outside ASCII not checked, %d problems" % (checked, unchecked, len(problems)))
sys.exit(1 if problems else 0)
EOF

echo "== Windows program, end to end: one worker against four"
# The same corpus at the same path, unpacked by one worker and by four: the
# console bytes and every file (content, size, date, mode) must be the same.
for workers in 1 4; do
  rm -rf "$scratch/same"
  cp -a tests/data/fixtures "$scratch/same"
  status=0
  BRINDLEWAY_TEST_WORKERS=$workers run_program "$scratch/workers-$workers.out" "$(windows_path "$scratch/same")" -R ||
    status=$?
  if [ "$status" -ne 0 ]; then echo "exit code $status with $workers workers, expected 0"; failed=1; fi
  python3 - "$scratch/same" >"$scratch/workers-$workers.tree" <<'EOF'
import hashlib, os, sys
root = sys.argv[1]
for folder, folders, files in sorted(os.walk(root)):
    folders.sort()
    for name in sorted(files):
        path = os.path.join(folder, name)
        info = os.lstat(path)
        digest = hashlib.sha256(open(path, "rb").read()).hexdigest()
        print(os.path.relpath(path, root), info.st_size, info.st_mtime_ns, oct(info.st_mode), digest)
EOF
done
# A report may name a temporary file, whose name is random in every run.
for workers in 1 4; do
  sed -E 's/VMS[0-9A-Fa-f]+\.tmp/VMS(random).tmp/g' "$scratch/workers-$workers.out" >"$scratch/workers-$workers.shown"
done
cmp -s "$scratch/workers-1.shown" "$scratch/workers-4.shown" ||
  { echo "the console differs between one worker and four"; failed=1; }
diff "$scratch/workers-1.tree" "$scratch/workers-4.tree" ||
  { echo "the files differ between one worker and four"; failed=1; }

if [ "$failed" -ne 0 ]; then
  echo "The Windows end-to-end test failed."
  exit 1
fi
echo "The Windows end-to-end test passed."
