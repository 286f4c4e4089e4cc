#!/usr/bin/env python3
"""Compares a ZIP whose members were all stored again (a new password) with the original: the
same members in the same order, each file encrypted now, and each keeping its comment and the
extra fields of its local and central records, but for those of its old encryption or sizes
(WinZip AES, Zip64, strong encryption), which the new records state afresh.
usage: zip_extras_check.py ORIGINAL REWRITTEN"""
import struct
import sys

DROPPED = {0x0001, 0x0017, 0x9901}


def fields(extra):
    out, at = [], 0
    while at + 4 <= len(extra):
        fid, n = struct.unpack("<HH", extra[at:at + 4])
        out.append((fid, extra[at + 4:at + 4 + n]))
        at += 4 + n
    return out


def members(path):
    data = open(path, "rb").read()
    end = data.rfind(b"PK\x05\x06")
    count, _, pos = struct.unpack("<HII", data[end + 10:end + 20])
    out = []
    for _ in range(count):
        assert data[pos:pos + 4] == b"PK\x01\x02", f"{path}: central record at {pos}"
        flags = struct.unpack("<H", data[pos + 8:pos + 10])[0]
        n, m, k = struct.unpack("<HHH", data[pos + 28:pos + 34])
        local = struct.unpack("<I", data[pos + 42:pos + 46])[0]
        ln, lm = struct.unpack("<HH", data[local + 26:local + 30])
        out.append({
            "name": data[pos + 46:pos + 46 + n],
            "flags": flags,
            "central": fields(data[pos + 46 + n:pos + 46 + n + m]),
            "comment": data[pos + 46 + n + m:pos + 46 + n + m + k],
            "local": fields(data[local + 30 + ln:local + 30 + ln + lm]),
        })
        pos += 46 + n + m + k
    return out


def main():
    original, rewritten = sys.argv[1:3]
    old, new = members(original), members(rewritten)
    problems = []
    if [r["name"] for r in old] != [r["name"] for r in new]:
        problems.append(f"members {[r['name'] for r in new]}, were {[r['name'] for r in old]}")
    for was, now in zip(old, new):
        name = was["name"]
        if not name.endswith(b"/") and not now["flags"] & 1:
            problems.append(f"{name!r}: not encrypted")
        if now["comment"] != was["comment"]:
            problems.append(f"{name!r}: comment {now['comment']!r}, was {was['comment']!r}")
        for record in ("local", "central"):
            kept = [f for f in was[record] if f[0] not in DROPPED]
            if [f for f in now[record] if f[0] != 0x9901] != kept:
                problems.append(f"{name!r}: {record} extra fields {[hex(f[0]) for f in now[record]]}, "
                                f"were {[hex(f[0]) for f in was[record]]}")
    for p in problems:
        print(f"{rewritten}: {p}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
