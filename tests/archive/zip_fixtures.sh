#!/usr/bin/env bash
# Makes the Deflate and ZIP fixtures with the real tools (python zlib, zip, 7z) into <fixtures>/zip.
# Usage: zip_fixtures.sh <fixtures folder>
set -euo pipefail
root=${1:?fixtures folder}
out="$root/zip"
rm -rf "$out"
mkdir -p "$out"
cd "$out"

python3 - <<'PY'
import os, random, zlib
r = random.Random(1210)
words = [b"alpha", b"beta", b"gamma", b"delta", b"\xe6\x96\x87\xe6\x9c\xac", b"rez", b"lithtech", b"\n", b"  "]
parts = []
for i in range(150000):
    parts.append(r.choice(words))
    if i % 89 == 0:
        parts.append(r.randbytes(r.randint(1, 60)))
    if i % 5000 == 0:
        parts.append(b"\0" * r.randint(100, 40000))   # long runs: distance-1 matches
mixed = b" ".join(parts) + r.randbytes(70000)         # incompressible tail: stored blocks
open("deflate_mixed.bin", "wb").write(mixed)
# A method this reader lacks (bzip2) between members it reads.
import zipfile
with zipfile.ZipFile("bzip2_between.zip", "w") as z:
    z.writestr("a.txt", b"first\n", zipfile.ZIP_STORED)
    z.writestr("b.bin", mixed[:5000], zipfile.ZIP_BZIP2)
    z.writestr("c.txt", b"third " * 100, zipfile.ZIP_DEFLATED)
for level in (1, 6, 9):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    open(f"deflate_mixed.l{level}.raw", "wb").write(c.compress(mixed) + c.flush())
# Small streams of every block kind and strategy, for the comparison with the reference decoder.
small = mixed[:20000] + r.randbytes(3000) + b"z" * 3000
open("deflate_small.bin", "wb").write(small)
for tag, level, strategy in (("l1", 1, 0), ("l9", 9, 0), ("fixed", 6, zlib.Z_FIXED),
                             ("huffman", 6, zlib.Z_HUFFMAN_ONLY), ("rle", 6, zlib.Z_RLE), ("stored", 0, 0)):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    open(f"deflate_small.{tag}.raw", "wb").write(c.compress(small) + c.flush())

os.makedirs("src/sub/empty")
open("src/a.txt", "wb").write(b"hello\n")
open("src/sub/n.txt", "wb").write(b"".join(b"%d\n" % i for i in range(1, 2001)))
open("src/sub/r.bin", "wb").write(r.randbytes(300))
open(b"src/\xe4\xb8\xad\xe6\x96\x87\xe5\x90\x8d.txt", "wb").write(b"\xe4\xb8\xad\xe6\x96\x87\n")
open("big.bin", "wb").write(r.randbytes(200000))
PY

# Info-ZIP in the C locale stores the names' raw bytes without the UTF-8 flag.
LC_ALL=C zip -qr tree.zip src
LC_ALL=C zip -qr0 stored.zip src
LC_ALL=C zip -qr -P secret zc_time.zip src
7z a -tzip -psecret zc_crc.zip src >/dev/null
for bits in 128 192 256; do
  7z a -tzip -psecret -mem=AES$bits aes$bits.zip src >/dev/null
done

# Made on a Simplified Chinese Windows: names in GBK, the UTF-8 flag (bit 11) clear. Built
# by hand, as zipfile and Info-ZIP here would write UTF-8. "籠" ends in the byte 0x5C ("\\").
python3 - <<'PY'
import struct, zlib
entries = [("中文目录/", b""), ("中文目录/说明文件.txt", b"GBK names\n"),
           ("中文目录/籠.txt", b"trail byte 5C\n"), ("压缩包.txt", b"top\n")]
local, central = b"", b""
for name, data in entries:
    raw = name.encode("gbk")
    crc = zlib.crc32(data)
    head = struct.pack("<HHHHHIIIH", 20, 0, 0, 0x6000, 0x5A21, crc, len(data), len(data), len(raw))
    central += (struct.pack("<IH", 0x02014B50, 20) + head + struct.pack("<HHHHII", 0, 0, 0, 0,
                0x10 if name.endswith("/") else 0x20, len(local)) + raw)
    local += struct.pack("<I", 0x04034B50) + head + struct.pack("<H", 0) + raw + data
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(local), 0)
open("gbk_names.zip", "wb").write(local + central + end)
PY

