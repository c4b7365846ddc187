#!/usr/bin/env python3
"""Prints the fixture manifest as a flat table for the C++ tests.

A line per archive:  A <path> <opens 0|1> <open_error or -> <entry count>
A line per entry:    E <name hex> <is_dir 0|1> <skipped as unsafe 0|1> <target hex or -> <disk_start> <compressed size>
Only archives below the folders named on the command line are listed.
"""
import json
import sys

manifest, folders = sys.argv[1], sys.argv[2:]
with open(manifest, encoding="utf-8") as f:
    archives = json.load(f)["archives"]
for a in archives:
    if a["path"].split("/")[0] not in folders:
        continue
    error = (a["open_error"] or "-").replace(" ", "_")
    print("A", a["path"], int(a["opens"]), error, len(a["entries"]))
    for e in a["entries"]:
        target = e.get("target_hex") or "-"
        print("E", e["name_hex"] or "-", int(e["is_dir"]), int(e["skip_reason"] == "unsafe-name"), target,
              e["disk_start"], e["compressed_size"])
