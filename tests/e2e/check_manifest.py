#!/usr/bin/env python3
"""Checks what the extractor left in a copy of the fixture corpus against the
corpus manifest.

Usage: check_manifest.py CORPUS_COPY STDOUT_FILE METHODS ORIGINAL [--windows]

CORPUS_COPY is a copy of tests/data/fixtures on which the extractor ran with
-R; STDOUT_FILE holds its standard output; METHODS lists the compression
methods whose decoders are built in ("0,1,2,...": entries of other methods
are expected to fail); ORIGINAL is the folder that was copied, whose files are
all expected in the copy. Every entry of an archive that opens is either
written or named in a failure report; an entry whose data fails its CRC-32
check is not written. Prints every mismatch and exits 1 when there is one.

With --windows the run was the Windows program under Wine, given the copy
through drive Z:. Its paths are shown as Windows paths (Z: and backslashes),
a colon in a stored name makes it unsafe, and of the attributes only the
read-only bit applies (Wine shows it as a file without write permission).
A name flagged as UTF-8 goes into the ANSI code page (Wine's for its
default locale, 1252, whose names reach the Linux file system as UTF-8 again):
it is checked like any other when the code page holds it, and expected refused
and reported when it does not. Other names outside ASCII pass through the ANSI
code page as bytes, so their targets differ from the manifest's UTF-8 ones:
such entries are counted and named, and not checked.
"""
import hashlib
import json
import os
import stat
import sys
import time


