#!/usr/bin/env bash
# Fixtures of the app tests: REZ archives (python) and ZIP/7z archives made by the peer tools.
# usage: make_fixtures.sh OUTPUT_FOLDER
set -euo pipefail
mkdir -p "$1"
out=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# The slow makers run side by side, each a job of its own writing files no other job touches;
# the script waits for all of them and fails if one did.
makers=()
trap 'kill "${makers[@]}" 2>/dev/null || true; wait; rm -rf "$work"' EXIT
python3 "$here/make_fixtures.py" "$out" &
makers+=($!)
mkdir -p "$work/src/a/b" "$work/src/dir" "$work/src/Data" "$work/src/DATA"
printf 'c text' >"$work/src/a/b/c.txt"
printf 'x' >"$work/src/Data/x"
printf 'yy' >"$work/src/DATA/y"
rm -f "$out/members.zip" "$out/members.7z" "$out/locked.7z" "$out/locked.zip"
(cd "$work/src" && zip -q -r "$out/members.zip" a dir Data DATA -z <<<"zip comment")
(cd "$work/src" && 7z a -bd -y "$out/members.7z" a dir Data DATA >/dev/null)
# A comment in UTF-8 mixing Chinese and ASCII, as Info-ZIP writes it on Linux.
rm -f "$out/utf8_comment.zip"
(cd "$work/src" && zip -q -r "$out/utf8_comment.zip" a Data &&
  printf '\xe5\xbd\x92\xe6\xa1\xa3\xe6\xb3\xa8\xe9\x87\x8a archive comment line' | zip -qz "$out/utf8_comment.zip")
(cd "$work/src" && 7z a -bd -y -ppw -mhe=on "$out/locked.7z" a >/dev/null)
(cd "$work/src" && zip -q -P pw "$out/locked.zip" a/b/c.txt Data/x)

# A 7z whose file list is readable but whose data is encrypted, and damaged 7z archives
# that hold no encryption at all: random bytes behind the signature, a cut-off archive, a
# flipped byte in the header and one in the compressed header.
rm -rf "$out/damaged7z" "$out/data_locked.7z"
mkdir -p "$out/damaged7z"
(cd "$work/src" && 7z a -bd -y -ppw "$out/data_locked.7z" a Data >/dev/null)
(cd "$work/src" && 7z a -bd -y -mhc=off "$work/plain_header.7z" a dir Data >/dev/null)
python3 - "$out" "$work" <<'PY'
import random, struct, sys
out, work = sys.argv[1], sys.argv[2]
def save(name, data):
    open(out + "/damaged7z/" + name, "wb").write(bytes(data))
members = open(out + "/members.7z", "rb").read()
plain = open(work + "/plain_header.7z", "rb").read()
save("random.7z", b"7z\xbc\xaf\x27\x1c" + random.Random(8).randbytes(400))
save("truncated.7z", members[:-9])
bad = bytearray(plain)
bad[-4] ^= 0x20
save("flipped_header.7z", bad)
# The compressed header's packed bytes lie just before the header that describes them.
next_offset = struct.unpack_from("<Q", members, 12)[0]
bad = bytearray(members)
bad[32 + next_offset - 6] ^= 0x55
save("flipped_packed_header.7z", bad)
PY

(
# Pictures in one solid LZMA folder, as game texture packs come.
rm -f "$out/pics.7z"
mkdir -p "$work/pics"
for i in 1 2 3 4; do convert -size 24x16 "xc:rgb($((i * 60)),40,90)" "$work/pics/p$i.tga"; done
(cd "$work/pics" && 7z a -bd -y -ms=on -m0=LZMA "$out/pics.7z" . >/dev/null)
) &
makers+=($!)

(
# One large member in a ZIP (Deflate) and in a 7z (LZMA2), for stops and pauses that must land
# inside a member: large when decoded, small on disk.
rm -f "$out/big_member.zip" "$out/big_member.7z"
mkdir -p "$work/big"
head -c $((96 << 20)) /dev/zero >"$work/big/big.bin"
(cd "$work/big" && zip -q "$out/big_member.zip" big.bin)
(cd "$work/big" && 7z a -bd -y -m0=LZMA2 "$out/big_member.7z" big.bin >/dev/null)
rm -rf "$work/big"
) &
makers+=($!)

(
# A member large enough to be read in pieces, stored as it is, with one line to damage.
rm -f "$out/large_stored.zip" "$out/large_copy.7z"
mkdir -p "$work/large"
python3 - "$work/large/large.txt" <<'PY'
import sys
lines = ["line %07d of the large member\n" % n for n in range(80000)]
lines[40000] = "the one line to damage\n"
open(sys.argv[1], "w").write("".join(lines))
PY
(cd "$work/large" && zip -q -0 "$out/large_stored.zip" large.txt)
(cd "$work/large" && 7z a -bd -y -m0=Copy "$out/large_copy.7z" large.txt >/dev/null)
rm -rf "$work/large"
) &
makers+=($!)

