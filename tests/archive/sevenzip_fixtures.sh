#!/usr/bin/env bash
# Makes the LZMA and 7z fixtures with the real tools (xz, 7z) into <fixtures>/sevenzip.
# Usage: sevenzip_fixtures.sh <fixtures folder>
set -euo pipefail
root=${1:?fixtures folder}
out="$root/sevenzip"
rm -rf "$out"
mkdir -p "$out"
cd "$out"

# Deterministic pseudo-random bytes (incompressible) and mixed text/binary.
python3 - <<'PY'
import random
r = random.Random(20261210)
open("random3m.bin", "wb").write(r.randbytes(3 * 1024 * 1024 + 777))
words = [b"alpha", b"beta", b"gamma", b"delta", b"\xe6\x96\x87\xe6\x9c\xac", b"rez", b"lithtech", b"\n", b"  "]
parts = []
for i in range(60000):
    parts.append(r.choice(words))
    if i % 97 == 0:
        parts.append(bytes(r.getrandbits(8) for _ in range(r.randint(1, 40))))
open("mixed.bin", "wb").write(b" ".join(parts))
open("small.txt", "wb").write(b"hello 7z world\n" * 3)
# Repeats of every short period (1 to 40 bytes) and of a few long ones, each from a few bytes
# to well past the longest match, between random bytes; the file ends inside a repeat, so
# matches of every distance are copied up to the very end of the output. A repeat one byte
# longer than one or two longest matches ends in a one-byte repeat right after a match.
runs = bytearray()
for period in list(range(1, 41)) + [63, 64, 65, 255, 4096]:
    for length in (3, 17, 274, 300, 547, 1000):
        runs += r.randbytes(r.randint(1, 9))
        unit = r.randbytes(period)
        runs += (unit * (length // period + 2))[: length + period]
runs += b"\x00" * 5000
open("runs.bin", "wb").write(runs)
PY

# LZMA-alone (unknown size, end marker) and the same stream with its size stated.
xz --format=lzma -c mixed.bin > mixed_eos.lzma
python3 - <<'PY'
import os, struct
d = bytearray(open("mixed_eos.lzma", "rb").read())
d[5:13] = struct.pack("<Q", os.path.getsize("mixed.bin"))
open("mixed_known.lzma", "wb").write(d)
PY
# Raw LZMA2 streams: compressible, and incompressible (stored chunks, several of them).
xz --format=raw --lzma2=preset=6 -c mixed.bin > mixed.lzma2
xz --format=raw --lzma2=preset=6 -c runs.bin > runs.lzma2
xz --format=lzma -c runs.bin > runs.lzma
xz --format=raw --lzma2=preset=1 -c random3m.bin > random3m.lzma2

# 7z archives.
mkdir -p tree/sub/deeper tree/emptydir "tree/中文目录"
printf 'first file\n' > tree/a.txt
cp mixed.bin tree/sub/mixed.bin
printf 'nested\n' > tree/sub/deeper/n.txt
: > tree/empty.txt
printf '汉字内容\n' > "tree/中文目录/文件.txt"
seven() { 7z a -bd -bso0 -bsp0 "$@" >/dev/null; }
(cd tree && seven -mhc=off -m0=Copy ../copy_plain.7z .)
(cd tree && seven -m0=LZMA ../lzma_enc.7z .)
(cd tree && seven -mhc=off -m0=LZMA ../lzma_plain.7z .)
(cd tree && seven -m0=LZMA2 ../lzma2.7z .)
(cd tree && seven -mhc=off -m0=Deflate ../deflate.7z .)
(cd tree && seven -m0=LZMA2 -pSecret1 ../aes_data.7z .)
(cd tree && seven -m0=LZMA2 -pSecret1 -mhe=on ../aes_header.7z .)
(cd tree && seven -m0=Copy -pSecret1 -mhc=off ../aes_copy.7z .)
seven -m0=LZMA2 -mx=1 big_lzma2.7z random3m.bin mixed.bin
seven -ms=on -m0=LZMA solid3.7z small.txt mixed.bin tree/a.txt
# Small dictionaries, so reading through a window moves it many times; a stream whose
# matches reach 300 KiB back (its dictionary is shrunk in the test); one large file alone.
seven -ms=on -m0=LZMA:d=64k window_lzma.7z small.txt random3m.bin mixed.bin tree/a.txt
seven -ms=on -m0=LZMA2:d=64k window_lzma2.7z small.txt random3m.bin mixed.bin tree/a.txt
python3 -c 'import random; b = random.Random(5).randbytes(300 * 1024); open("far.bin", "wb").write(b * 3)'
seven -m0=LZMA:d=1m far_reach.7z far.bin
seven -m0=LZMA2 -mx=1 alone_lzma2.7z random3m.bin
# Copy steps around the decoding coder (the header's chain too): Copy, Copy, LZMA or LZMA2.
seven -ms=on -m0=Copy -m1=Copy -m2=LZMA:d=64k chain_lzma.7z small.txt random3m.bin mixed.bin tree/a.txt
seven -ms=on -m0=Copy -m1=LZMA2:d=64k chain_lzma2.7z small.txt random3m.bin mixed.bin
# The Deflate coder behind a Copy step, solid: read through a window as LZMA is.
seven -ms=on -m0=Copy -m1=Deflate chain_deflate.7z small.txt random3m.bin mixed.bin tree/a.txt
# A file list that decodes to 64 MiB, zeros after its first bytes, from a few KiB.
python3 - <<'PY'
import lzma, struct, zlib
def num(n):
    return bytes([n]) if n < 0x80 else b"\xff" + struct.pack("<Q", n)
size = 64 << 20
c = lzma.LZMACompressor(format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA1, "dict_size": 1 << 20}])
start = b"\x01\x00"  # an archive without files, then zeros
packed = c.compress(start) + c.compress(bytes(size - len(start))) + c.flush()
crc = zlib.crc32(start + bytes(size - len(start)))
encoded = (b"\x17" + b"\x06" + num(0) + num(1) + b"\x09" + num(len(packed)) + b"\x00"
           + b"\x07\x0b\x01\x00" + bytes([0x01, 0x23, 0x03, 0x01, 0x01, 0x05, 0x5D, 0x00, 0x00, 0x10, 0x00])
           + b"\x0c" + num(size) + b"\x0a\x01" + struct.pack("<I", crc) + b"\x00\x00")