def main():
    root, stdout_file, methods_arg, original = sys.argv[1:5]
    windows = "--windows" in sys.argv[5:]
    methods = {int(m) for m in methods_arg.split(",") if m}
    with open(os.path.join(root, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    # Where this reader goes past what the manifest records (see the file's "why").
    with open(os.path.join(original, os.pardir, "fixture_departures.json"), encoding="utf-8") as f:
        for departure in json.load(f)["archives"]:
            archive = next(a for a in manifest["archives"] if a["path"] == departure["path"])
            if "opens" in departure:
                archive["opens"] = departure["opens"]
                archive["open_error"] = None
            if "report" in departure:
                archive["report"] = departure["report"]
            for change in departure["entries"]:
                entry = next(e for e in archive["entries"] if e["name"] == change["name"])
                entry["extract"] = change["extract"]
                entry["skip_reason"] = None
                entry["target"] = change["target"]
                entry["target_hex"] = change["target"].encode("utf-8").hex()
    with open(stdout_file, "rb") as f:
        output = f.read()

    problems = []
    # Every regular file expected in the tree afterwards, relative to root.
    expected_files = set()
    for folder, _, files in os.walk(original):
        for name in files:
            expected_files.add(os.path.relpath(os.path.join(folder, name), original))

    def host_path(path):
        """A path of the copy as the program shows it."""
        if windows:
            return b"Z:" + path.replace(b"/", b"\\")
        return path

    unchecked = []

    def decodable(entry):
        return entry["method"] in methods

    def shown(path):
        """A path as the console shows it: controls and bytes outside valid
        UTF-8 as \\xNN."""
        out = ""
        text = path.decode("utf-8", "surrogateescape")
        for ch in text:
            code = ord(ch)
            if 0xDC80 <= code <= 0xDCFF:  # a byte that is not UTF-8
                out += "\\x%02X" % (code - 0xDC00)
            elif code < 0x20 or code == 0x7F or 0x80 <= code <= 0x9F:
                out += "".join("\\x%02X" % b for b in ch.encode("utf-8"))
            else:
                out += ch
        return out.encode("utf-8")

    def fits_ansi(name):
        """Whether a UTF-8 name has a place in the ANSI code page."""
        try:
            name.decode("utf-8").encode("cp1252")
            return True
        except UnicodeError:
            return False

    entry_failures = [0]

    def check_archive(archive):
        expected_files.add(archive["path"])
        for part in archive.get("parts", []):
            expected_files.add(part["path"])
        path = os.path.join(root, archive["path"])
        if not archive["opens"]:
            line = b"  - EXCEPTION: " + host_path(path.encode()) + b"\r\n" + b" " * 15 + archive["open_error"].encode() + b"\r\n"
            if line not in output:
                problems.append("%s: failure lines missing: %r" % (archive["path"], line))
            return
        if archive.get("report"):
            # Reported after the entries, as an archive that failed.
            line = b"  - EXCEPTION: " + host_path(path.encode()) + b"\r\n" + b" " * 15 + archive["report"].encode() + b"\r\n"
            if line not in output:
                problems.append("%s: report missing: %r" % (archive["path"], line))
            entry_failures[0] += 1
        folder = os.path.join(root, archive["unpack_folder"])
        if not os.path.isdir(folder):
            problems.append("%s: target folder %s missing" % (archive["path"], folder))
            return
        for entry in archive["entries"]:
            written = entry["extract"] and (entry["is_dir"] or (decodable(entry) and entry["crc_matches"] is not False))
            if windows and entry["target_hex"] is not None:
                target_bytes = bytes.fromhex(entry["target_hex"])
                if (entry["flags"] & 0x0800 or entry["host"] == 0) and not fits_ansi(target_bytes):
                    # A UTF-8 name, or one made on MS-DOS, that the ANSI code
                    # page cannot hold: refused, folder or file, rather than
                    # written under another name.
                    entry_failures[0] += 1
                    if not entry["is_dir"]:
                        target = os.path.join(folder.encode(), target_bytes)
                        if os.path.lexists(target):
                            problems.append("%s: %r: should not have been written" % (archive["path"], entry["name"]))
                        if b"  - EXCEPTION: " + host_path(shown(target)) + b"\r\n" not in output:
                            problems.append("%s: %r: no failure report" % (archive["path"], entry["name"]))
                    continue
                if any(b >= 0x80 for b in target_bytes) and not entry["flags"] & 0x0800:
                    unchecked.append("%s: %r" % (archive["path"], entry["name"]))
                    if not written and not entry["is_dir"]:
                        entry_failures[0] += 1
                    continue
                # A colon is unsafe on Windows, and Windows keeps no name that
                # ends in a dot or a blank: such entries fail and are reported.
                if b":" in target_bytes or any(
                        part.endswith(b".") or part.endswith(b" ") for part in target_bytes.split(b"/") if part):
                    written = False
            if not written and not entry["is_dir"]:
                entry_failures[0] += 1
            if entry["target_hex"] is None:
                continue
            target = os.path.join(folder.encode(), bytes.fromhex(entry["target_hex"]))
            rel = os.path.relpath(target, root.encode()).decode("utf-8", "surrogateescape")
            where = "%s: %r" % (archive["path"], entry["name"])
            if not written:
                if not entry["is_dir"] and os.path.lexists(target):
                    problems.append("%s: should not have been written" % where)
                if not entry["is_dir"] and b"  - EXCEPTION: " + host_path(shown(target)) + b"\r\n" not in output:
                    problems.append("%s: no failure report" % where)
                continue
            if entry["is_dir"]:
                if not os.path.isdir(target):
                    problems.append("%s: folder missing" % where)
                elif stat.S_IMODE(os.stat(target).st_mode) & 0o700 != 0o700:
                    problems.append("%s: folder lost the owner's access" % where)
                continue
            expected_files.add(rel)
            if not os.path.isfile(target):
                problems.append("%s: file missing" % where)
                continue
            with open(target, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            if digest != entry["sha256"]:
                problems.append("%s: content differs" % where)
            st = os.stat(target)
            mode = stat.S_IMODE(st.st_mode)
            if windows:
                readonly = entry["external_attributes"] & 1 != 0
                if readonly and mode & 0o222:
                    problems.append("%s: read-only entry is writable (%o)" % (where, mode))
                elif not readonly and not mode & 0o200:
                    problems.append("%s: entry not read-only but file is (%o)" % (where, mode))
            elif entry["permissions"] is not None:
                if mode != int(entry["permissions"], 8):
                    problems.append("%s: mode %o, expected %s" % (where, mode, entry["permissions"]))
            elif entry["dos_readonly"] and mode & 0o222:
                problems.append("%s: read-only entry is writable (%o)" % (where, mode))
            elif not entry["dos_readonly"] and not mode & 0o200:
                problems.append("%s: entry not read-only but file is (%o)" % (where, mode))
            modified = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(st.st_mtime))
            if modified != entry["modified"]:
                problems.append("%s: modified %s, expected %s" % (where, modified, entry["modified"]))
            nested = entry.get("nested")
            if nested is not None:
                check_archive(nested)

    for archive in manifest["archives"]:
        check_archive(archive)

    failures = output.count(b"  - EXCEPTION: ")
    expected_failures = sum(1 for a in manifest["archives"] if not a["opens"]) + entry_failures[0]
    if failures != expected_failures:
        problems.append("%d failure reports, expected %d" % (failures, expected_failures))

    # Nothing else was written anywhere in the tree.
    for folder, _, files in os.walk(root.encode()):
        for name in files:
            rel = os.path.relpath(os.path.join(folder, name), root.encode()).decode("utf-8", "surrogateescape")
            if windows and not rel.isascii():
                continue  # one of the unchecked names
            if rel not in expected_files:
                problems.append("unexpected file %r" % rel)
    for rel in sorted(expected_files):
        if not os.path.isfile(os.path.join(root.encode(), rel.encode("utf-8", "surrogateescape"))):
            problems.append("expected file missing: %r" % rel)

    for u in unchecked:
        print("not checked on Windows (name outside ASCII): " + u)
    for p in problems:
        print(p)
    print("%d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