# Made on Linux: UTF-8 names stored without the flag, read here in GBK. The last byte of
# "子目录" is a GBK lead byte that the "/" after it cannot trail.
mkdir -p "linux_src/文档/子目录"
printf 'report\n' > "linux_src/文档/子目录/报告.txt"
(cd linux_src && LC_ALL=C zip -qr ../linux_utf8_names.zip "文档")

# Names in code page 437, as DOS-era tools wrote them (no flag): "ö" is 0x94, a GBK lead
# byte that the "." or "/" after it cannot trail; 0xFF starts no GBK character.
python3 - <<'PY'
import struct, zlib
entries = [(b"File 2 - \x94.txt", b"cp437\n"), (b"dir \x94/x.txt", b"in dir\n"), (b"y\xff.txt", b"ff\n")]
local, central = b"", b""
for raw, data in entries:
    head = struct.pack("<HHHHHIIIH", 20, 0, 0, 0x6000, 0x5A21, zlib.crc32(data), len(data), len(data), len(raw))
    central += struct.pack("<IH", 0x02014B50, 20) + head + struct.pack("<HHHHII", 0, 0, 0, 0, 0x20, len(local)) + raw
    local += struct.pack("<I", 0x04034B50) + head + struct.pack("<H", 0) + raw + data
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(local), 0)
open("cp437_names.zip", "wb").write(local + central + end)
PY

# Info-ZIP's Unicode Path field (0x7075) on names without the UTF-8 flag: a UTF-8 name stored
# as such (the field matches), a field made for another stored name (CRC differs) and one of
# an unknown version; only the first is read from the field.
python3 - <<'PY'
import struct, zlib
def upath(stored, name, version=1):
    body = struct.pack("<BI", version, zlib.crc32(stored)) + name.encode("utf-8")
    return struct.pack("<HH", 0x7075, len(body)) + body
entries = [("说明.txt".encode("utf-8"), upath("说明.txt".encode("utf-8"), "说明.txt"), b"field\n"),
           (b"old.txt", upath(b"other.txt", "新.txt"), b"crc\n"),
           ("压缩.txt".encode("gbk"), upath("压缩.txt".encode("gbk"), "错.txt", 2), b"version\n")]
local, central = b"", b""
for raw, extra, data in entries:
    crc = zlib.crc32(data)
    head = struct.pack("<HHHHHIIIHH", 20, 0, 0, 0x6000, 0x5A21, crc, len(data), len(data), len(raw), len(extra))
    central += (struct.pack("<IH", 0x02014B50, 20) + head + struct.pack("<HHHII", 0, 0, 0, 0x20, len(local)) +
                raw + extra)
    local += struct.pack("<I", 0x04034B50) + head + raw + extra + data
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(local), 0)
open("unicode_path.zip", "wb").write(local + central + end)
PY

# Names as other systems write them, the UTF-8 flag clear. Debian's zip in a UTF-8 locale
# (host Unix, no Unicode Path field), with Chinese and Japanese names.
mkdir -p "host_src/模组" "host_src/日本語"
printf '你好\n' > "host_src/模组/说明.txt"
printf 'konnichiwa\n' > "host_src/日本語/テスト.txt"
(cd host_src && LANG=C.UTF-8 LC_ALL=C.UTF-8 zip -qr ../unix_zip_utf8.zip "模组" "日本語")
# zipfile's records with the host byte of "version made by" patched: UTF-8 names from Unix (3)
# and macOS (19), and GBK names from DOS (0), NTFS (11), VFAT (14) and, not being UTF-8, from
# Unix too. One archive per host; each file holds the name it should list under.
python3 - <<'PY'
import struct, zipfile
def made(path, host, names):
    with zipfile.ZipFile(path, "w") as z:
        for text, raw in names:
            info = zipfile.ZipInfo("x" * len(raw), (2020, 1, 2, 3, 4, 6))
            z.writestr(info, text.encode("utf-8"))
    d = bytearray(open(path, "rb").read())
    # Put the raw name bytes in place of the placeholders, flag clear, host patched.
    for sig, name_at, flag_at in ((b"PK\x03\x04", 30, 6), (b"PK\x01\x02", 46, 8)):
        i, k = d.find(sig), 0
        while i >= 0:
            raw = names[k][1]
            d[i + name_at:i + name_at + len(raw)] = raw
            d[i + flag_at:i + flag_at + 2] = struct.pack("<H", struct.unpack("<H", d[i + flag_at:i + flag_at + 2])[0] & ~0x0800)
            if sig == b"PK\x01\x02":
                d[i + 5] = host
            i, k = d.find(sig, i + 4), k + 1
    open(path, "wb").write(bytes(d))