(
# A picture far larger than the preview shows (8192 x 8192, 32-bit), in a REZ beside a small
# text, a second picture and a 6 MB text (more than the preview shows of it): the imaging
# component takes a while to decode the picture. Drawn once, as drawing it is slow too.
huge="$out/huge/engine.rez"
if [ ! -f "$huge" ]; then
  mkdir -p "$out/huge"
  convert -size 8192x8192 gradient:red-blue -depth 8 "PNG32:$work/huge.png"
  convert -size 24x16 xc:green "PNG32:$work/small.png"
  python3 - "$here" "$work" "$huge.part" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import make_fixtures
work = sys.argv[2]
lines = b"".join(b"line %07d of a long text\r\n" % i for i in range(230000))
tree = {"HUGE.PNG": open(work + "/huge.png", "rb").read(), "NOTE.TXT": b"note text",
        "SMALL.PNG": open(work + "/small.png", "rb").read(), "BIG.TXT": lines}
open(sys.argv[3], "wb").write(make_fixtures.Writer().finish(tree))
PY
  mv "$huge.part" "$huge"
fi
) &
makers+=($!)

(
# An entry that is an LZMA frame of 128 MiB of zeros (some 19 KB), beside a small text.
frames="$out/frame/frames.zip"
if [ ! -f "$frames" ]; then
  mkdir -p "$out/frame"
  python3 - "$frames.part" <<'PY'
import lzma, struct, sys, zipfile
c = lzma.LZMACompressor(format=lzma.FORMAT_ALONE)
zeros = bytes(1 << 20)
frame = bytearray(b"".join(c.compress(zeros) for _ in range(128)) + c.flush())
frame[5:13] = struct.pack("<Q", 128 << 20)
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    z.writestr("FRAME.bin", bytes(frame))
    z.writestr("NOTE.txt", b"note text")
PY
  mv "$frames.part" "$frames"
fi
) &
makers+=($!)

(
# A picture as large as the list still makes a thumbnail of (2048 x 2048).
if [ ! -f "$out/thumbs/large.png" ]; then
  mkdir -p "$out/thumbs"
  convert -size 2048x2048 gradient:yellow-green -depth 8 "PNG32:$out/thumbs/large.part.png"
  mv "$out/thumbs/large.part.png" "$out/thumbs/large.png"
fi
) &
makers+=($!)

# A leftover drag-out folder of an ended run that holds a link to a folder outside it: the
# start-up clean-up must take the link away, never what it points to. Made from this side
# because Wine's CreateSymbolicLinkW makes nothing; Wine shows a Unix link to a folder as a
# directory reparse point. Made afresh for every run, since the clean-up consumes it.
links="$out/stale_links"
rm -rf "$links"
mkdir -p "$links/temp/qvl_dragout_4000000000/sub" "$links/kept/inner"
printf 'keep' >"$links/kept/keep.txt"
printf 'inner' >"$links/kept/inner/deep.txt"
printf 'x' >"$links/temp/qvl_dragout_4000000000/sub/x.dat"
ln -s "$links/kept" "$links/temp/qvl_dragout_4000000000/dirlink"

# The ZIP/7z jobs: a member whose name climbs out of the target folder.
rm -f "$out/climb.zip"
python3 - "$out/climb.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("ok.txt", "fine")
    z.writestr("../x", "escaped")
PY