tail = struct.pack("<QQI", len(packed), len(encoded), zlib.crc32(encoded))
open("zero_header.7z", "wb").write(b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(tail)) + tail
                                   + packed + encoded)
PY
# 7z's own extraction of the solid archive, to compare member reads against.
7z x -bd -bso0 -bsp0 -y -osolid3_out solid3.7z >/dev/null
seven -mhc=off -m0=Copy -ms=on small_plain.7z small.txt tree/a.txt tree/sub/deeper tree/emptydir tree/empty.txt
# Refused methods, filter and multi-volume.
seven -m0=BZip2 bzip2.7z small.txt
seven -m0=Deflate64 deflate64.7z small.txt
seven -m0=PPMd ppmd.7z small.txt
seven -mf=BCJ -m0=LZMA bcj.7z small.txt
seven -v2m -m0=Copy multivol.7z random3m.bin
cp multivol.7z.001 volume.7z  # the first volume renamed as a whole archive
# Filters, each refused by its own name; BCJ2 takes four coders; BCJ under a password.
seven -mf=Delta:4 delta.7z small.txt
seven -mf=ARM64 arm64.7z small.txt
seven -mf=RISCV riscv.7z small.txt
seven -mf=ARMT armt.7z small.txt
seven -mf=BCJ2 bcj2.7z small.txt
seven -mf=BCJ -pSecret1 bcj_aes.7z small.txt
# A filter's folder beside a folder of files this reader decodes (added by an update).
seven -mf=Delta:4 delta_beside.7z mixed.bin
(cd tree && seven -m0=LZMA2 ../delta_beside.7z a.txt ../small.txt)
# Archives as other writers make them: 7z's own from an empty folder (a next header of size
# 0), and a file list in an encoded header whose coder names Copy with an id of length 0.
mkdir -p nothing
(cd nothing && seven ../empty.7z .)
python3 - <<'PY'
import struct, zlib
def num(n):
    assert n < 0x4000
    return bytes([n]) if n < 0x80 else bytes([0x80 | (n >> 8), n & 0xFF])
data = b"written by another tool\n"
name = "other.txt".encode("utf-16-le") + b"\0\0"
header = (b"\x01\x04"
          + b"\x06" + num(0) + num(1) + b"\x09" + num(len(data)) + b"\x00"
          + b"\x07\x0b" + num(1) + b"\x00" + num(1) + b"\x01\x00" + b"\x0c" + num(len(data)) + b"\x00"
          + b"\x08\x0a\x01" + struct.pack("<I", zlib.crc32(data)) + b"\x00"
          + b"\x00"
          + b"\x05" + num(1) + b"\x11" + num(len(name) + 1) + b"\x00" + name + b"\x00"
          + b"\x00")
encoded = (b"\x17"
           + b"\x06" + num(len(data)) + num(1) + b"\x09" + num(len(header)) + b"\x00"
           + b"\x07\x0b" + num(1) + b"\x00" + num(1) + b"\x00" + b"\x0c" + num(len(header))
           + b"\x0a\x01" + struct.pack("<I", zlib.crc32(header)) + b"\x00"
           + b"\x00")
