#!/usr/bin/env bash
# Hand-crafted inputs beside sound archives of about the same size, as whole processes under
# Wine (bench/app_extract.exe running the program's own open, extraction and 7z rewrite code,
# bench/archive_list.exe its listing and member reading, bench/app_preview_memory.exe the
# previews of every file as the preview pane reads and makes them). Each crafted shape
# (fuzz/seeds/crafted_shapes.py, at the sizes once measured: deep ZIP/7z paths, a deep path to
# extract, a long 7z header search, a 7z of many properties, a forged folder size, REZ
# directories of zero and shared blocks, overlapping and CRC-0 ZIP members, empty ZIP members
# sharing one record, device and NUL-led member names, REZ file records sharing their data,
# many members of one name, a comment and members of one long line and a table of many
# columns, a 7z folder and a 7z file list of LZMA -> Copy -> Copy, a 7z folder of the Deflate
# coder of 500 MiB (its 测试 read by bench/archive_list.exe --test), entries that are LZMA
# frames of 512 MiB in a ZIP, a 7z and a REZ, a PNG of 16 bits a channel, a PNG of 46,000²
# pixels of one bit beside the 8192² one of 8 bits a channel with alpha that is its measure,
# 65,535 empty ZIP members sharing one record) goes through the
# steps it once made slow or large; the sound archive of its size (incompressible files of 64 KiB, stored) goes through the same.
# The table gives median wall seconds and the largest peak resident memory of the runs, and
# how each run ended (ok, or the exit code; a crafted input is expected to be refused).
# A run is cut at the time limit (shown as >limit). Nothing is asserted. What the window takes
# to show a long line or a wide table is measured by the window tests that wait for it
# (BoundedBoxes*, PackDialog.StopClicksReachAnExtractionOfManyTwinsWhileItPlans: their
# *_ms properties and lines).
# Usage: bench/crafted_inputs.sh [runs=3] [limit seconds=120] [shape filter regex]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/common.sh"
runs=${1:-3}
limit=${2:-120}
only=${3:-.}
trap qvl_stop_all EXIT

qvl_build --target app_extract archive_list app_preview_memory >/dev/null
qvl_wine_start >/dev/null 2>&1

work="$QVL_BUILD/bench-crafted"
exe="$QVL_BUILD/bench/app_extract.exe"
lister="$QVL_BUILD/bench/archive_list.exe"
previewer="$QVL_BUILD/bench/app_preview_memory.exe"
out="$work/out"
mkdir -p "$work"
if [ ! -f "$work/ready" ] || [ "$here/../fuzz/seeds/crafted_shapes.py" -nt "$work/ready" ]; then
  echo "making the crafted inputs and sound archives of their sizes..."
  rm -rf "$work" && mkdir -p "$work/crafted" "$work/sound"
  python3 "$here/../fuzz/seeds/crafted_shapes.py" "$work/crafted" full
  # The LZMA-framed entries in a REZ too, packed by the program itself.
  rm -rf "$work/frame_src" && mkdir -p "$work/frame_src" && unzip -q "$work/crafted/frame.zip" -d "$work/frame_src"
  wine "$exe" --pack-rez "$work/frame_src" "$work/crafted/frame.rez" </dev/null >/dev/null
  rm -rf "$work/frame_src"
  for f in "$work"/crafted/*; do
    name=$(basename "$f")
    size=$(stat -c %s "$f")
    src="$work/sound/src_${name%.*}"
    mkdir -p "$src"
    python3 - "$src" "$size" <<'PY'
import os, random, sys
folder, size = sys.argv[1], int(sys.argv[2])
r = random.Random(size)
piece = 65536
count = max(1, size // piece)
for i in range(count):
    with open(os.path.join(folder, "part%05d.bin" % i), "wb") as f:
        f.write(r.randbytes(min(piece, size)))
PY
    case $name in
      *.zip) (cd "$src" && zip -0 -q -r "$work/sound/$name" .) ;;
      *.7z) (cd "$src" && 7z a -bd -bso0 -bsp0 -mx=0 "$work/sound/$name" . >/dev/null) ;;
      *.rez) wine "$exe" --pack-rez "$src" "$work/sound/$name" </dev/null >/dev/null ;;
    esac
    rm -rf "$src"
  done
  touch "$work/ready"
fi

# One run: "wall_seconds peak_KiB status" of the command, its output folder made empty first.
timed() {
  local dir=$1; shift
  rm -rf "$dir" && mkdir -p "$dir" && sync
  local rc=0
  /usr/bin/time -f "%e %M" -o "$work/time.txt" timeout -k 5 "$limit" "$@" </dev/null >"$work/run.log" 2>&1 || rc=$?
  local status=ok
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then status=">${limit}s"; elif [ "$rc" -ne 0 ]; then status="exit$rc"; fi
  echo "$(tail -1 "$work/time.txt") $status"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
largest() { sort -g | tail -1; }
size_of() { awk -v b="$(stat -c %s "$1")" 'BEGIN { if (b < 1048576) printf "%.0fK", b / 1024; else printf "%.1fM", b / 1048576 }'; }

# measure <archive> <step>: "median_s peak_MiB status" over the runs.
measure() {
  local archive=$1 step=$2 r w m s walls="" peaks="" status=""
  for r in $(seq "$runs"); do
    case $step in
      list) read -r w m s < <(timed "$out" wine "$lister" --list "$archive") ;;
      extract) read -r w m s < <(timed "$out" wine "$exe" "$archive" "$out") ;;
      read) read -r w m s < <(timed "$out" wine "$lister" --read "$archive") ;;
      delete) read -r w m s < <(timed "$out" wine "$exe" --delete-first "$archive" "$out/rewritten.7z") ;;
      preview) read -r w m s < <(timed "$out" wine "$previewer" "$archive") ;;
      test) read -r w m s < <(timed "$out" wine "$lister" --test "$archive") ;;
    esac
    walls+="$w"$'\n'
    peaks+="$m"$'\n'
    status=$s
    # A run cut at the limit is not run again: the next would be cut too.
    [ "$s" = ">${limit}s" ] && break
  done
  echo "$(printf '%s' "$walls" | median) $(( $(printf '%s' "$peaks" | largest) / 1024 )) $status"
}

echo "load before: $(uptime | sed 's/.*load/load/')"
echo "runs per step: $runs (median wall seconds; peak = largest max RSS of the runs, MiB); limit ${limit} s"
row='%-20s %7s %-8s %9s %9s %-8s %9s %9s %-8s %8s\n'
printf "$row" shape size step "crafted s" "crafted M" result "sound s" "sound M" result "c/s time"
for f in "$work"/crafted/*; do
  name=$(basename "$f")
  [[ $name =~ $only ]] || continue
  steps=(list extract)
  case $name in
    *.7z | *.zip) steps+=(read) ;;
  esac
  [ "$name" = many_props.7z ] && steps+=(delete)
  case $name in
    chain.7z | deflate.7z | frame.* | *_png.zip) steps+=(preview) ;;
  esac
  [ "$name" = deflate.7z ] && steps+=(test)
  for step in "${steps[@]}"; do
    read -r cw cm cs < <(measure "$f" "$step")
    read -r sw sm ss < <(measure "$work/sound/$name" "$step")
    ratio=$(awk -v a="$cw" -v b="$sw" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }')
    printf "$row" "$name" "$(size_of "$f")" "$step" "$cw" "$cm" "$cs" "$sw" "$sm" "$ss" "$ratio"
  done
done
echo "load after: $(uptime | sed 's/.*load/load/')"
rm -rf "$out"
