#!/usr/bin/env bash
# Opening 7z archives as whole processes: bench/archive_list.exe --list under Wine lists an
# archive as the program does when it opens one (a refusal ends it with exit code 1, which is
# what the damaged cases should give). Nothing is asserted; the tables give median wall
# seconds of N runs.
#
# First table: files whose start header is zeroed, with bytes behind it that only look like a
# file list (the shape of a header claiming a million files, `01 05 E0 00 00 10` repeated, at
# 64 KiB and 4 MiB; 1 MiB of random bytes), each beside a sound 7z of the same size. The
# search for the file list should cost a few times the sound open, not grow with the square
# of the tail.
# Second table: archives with one folder per file, as this program's own writer, edits and
# conversions make them, at 50k, 100k and 200k files, beside `7z l`. The time should grow in
# step with the count.
# Usage: bench/sevenzip_open.sh [runs=5] [file counts="50000 100000 200000"]
# QVL_BENCH_EXE names another archive_list.exe, or an older build's app_extract.exe (which
# listed then), to compare; a run longer than
# QVL_BENCH_LIMIT seconds (default 300) is stopped and shown as ">limit".
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/common.sh"
runs=${1:-5}
counts=${2:-50000 100000 200000}
trap qvl_stop_all EXIT

exe=${QVL_BENCH_EXE:-$QVL_BUILD/bench/archive_list.exe}
limit=${QVL_BENCH_LIMIT:-300}
[ -n "${QVL_BENCH_EXE:-}" ] || cmake --build "$QVL_BUILD" --parallel 4 --target archive_list >/dev/null
qvl_wine_start >/dev/null 2>&1

work="$QVL_BUILD/bench-7z-open"
mkdir -p "$work"

python3 - "$work" $counts <<'PY'
import os, random, struct, subprocess, sys, zlib
work, counts = sys.argv[1], [int(c) for c in sys.argv[2:]]
start = b"7z\xbc\xaf\x27\x1c\x00\x04"
def put(name, data):
    path = os.path.join(work, name)
    if not os.path.exists(path):
        open(path, "wb").write(data)
def crafted(size, unit):
    body = unit * ((size - 32) // len(unit) + 1)
    return (start + bytes(24) + body)[:size]
put("crafted_64k.7z", crafted(64 << 10, b"\x01\x05\xe0\x00\x00\x10"))
put("crafted_4m.7z", crafted(4 << 20, b"\x01\x05\xe0\x00\x00\x10"))
put("random_1m.7z", start + bytes(24) + random.Random(1).randbytes((1 << 20) - 32))
# Sound archives of about the same sizes: one stored file of random bytes.
for name, size in (("sound_64k.7z", 64 << 10), ("sound_1m.7z", 1 << 20), ("sound_4m.7z", 4 << 20)):
    path = os.path.join(work, name)
    if os.path.exists(path):
        continue
    src = os.path.join(work, "payload.bin")
    open(src, "wb").write(random.Random(size).randbytes(size - 150))
    subprocess.run(["7z", "a", "-bd", "-bso0", "-bsp0", "-mx=0", path, src], check=True)
    os.remove(src)

# One folder per file, Copy coder, as the program's writer lays them out.
def num(v):
    for extra in range(8):
        if v < (1 << (7 * (extra + 1))):
            first = (0xFF00 >> extra) & 0xFF | (v >> (8 * extra))
            return bytes([first & 0xFF]) + v.to_bytes(8, "little")[:extra]
    return b"\xff" + v.to_bytes(8, "little")
def digests(crcs):
    return b"\x0a\x01" + b"".join(struct.pack("<I", c) for c in crcs)
for n in counts:
    name = f"folders_{n}.7z"
    if os.path.exists(os.path.join(work, name)):
        continue
    datas = [f"file {i}\n".encode() for i in range(n)]
    crcs = [zlib.crc32(d) for d in datas]
    h = bytearray(b"\x01\x04\x06" + num(0) + num(n) + b"\x09")
    h += b"".join(num(len(d)) for d in datas) + digests(crcs) + b"\x00"
    h += b"\x07\x0b" + num(n) + b"\x00" + b"\x01\x00" * n + b"\x0c"
    h += b"".join(num(len(d)) for d in datas) + digests(crcs) + b"\x00"
    h += b"\x08\x0d" + num(1) * n + b"\x00\x00"
    names = b"".join(f"dir{i // 1000}/f{i}.txt".encode("utf-16-le") + b"\x00\x00" for i in range(n))
    h += b"\x05" + num(n) + b"\x11" + num(len(names) + 1) + b"\x00" + names + b"\x00\x00"
    data = b"".join(datas)
    tail = struct.pack("<QQI", len(data), len(h), zlib.crc32(h))
    put(name, start + struct.pack("<I", zlib.crc32(tail)) + tail + data + bytes(h))
PY

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Median wall seconds of a command run $runs times; its exit code does not matter. A run
# stopped at the limit gives ">limit" and ends the series.
seconds() {
  local r times="" rc
  for r in $(seq "$runs"); do
    rc=0
    /usr/bin/time -f "%e" -o "$work/time.txt" timeout -k 5 "$limit" "$@" </dev/null >"$work/run.log" 2>&1 || rc=$?
    if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
      echo ">$limit"
      return
    fi
    times+="$(tail -1 "$work/time.txt")"$'\n'
  done
  printf '%s' "$times" | median
}
outcome() {
  local rc=0
  timeout -k 5 "$limit" wine "$exe" --list "$1" </dev/null >/dev/null 2>&1 || rc=$?
  case $rc in 0) echo listed ;; 124 | 137) echo stopped ;; *) echo refused ;; esac
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
echo
echo "zeroed start header, header-like tail: median wall seconds of opening"
printf '%-16s %8s %10s %8s  %-16s %10s %8s\n' case size seconds result "sound beside" seconds ratio
row() {
  local file=$1 sound=$2
  local a b result mark=""
  a=$(seconds wine "$exe" --list "$work/$file")
  b=$(seconds wine "$exe" --list "$work/$sound")
  if [ "${a#>}" != "$a" ]; then result=stopped; mark=">"; else result=$(outcome "$work/$file"); fi
  printf '%-16s %7sK %10s %8s  %-16s %10s %8s\n' "$file" "$(( $(stat -c %s "$work/$file") / 1024 ))" "$a" \
    "$result" "$sound" "$b" "$mark$(awk -v a="${a#>}" -v b="$b" 'BEGIN { printf "%.2f", a / b }')"
}
row crafted_64k.7z sound_64k.7z
row random_1m.7z sound_1m.7z
row crafted_4m.7z sound_4m.7z

echo
echo "one folder per file: median wall seconds of listing"
printf '%-10s %10s %10s %12s %12s\n' files ours "7z l" "ours/1k files" "7z/1k files"
for n in $counts; do
  a=$(seconds wine "$exe" --list "$work/folders_$n.7z")
  b=$(seconds 7z l "$work/folders_$n.7z")
  printf '%-10s %10s %10s %12s %12s\n' "$n" "$a" "$b" "$(awk -v a="${a#>}" -v n="$n" 'BEGIN { printf "%.4f", a * 1000 / n }')" \
    "$(awk -v a="$b" -v n="$n" 'BEGIN { printf "%.4f", a * 1000 / n }')"
done