tail = struct.pack("<QQI", len(data) + len(header), len(encoded), zlib.crc32(encoded))
start = b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(tail)) + tail
open("empty_id_copy.7z", "wb").write(start + data + header + encoded)
# A file list encrypted under Zstandard (a coder we lack): AES feeding Zstandard through a
# bind pair. The 16 bytes it would decrypt are never reached.
packed = bytes(range(16))
encoded = (b"\x17"
           + b"\x06" + num(0) + num(1) + b"\x09" + num(len(packed)) + b"\x00"
           + b"\x07\x0b" + num(1) + b"\x00"
           + num(2) + b"\x04\x04\xf7\x11\x01" + b"\x24\x06\xf1\x07\x01" + num(1) + b"\x13"
           + num(0) + num(1)
           + b"\x0c" + num(40) + num(48) + b"\x00"
           + b"\x00")
tail = struct.pack("<QQI", len(packed), len(encoded), zlib.crc32(encoded))
start = b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(tail)) + tail
open("zstd_aes_header.7z", "wb").write(start + packed + encoded)
PY

# Every branch filter at once, BCJ2 among them, over LZMA: the refusal names all ten.
seven -m0=Delta:4 -m1=BCJ -m2=PPC -m3=IA64 -m4=ARM -m5=ARMT -m6=SPARC -m7=ARM64 -m8=RISCV -m9=BCJ2 -m10=LZMA \
  ten_filters.7z small.txt
# Damaged copies of sound archives. A start header all zeros, as a writer that died before
# filling it in leaves it: behind a compressed file list, behind a plain one, and the 32-byte
# empty archive. A renamed file whose next-header CRC field is then set to 0. File lists that
# stop short: streams without the files they belong to, folders without their pack streams.
seven -mhc=off -m0=Copy pair_plain.7z small.txt tree/a.txt
python3 - <<'PY'
import struct, zlib
def zero_start(src, dst):
    d = bytearray(open(src, "rb").read())
    d[8:32] = bytes(24)
    open(dst, "wb").write(d)
zero_start("lzma2.7z", "zeroed_start.7z")
zero_start("pair_plain.7z", "zeroed_start_plain.7z")
zero_start("empty.7z", "zeroed_empty.7z")

def with_header(src, dst, change, header_crc=None):
    d = bytearray(open(src, "rb").read())
    offset, size = struct.unpack_from("<QQ", d, 12)
    start = 32 + offset
    header = change(bytes(d[start:start + size]))
    d[start:] = header
    crc = zlib.crc32(header) if header_crc is None else header_crc
    struct.pack_into("<QQI", d, 12, offset, len(header), crc)
    struct.pack_into("<I", d, 8, zlib.crc32(bytes(d[12:32])))
    open(dst, "wb").write(d)
def rename(h):
    at = h.index("small.txt".encode("utf-16-le"))
    return h[:at] + "Small.txt".encode("utf-16-le") + h[at + 18:]
with_header("pair_plain.7z", "crc0_renamed.7z", rename, header_crc=0)
def streams_only(h):
    # Header, MainStreamsInfo as it stands, then End where the files should follow.
    return h[:h.index(b"\x05\x02")] + b"\x00"
with_header("pair_plain.7z", "streams_no_files.7z", streams_only)
def no_pack_info(h):
    assert h[2] == 6  # Header, MainStreamsInfo, PackInfo .. End, UnpackInfo
    return h[:2] + h[h.index(b"\x00\x07\x0b") + 1:]
with_header("pair_plain.7z", "unpack_only.7z", no_pack_info)
# Streams information that describes nothing (no pack streams, no folders, an empty list of
# substreams) and no files: not the empty archive 7z writes, which has no header at all.
header = b"\x01\x04\x08\x00\x00\x00\x00"
tail = struct.pack("<QQI", 0, len(header), zlib.crc32(header))
open("empty_substreams.7z", "wb").write(b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(tail)) + tail + header)
PY

# ZIP archives for member reading and whole-archive extraction.
mkdir -p member/src/sub member/case
(cd member/src && printf 'one\n' > a.txt && printf 'two\n' > sub/b.txt && printf 'three\n' > c.txt &&
  zip -q -r ../three.zip a.txt sub c.txt)
(cd member/case && printf 'upper\n' > Name.txt && printf 'lower\n' > name.txt && zip -q ../case.zip Name.txt name.txt)
python3 - <<'PY'
import zipfile
def make(name, entries):
    with zipfile.ZipFile("member/" + name, "w") as z:
        for n, d in entries:
            z.writestr(n, d)
