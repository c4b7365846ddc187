#!/usr/bin/env python3
"""The installed program and its manual page.

Usage: check_install.py SOURCE_DIR BUILD_DIR

Installs the build into a scratch DESTDIR with cmake --install, checks the
files that land there, runs the installed program on a sample archive, and
checks the manual page: groff finds nothing to warn about, its synopsis is
the usage text's, and every switch it lists does what the page says.
"""
import gzip
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, **kwargs)


def make_zip(path, files):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            z.writestr(name, data)


def page_switches(page):
    """The switches of the OPTIONS section, one list per .TP entry."""
    options = page.split(".SH OPTIONS", 1)[1].split("\n.SH ", 1)[0]
    groups = []
    lines = options.splitlines()
    for i, line in enumerate(lines):
        if line == ".TP" and i + 1 < len(lines):
            words = re.findall(r'"[^"]*"|\S+', lines[i + 1])[1:]  # drop the macro
            names = [w.replace("\\-", "-") for w in words if not w.startswith('"')]
            groups.append(names)
    return groups


def main():
    source, build = sys.argv[1], sys.argv[2]
    manual = os.path.join(source, "doc", "brindleway.1")
    with open(manual, encoding="utf-8") as f:
        page = f.read()

    # The page renders without a single warning.
    result = run(["groff", "-man", "-ww", "-z", manual])
    check(result.returncode == 0 and result.stdout == b"" and result.stderr == b"",
          "groff -man -ww -z prints nothing: %r" % (result.stdout + result.stderr))

    with tempfile.TemporaryDirectory() as scratch:
        destdir = os.path.join(scratch, "root")
        result = run(["cmake", "--install", build, "--prefix", "/usr"], env=dict(os.environ, DESTDIR=destdir))
        check(result.returncode == 0, "cmake --install succeeds: %r" % result.stderr)
        program = os.path.join(destdir, "usr", "bin", "brindleway")
        check(os.access(program, os.X_OK), "the program is installed and executable")
        installed_page = os.path.join(destdir, "usr", "share", "man", "man1", "brindleway.1.gz")
        with gzip.open(installed_page, "rt", encoding="utf-8") as f:
            check(f.read() == page, "the installed manual page is the gzipped source")
        doc = os.path.join(destdir, "usr", "share", "doc", "brindleway")
        check(sorted(os.listdir(doc)) == ["changelog.Debian.gz", "copyright"], "copyright and changelog installed")

        # The installed program unpacks a sample archive byte for byte.
        work = os.path.join(scratch, "work")
        os.mkdir(work)
        shutil.copy(os.path.join(source, "samples", "deflated.zip"), work)
        result = run([program, work])
        check(result.returncode == 0, "the installed program ends with 0")
        with zipfile.ZipFile(os.path.join(work, "deflated.zip")) as z:
            for info in z.infolist():
                if info.is_dir():
                    continue
                with open(os.path.join(work, "deflated", info.filename), "rb") as f:
                    check(f.read() == z.read(info), "unpacked %s matches" % info.filename)

        # The synopsis is the usage text's third line.
        usage = run([program]).stdout.decode("utf-8").split("\r\n")
        rendered = run(["groff", "-man", "-Tutf8", "-P-c", "-P-b", "-P-u", "-P-o", manual]).stdout.decode("utf-8")
        synopsis = rendered.split("SYNOPSIS\n", 1)[1].split("\n", 1)[0].strip()
        check(len(usage) > 3 and usage[3].strip() == synopsis,
              "synopsis %r is the usage line %r" % (synopsis, usage[3] if len(usage) > 3 else None))

        # Every switch of the page does what its entry says: the first group
        # walks subfolders, the second also unpacks archives inside archives.
        # The usage text names one form of each group.
        groups = page_switches(page)
        check(len(groups) == 2 and all(len(g) == 3 for g in groups), "two switches with three forms each: %r" % groups)
        usage_switches = re.findall(r"(?<![\w-])-\w\b", usage[3]) if len(usage) > 3 else []
        check(len(groups) == 2 and [s for s in usage_switches] == [groups[0][0], groups[1][0]],
              "the usage text's switches %r lead the page's groups" % usage_switches)
        inner = io.BytesIO()
        make_zip(inner, {"deep.txt": "deep"})
        for expected_nested, group in zip((False, True), groups):
            for switch in group + (["-x"] if not expected_nested else []):
                folder = os.path.join(scratch, "switch" + str(abs(hash(switch))))
                os.makedirs(os.path.join(folder, "sub"))
                make_zip(os.path.join(folder, "sub", "outer.zip"), {"inner.zip": inner.getvalue()})
                run([program, folder, switch])
                walks = os.path.isdir(os.path.join(folder, "sub", "outer"))
                nested = os.path.isfile(os.path.join(folder, "sub", "outer", "inner", "deep.txt"))
                if switch == "-x":
                    check(not walks, "an unknown switch is ignored")
                else:
                    check(walks and nested == expected_nested,
                          "%s walks subfolders (%s) and unpacks nested archives only for the second group (%s)"
                          % (switch, walks, nested))

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("installed program and manual page: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