def utf8(text): return (text, text.encode("utf-8"))
def gbk(text):
    raw = text.encode("gbk")
    try:
        raw.decode("utf-8")
        raise SystemExit("GBK control reads as UTF-8: " + text)
    except UnicodeDecodeError:
        return (text, raw)
utf8_names = [utf8("模组/说明.txt"), utf8("日本語/テスト.txt"), utf8("plain.txt")]
gbk_names = [gbk("模组/说明.txt"), gbk("压缩包.txt")]
for host in (3, 19):
    made(f"host{host}_utf8.zip", host, utf8_names)
for host in (0, 11, 14, 3):
    made(f"host{host}_gbk.zip", host, gbk_names)
PY

# Members written with a data descriptor in each of its forms: with and without the
# signature, 4- and 8-byte sizes (the 8-byte ones with a Zip64 field in the local record),
# and an empty member whose 8-byte descriptor reads as a 4-byte one too; deflated.txt
# between them is the one a rewrite drops.
python3 - <<'PY'
import struct, zlib
def deflate(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()
forms = [("signed4.txt", b"signed, 4-byte sizes " * 9, True, False),
         ("bare4.txt", b"no signature, 4-byte sizes " * 7, False, False),
         ("deflated.txt", b"dropped by the rewrite " * 5, True, False),
         ("signed8.txt", b"signed, 8-byte sizes " * 11, True, True),
         ("bare8.txt", b"no signature, 8-byte sizes " * 5, False, True),
         ("empty8.txt", b"", True, True),
         ("last4.txt", b"the last one " * 3, False, False)]
local, central = b"", b""
for name, data, signed, wide in forms:
    raw, packed, crc = name.encode(), deflate(data), zlib.crc32(data)
    extra = struct.pack("<HHQQ", 1, 16, 0, 0) if wide else b""
    version = 45 if wide else 20
    head = struct.pack("<HHHHHIIIHH", version, 8, 8, 0x6000, 0x5A21, 0, 0, 0, len(raw), len(extra))
    offset = len(local)
    local += struct.pack("<I", 0x04034B50) + head + raw + extra + packed
    local += (b"PK\x07\x08" if signed else b"") + struct.pack("<IQQ" if wide else "<III", crc, len(packed), len(data))
    central += (struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, version, version, 8, 8, 0x6000, 0x5A21, crc,
                            len(packed), len(data), len(raw), 0, 0, 0, 0, 0x20, offset) + raw)
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(forms), len(forms), len(central), len(local), 0)
open("descriptors.zip", "wb").write(local + central + end)
PY

# Leading data in front of an unchanged ZIP (offsets not adjusted).
head -c 1000 big.bin > stub.zip
cat tree.zip >> stub.zip

# Archive comments: ASCII, UTF-8 and GBK bytes.
cp stored.zip comment_ascii.zip
printf 'plain ASCII comment' | zip -qz comment_ascii.zip
cp stored.zip comment_utf8.zip
printf '\xe4\xb8\xad\xe6\x96\x87\xe6\xb3\xa8\xe9\x87\x8a comment' | zip -qz comment_utf8.zip
cp stored.zip comment_gbk.zip
printf '\xd6\xd0\xce\xc4\xd7\xa2\xca\xcd \xd1\xb9\xcb\xf5\xb0\xfc' | zip -qz comment_gbk.zip   # "中文注释 压缩包"