make("parent.zip", [("good.txt", b"good\n"), ("../evil.txt", b"evil\n"), ("after.txt", b"after\n")])
make("absolute.zip", [("/abs.txt", b"x")])
make("backslash.zip", [("\\abs.txt", b"x")])
make("drive.zip", [("C:/drive.txt", b"x")])
make("inner_parent.zip", [("a/../../x.txt", b"x")])
# Odd names for the extraction's sanitising (the table is in member_extract_test.cpp): each
# file holds its own name in angle brackets; names ending in "/" are folders.
odd = ["good.txt", "a:b.txt", "CON", "sub/nul.txt", "Com1 .x", "/abs.txt", "C:/drive.txt", "../evil.txt",
       "x/../../y", "...", "d/. ./f.txt", "aux/", "../up/", "keep/", "prn.d/in.txt"]
make("odd_names.zip", [(n, b"" if n.endswith("/") else ("<" + n + ">").encode()) for n in odd])
PY

# One LZMA2 member of 4.10 GiB zeros in a file of under 1 MiB: a raw LZMA2 stream of 2 MiB
# of zeros whose first chunk resets the dictionary, repeated, under a 7z header written here.
python3 - <<'PY'
import lzma, struct, zlib
piece = 2 << 20
chunk = lzma.compress(bytes(piece), format=lzma.FORMAT_RAW,
                      filters=[{"id": lzma.FILTER_LZMA2, "dict_size": 1 << 20}])[:-1]
assert chunk[0] >= 0xE0  # starts afresh: each copy decodes on its own
copies = 2100
size = piece * copies
crc = 0
zeros = bytes(piece)
for _ in range(copies):
    crc = zlib.crc32(zeros, crc)
packed = chunk * copies + b"\x00"
def number(v):
    return bytes([v]) if v < 0x80 else b"\xff" + struct.pack("<Q", v)
name = "big.bin".encode("utf-16-le") + b"\0\0"
h = b"\x01\x04\x06" + number(0) + number(1) + b"\x09" + number(len(packed)) + b"\x00"
h += b"\x07\x0b\x01\x00" + b"\x01\x21\x21\x01\x10" + b"\x0c" + number(size) + b"\x00"
h += b"\x08\x0a\x01" + struct.pack("<I", crc) + b"\x00\x00"
h += b"\x05" + number(1) + b"\x11" + number(len(name) + 1) + b"\x00" + name + b"\x00\x00"
start = struct.pack("<QQI", len(packed), len(h), zlib.crc32(h))
with open("big_member.7z", "wb") as f:
    f.write(b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(start)) + start + packed + h)
PY

# A solid LZMA2 folder that starts afresh part way, as encoders that work in blocks write it:
# raw LZMA2 streams of different bytes (text, and random bytes in stored chunks) one after
# another, one of them too short to be decoded on its own, cut into files that cross from one
# part into the next, under a 7z header written here.
python3 - <<'PY'
import lzma, random, struct, zlib
r = random.Random(20261213)
words = [bytes(r.choices(b"abcdefghijklmnopqrstuvwxyz", k=r.randint(2, 9))) for _ in range(3000)]
def text(n, seed):
    g = random.Random(seed)
    out = bytearray()
    while len(out) < n:
        out += b" ".join(g.choices(words, k=g.randint(3, 12))) + b"\n"
    return bytes(out[:n])
mib = 1 << 20
blocks = [text(mib * 13 // 10, 1), r.randbytes(mib * 3 // 10), text(mib + 5, 2), text(mib * 22 // 10, 3),
          r.randbytes(200000) + text(mib * 16 // 10 - 200000, 4)]
packed = b""
for b in blocks:
    part = lzma.compress(b, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA2, "dict_size": mib}])[:-1]
    packed += part
packed += b"\x00"
data = b"".join(blocks)
sizes = [1000000, 900000, 1, 1200000]
sizes.append(len(data) - sum(sizes))
def number(v):
    return bytes([v]) if v < 0x80 else b"\xff" + struct.pack("<Q", v)
names = b"".join(("part%d.bin" % i).encode("utf-16-le") + b"\0\0" for i in range(len(sizes)))
crcs, at = b"", 0
for n in sizes:
    crcs += struct.pack("<I", zlib.crc32(data[at:at + n]))
    at += n
h = b"\x01\x04\x06" + number(0) + number(1) + b"\x09" + number(len(packed)) + b"\x00"
h += b"\x07\x0b\x01\x00" + b"\x01\x21\x21\x01\x10" + b"\x0c" + number(len(data)) + b"\x00"
h += b"\x08\x0d" + number(len(sizes)) + b"\x09" + b"".join(number(n) for n in sizes[:-1])
h += b"\x0a\x01" + crcs + b"\x00\x00"
h += b"\x05" + number(len(sizes)) + b"\x11" + number(len(names) + 1) + b"\x00" + names + b"\x00\x00"
start = struct.pack("<QQI", len(packed), len(h), zlib.crc32(h))
with open("lzma2_parts.7z", "wb") as f:
    f.write(b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(start)) + start + packed + h)
open("lzma2_parts.bin", "wb").write(data)
PY