# Rewrites that keep untouched members: ZIPs as the usual tools make them, each with gone.txt
# (deleted), ren.txt (renamed), dup.txt (added again) and members that must come through
# untouched. u8.zip: Info-ZIP on Linux stores UTF-8 names without the UTF-8 flag.
keep="$work/keep"
mkdir -p "$keep/sub/empty"
printf 'shuoming' >"$keep/说明.txt"
printf 'other' >"$keep/other.txt"
printf 'gone' >"$keep/gone.txt"
printf 'ren' >"$keep/ren.txt"
printf 'dup old' >"$keep/dup.txt"
printf 'deep %.0s' {1..200} >"$keep/sub/深.txt"
touch -d '2011-03-04 05:06:08' "$keep"/*.txt "$keep/sub/深.txt"
rm -f "$out"/keep_*.zip
(cd "$keep" && LC_ALL=C.UTF-8 zip -q -X "$out/keep_u8.zip" 说明.txt other.txt gone.txt ren.txt dup.txt sub/ sub/深.txt sub/empty/)
(cd "$keep" && 7z a -bd -y -tzip -mem=AES256 -pPW "$out/keep_aes.zip" 说明.txt other.txt gone.txt ren.txt dup.txt sub >/dev/null)
(cd "$keep" && LC_ALL=C.UTF-8 zip -q -P PW "$out/keep_zc.zip" other.txt gone.txt ren.txt dup.txt sub/ sub/深.txt sub/empty/)
# Written to a pipe: every member is followed by a data descriptor; the one read from stdin
# ("-") has a Zip64 field in its local record and 8-byte sizes in its descriptor.
(cd "$keep" && printf 'streamed text %.0s' {1..30} | zip -q - - other.txt gone.txt ren.txt dup.txt | cat >"$out/keep_stream.zip")
# Per-file comments and extra fields a new password must carry over: Info-ZIP's times (UT)
# and owner ids (ux) with comments added by zipnote; p7zip's NTFS times under WinZip AES.
rm -f "$out"/extras_*.zip
(cd "$keep" && LC_ALL=C.UTF-8 zip -q "$out/extras_iz.zip" other.txt sub/深.txt dup.txt)
printf '@ other.txt\nfirst file comment\n@ (comment above this line)\n@ sub/深.txt\n子目录注释 deep comment\n@ (comment above this line)\n@ dup.txt\n@ (comment above this line)\n@ (zip file comment below this line)\n' |
  LC_ALL=C.UTF-8 zipnote -w "$out/extras_iz.zip"
(cd "$keep" && 7z a -bd -y -tzip -mtc=on -mem=AES256 -pPW "$out/extras_7z.zip" other.txt dup.txt sub >/dev/null)
# Names a folder on disk cannot hold apart or at all: case twins, a reserved character, a
# type in capitals, folders differing in case, and an empty folder.
python3 - "$out/keep_names.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    def put(name, data, method=zipfile.ZIP_DEFLATED):
        info = zipfile.ZipInfo(name, (2015, 6, 7, 8, 9, 10))
        info.compress_type = method
        z.writestr(info, data)
    put("d/Readme.txt", "upper twin " * 20)
    put("d/readme.txt", "lower twin " * 20)
    put("q?x.txt", "reserved", zipfile.ZIP_STORED)
    put("TOP.TXT", "capital type")
    put("Data/a.txt", "data a")
    put("DATA/b.txt", "data b")
    put("gone.txt", "gone")
    put("ren.txt", "ren")
    put("dup.txt", "dup old")
    put("empty/", "")
PY

# A ZIP64 archive (its end records in the ZIP64 form) of two small members: whole and
# valid, only in a form the reader does not read.
rm -f "$out/zip64.zip"
(cd "$work/src" && zip -q -fz "$out/zip64.zip" a/b/c.txt Data/x)

(
# A solid 7z damaged half-way through its one LZMA folder: the files before the damage are
# whole, the ones after it are not.
rm -f "$out/damaged_solid.7z"
mkdir -p "$work/solid"
python3 - "$work/solid" <<'PY'
import random, sys
rng = random.Random(20)
for k in range(1, 13):
    lines = ["file %02d line %04d %s" % (k, n, rng.randbytes(12).hex()) for n in range(600)]
    open("%s/s%02d.txt" % (sys.argv[1], k), "w").write("\n".join(lines) + "\n")
PY
(cd "$work/solid" && 7z a -bd -y -ms=on -m0=LZMA "$work/solid.7z" . >/dev/null)
python3 - "$work/solid.7z" "$out/damaged_solid.7z" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
next_offset = struct.unpack_from("<Q", data, 12)[0]
# The packed stream runs from byte 32 up to the (compressed) header near the end.
at = 32 + (next_offset * 55) // 100
for i in range(8):
    data[at + i] ^= 0xA5
open(sys.argv[2], "wb").write(bytes(data))
PY
) &
makers+=($!)

# A folder from a case-sensitive disk: names that differ only in case, a numbered name that
# is already taken, and two folders of one name (in different case) holding such names.
# Made from this side because Windows (and Wine) open either name as the same file.
twins="$out/case_twins"
rm -rf "$twins"
mkdir -p "$twins/Sub" "$twins/SUB"
printf 'lower' >"$twins/a.txt"
printf 'upper' >"$twins/A.txt"
printf 'numbered' >"$twins/a (2).txt"
printf 'one' >"$twins/Sub/x.dat"
printf 'two' >"$twins/SUB/X.dat"
printf 'only' >"$twins/SUB/y.dat"

(
# A folder of 20,000 small files to pack (the pack writes its archive beside it).
rm -rf "$out/small_files"
mkdir -p "$out/small_files/many"
python3 - "$out/small_files/many" <<'PY'
import sys
for i in range(20000):
    with open("%s/f%05d.txt" % (sys.argv[1], i), "w") as f:
        f.write("small file %d" % i)
PY
) &
makers+=($!)

# Members whose names Windows cannot take as they are: a device name and a character that
# file names may not hold, at the top and below a folder.
rm -f "$out/odd_names.zip"
python3 - "$out/odd_names.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("CON", "device")
    z.writestr("a?b", "question")
    z.writestr("sub/NUL.txt", "null")
    z.writestr("plain.txt", "plain")
PY

for maker in "${makers[@]}"; do wait "$maker"; done
makers=()