# Methods we refuse, and a split archive.
zip -q -Z bzip2 bzip2.zip src/sub/n.txt
7z a -tzip -mm=Deflate64 deflate64.zip src/sub/n.txt >/dev/null
7z a -tzip -mm=PPMd ppmd.zip src/sub/n.txt >/dev/null
zip -q -s 64k split.zip big.bin
# The first piece of an archive cut into pieces by a file splitter, as it is named and renamed.
zip -q split_whole.zip big.bin
head -c 65536 split_whole.zip > pieces.zip.001
cp pieces.zip.001 piece.zip
zip -q -fz zip64.zip src/a.txt  # ZIP64 end records by choice
# The same with true values in the end record (only the ZIP64 records say ZIP64), and that
# one again behind a stub, so that the locator no longer points at its record.
python3 - <<'PY'
import struct
d = bytearray(open("zip64.zip", "rb").read())
end = d.rfind(b"PK\x05\x06")
record = struct.unpack("<Q", d[end - 20 + 8:end - 20 + 16])[0]
d[end + 16:end + 20] = struct.pack("<I", struct.unpack("<Q", d[record + 48:record + 56])[0])
open("zip64_fields.zip", "wb").write(bytes(d))
open("zip64_stub.zip", "wb").write(b"stub " * 60 + bytes(d))
PY
7z a -tzip -mm=LZMA lzma.zip src/sub/n.txt >/dev/null
7z a -tzip -mm=XZ xz.zip src/sub/n.txt >/dev/null

# Archives as other writers make them, crafted from zipfile's output: a member marked as
# Zstandard (method 93), one with PKWARE strong encryption (flag bit 6 with bit 0), names
# ending in the ZIP64 locator's signature just before the end record, and folders marked only
# by the MS-DOS folder attribute (no trailing '/'), as DOS and Windows zippers write them.
python3 - <<'PY'
import struct, zipfile
def patch(name, flags=None, method=None):
    d = bytearray(open(name, "rb").read())
    for sig, at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        i = d.find(sig)
        while i >= 0:
            if flags is not None:
                d[i + at:i + at + 2] = struct.pack("<H", flags)
            if method is not None:
                d[i + at + 2:i + at + 4] = struct.pack("<H", method)
            i = d.find(sig, i + 4)
    open(name, "wb").write(bytes(d))
with zipfile.ZipFile("zstd.zip", "w") as z:
    z.writestr("z.txt", b"zstandard stand-in\n")
patch("zstd.zip", method=93)
with zipfile.ZipFile("strong.zip", "w") as z:
    z.writestr("s.txt", b"strongly encrypted stand-in\n")
patch("strong.zip", flags=0x41)
with zipfile.ZipFile("locator_name.zip", "w") as z:
    z.writestr("first.txt", b"first\n")
    z.writestr("last-PK\x06\x070123456789abcdef", b"last\n")
def entry(name, system, attributes, data=b""):
    info = zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6))
    info.create_system = system
    info.external_attr = attributes
    return info, data
with zipfile.ZipFile("dos_folders.zip", "w") as z:
    for info, data in (entry("Docs", 0, 0x10), entry("Docs/readme.txt", 0, 0x20, b"inside\n"),
                       entry("Empty", 0, 0x10), entry("Ntfs", 10, 0x10), entry("Ntfs/n.txt", 10, 0x20, b"ntfs\n"),
                       entry("unix-file", 3, 0x10 | (0o100644 << 16), b"a unix file\n"),
                       entry("sized", 0, 0x10, b"not empty\n")):
        z.writestr(info, data)
PY

# Members whose names are equal but for case, as a case-sensitive disk holds them: Latin and
# Cyrillic twins, a numbered name that is already taken, and files of two folders equal but for
# case. The source folder stays for tests that build other archives from it. The ZIP is
# written in this order with the UTF-8 flag; the 7z gets one file per call, which keeps the
# order too.
twins_src="$out/case_twins"
mkdir -p "$twins_src/docs" "$twins_src/DOCS"
printf 'first readme' >"$twins_src/Readme.txt"
printf 'second readme' >"$twins_src/README.TXT"
printf 'taken' >"$twins_src/readme (2).txt"
printf 'upper cyrillic' >"$twins_src/ПРИВЕТ.txt"
printf 'lower cyrillic' >"$twins_src/привет.txt"
printf 'lower folder' >"$twins_src/docs/a.txt"
printf 'upper folder' >"$twins_src/DOCS/A.TXT"
twins_order=("Readme.txt" "README.TXT" "readme (2).txt" "ПРИВЕТ.txt" "привет.txt" "docs/a.txt" "DOCS/A.TXT")
(cd "$twins_src" && python3 - "$out/case_twins.zip" "${twins_order[@]}" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name in sys.argv[2:]:
        z.write(name, name)
PY
)
(cd "$twins_src" && for name in "${twins_order[@]}"; do LC_ALL=C.UTF-8 7z a -bd -bso0 -bsp0 "$out/case_twins.7z" "$name"; done)

