#!/usr/bin/env python3
"""Makes the archives of the extraction case table (extract_cases.txt) with the peer tools:
<case>.zip by Python's zipfile (it writes any name, twins and repeats included, in the
table's order) and <case>.7z by 7z, one file per call from a case-sensitive folder, which
keeps the order. The table is copied beside them for the tests to read.
Usage: make_extract_cases.py <table> <out folder>"""
import os, shutil, subprocess, sys, tempfile, warnings, zipfile

warnings.simplefilter("ignore")  # repeated names are the point

table, out = sys.argv[1], sys.argv[2]
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
shutil.copy(table, os.path.join(out, "extract_cases.txt"))

cases = []
with open(table, encoding="utf-8") as f:
    for line in f.read().split("\n"):
        if not line or line.startswith("#"):
            continue
        kind, path, data = (line.split("\t") + ["", ""])[:3]
        if kind == "case":
            cases.append({"name": path, "formats": data.split(), "members": []})
        elif kind == "member":
            cases[-1]["members"].append((path, data.encode("utf-8"), zipfile.ZIP_STORED))
        elif kind == "big":
            # Deflated: a large member's fixture stays small.
            cases[-1]["members"].append((path, b"z" * (int(data) * 1024), zipfile.ZIP_DEFLATED))

for case in cases:
    if "zip" in case["formats"]:
        with zipfile.ZipFile(os.path.join(out, case["name"] + ".zip"), "w", zipfile.ZIP_DEFLATED) as z:
            for path, data, method in case["members"]:
                z.writestr(zipfile.ZipInfo(path, (2020, 1, 2, 3, 4, 6)), data, compress_type=method)
    if "7z" in case["formats"]:
        src = tempfile.mkdtemp()
        target = os.path.join(os.path.abspath(out), case["name"] + ".7z")
        for path, data, _ in case["members"]:
            full = os.path.join(src, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        for path, _, _ in case["members"]:
            subprocess.run(["7z", "a", "-bd", "-bso0", "-bsp0", target, path], cwd=src, check=True,
                           env=dict(os.environ, LC_ALL="C.UTF-8"))
        shutil.rmtree(src)