# Members whose names differ, yet Windows takes them for one: names ending in a dot or a space
# beside the plain one, and a folder "dir." beside "dir". Written in this order; the 7z gets
# one file per call, which keeps the order too.
wtwins_src="$out/windows_twins"
rm -rf "$wtwins_src" "$out/windows_twins.zip" "$out/windows_twins.7z"
mkdir -p "$wtwins_src/dir." "$wtwins_src/dir"
printf 'plain' >"$wtwins_src/dup.txt"
printf 'dot' >"$wtwins_src/dup.txt."
printf 'space' >"$wtwins_src/dup.txt "
printf 'in dir.' >"$wtwins_src/dir./inner.txt"
printf 'in dir' >"$wtwins_src/dir/inner.txt"
wtwins_order=("dup.txt" "dup.txt." "dup.txt " "dir./inner.txt" "dir/inner.txt")
(cd "$wtwins_src" && python3 - "$out/windows_twins.zip" "${wtwins_order[@]}" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name in sys.argv[2:]:
        z.write(name, name)
PY
)
(cd "$wtwins_src" && for name in "${wtwins_order[@]}"; do LC_ALL=C.UTF-8 7z a -bd -bso0 -bsp0 "$out/windows_twins.7z" "$name"; done)

# Two members of one name, and two whose names are nothing but spaces.
rm -f "$out/same_names.zip"
python3 - "$out/same_names.zip" <<'PY' 2>/dev/null
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name, data in (("same.txt", "first"), ("same.txt", "second"), (" ", "blank one"), (" ", "blank two")):
        z.writestr(name, data)
PY

# The same two of one name in one solid 7z folder: written under two names, one renamed.
same7="$out/same_names_src"
rm -rf "$same7" "$out/same_names.7z"
mkdir -p "$same7"
printf 'first' >"$same7/same.txt"
printf 'second' >"$same7/same2.txt"
(cd "$same7" && 7z a -bd -bso0 -bsp0 "$out/same_names.7z" same.txt same2.txt &&
  7z rn -bd -bso0 -bsp0 "$out/same_names.7z" same2.txt same.txt)
rm -rf "$same7"

# Members without a name: a 7z made from standard input, and a ZIP whose entries have empty
# names beside a top-level folder of the archive's own name, so their names are numbered.
rm -f "$out/nameless.7z" "$out/nameless_clash.zip"
printf 'from standard input\n' | 7z a -si -bd -bso0 -bsp0 "$out/nameless.7z"
python3 - "$out/nameless_clash.zip" <<'PY' 2>/dev/null
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr(zipfile.ZipInfo("Nameless_Clash/inner.txt"), b"inside\n")
    z.writestr(zipfile.ZipInfo(""), b"first\n")
    z.writestr(zipfile.ZipInfo(""), b"second\n")
PY

# Archives in numbered pieces: a 7z and a ZIP cut into pieces by their writer's volume
# option (x.7z.001, x.zip.001 ...), the pieces of Info-ZIP's own split (x.z01 ... x.zip), and
# a 7z and a ZIP small enough that their one piece is the whole archive.
pieces="$out/pieces"
rm -rf "$pieces"
mkdir -p "$pieces"
(cd "$pieces" && cp ../big.bin big.bin &&
  7z a -bd -bso0 -bsp0 -mx0 -v64k split7.7z big.bin &&
  7z a -bd -bso0 -bsp0 -tzip -mx0 -v64k splitz.zip big.bin &&
  zip -q -s 64k infozip.zip big.bin &&
  printf 'one piece\n' > small.txt &&
  7z a -bd -bso0 -bsp0 -v1m whole7.7z small.txt &&
  7z a -bd -bso0 -bsp0 -tzip -v1m wholez.zip small.txt &&
  rm big.bin small.txt)
