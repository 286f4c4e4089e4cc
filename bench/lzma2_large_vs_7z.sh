#!/usr/bin/env bash
# Extraction of one large LZMA2 member as users meet it: a 7z of one ~2 GiB file of mixed
# game-like data, packed by the peer at its usual fast settings (`7z a -mx=1`: LZMA2, its own
# multi-threaded packing), then extracted by whole processes into the same disk: ours is
# bench/app_extract.exe under Wine (the program's own extraction job, which streams the
# folder), the peer `7z x -mmt=1`. Each side runs N times, alternating; the table gives the
# median wall seconds, our time as a multiple of the peer's, the median processor seconds
# (user and system; steadier than wall time on a busy machine, but without wineserver's share)
# and each side's peak resident memory (largest run); the check compares each output's MD5. The archive is made once and kept in the build folder; outputs are
# removed after every run. Nothing is asserted.
# The data: 64 MiB of bench/mixed_data.py's mixture (text and the system's programs, 1 MiB of
# each in turn) repeated up to the size. The peer's dictionary at -mx=1 is far smaller than
# 64 MiB, so the repeats pack and decode as fresh data of the same kind would.
# Usage: bench/lzma2_large_vs_7z.sh [runs=3] [MiB=2048]
# QVL_APP_EXTRACT=<path of an app_extract.exe> times that build instead of this tree's (a copy
# kept from before a change, say).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/common.sh"
runs=${1:-3}
size_mib=${2:-2048}
[[ $runs =~ ^[1-9][0-9]*$ && $size_mib =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [runs] [MiB]" >&2; exit 2; }
trap qvl_stop_all EXIT

work="$QVL_BUILD/bench-lzma2-large"
data="$work/data_${size_mib}m"
archive="$data/big.7z"
out="$work/out"
mkdir -p "$work"

# Room: the archive (when not made yet), its source while packing, and two outputs at once
# at most (a run's output is removed before the next starts; one spare for safety).
free_mib() { df -Pm "$work" | awk 'NR == 2 { print $4 }'; }
need=$((2 * size_mib + 256))
[ -f "$data/ready" ] || need=$((need + 2 * size_mib))
if [ "$(free_mib)" -lt "$need" ]; then
  echo "not enough free disk under $work: $(free_mib) MiB free, $need MiB needed" >&2
  exit 1
fi

exe=${QVL_APP_EXTRACT:-$QVL_BUILD/bench/app_extract.exe}
[ -n "${QVL_APP_EXTRACT:-}" ] || qvl_build --target app_extract >/dev/null
qvl_wine_start >/dev/null 2>&1

if [ ! -f "$data/ready" ]; then
  echo "making the data (${size_mib} MiB) and packing it with 7z a -mx=1..."
  rm -rf "$data" && mkdir -p "$data/src"
  piece="$work/piece_64m.bin"
  [ -f "$piece" ] || python3 "$here/mixed_data.py" large "$piece" 64
  python3 - "$piece" "$data/src/big2g.bin" "$size_mib" <<'EOF'
import sys
piece = open(sys.argv[1], "rb").read()
left = int(sys.argv[3]) << 20
with open(sys.argv[2], "wb") as out:
    while left > 0:
        out.write(piece[:left])
        left -= min(left, len(piece))
EOF
  (cd "$data/src" && 7z a -bd -bso0 -bsp0 -mx=1 "$archive" big2g.bin >/dev/null)
  7z l -slt "$archive" | grep -m1 '^Method' >"$data/method.txt"
  md5sum <"$data/src/big2g.bin" | cut -d' ' -f1 >"$data/md5.txt"
  rm -rf "$data/src"
  touch "$data/ready"
fi

# One timed run: "wall_seconds peak_KiB cpu_seconds" of the command, its output folder made
# empty first; the output's MD5 goes to $work/<side>.md5 and the output is removed.
timed() {
  local side=$1; shift
  local dir="$out/$side"
  rm -rf "$dir" && mkdir -p "$dir" && sync
  /usr/bin/time -f "%e %M %U %S" -o "$work/time.txt" "$@" </dev/null >"$work/run.log" 2>&1 ||
    { echo "FAILED: $*" >&2; cat "$work/run.log" >&2; rm -rf "$dir"; return 1; }
  if [ -f "$dir/big2g.bin" ]; then md5sum <"$dir/big2g.bin" | cut -d' ' -f1; else echo missing; fi >"$work/$side.md5"
  rm -rf "$dir"
  awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$work/time.txt"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
largest() { sort -g | tail -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

load_before=$(uptime | sed 's/.*load average: //')
declare -A walls peaks cpus checks
sides=(ours 7z)
for r in $(seq "$runs"); do
  for side in "${sides[@]}"; do
    case $side in
      ours) read -r w m c < <(timed ours wine "$exe" "$archive" "$out/ours") ;;
      7z) read -r w m c < <(timed 7z 7z x -mmt=1 -bd -bso0 -bsp0 -y -o"$out/7z" "$archive") ;;
    esac
    walls[$side]+="$w"$'\n'
    peaks[$side]+="$m"$'\n'
    cpus[$side]+="$c"$'\n'
    [ "$(cat "$work/$side.md5")" = "$(cat "$data/md5.txt")" ] || checks[$side]=DIFFERENT
  done
done

echo "load before: $load_before; after: $(uptime | sed 's/.*load average: //')"
echo "archive: $(awk -v b="$(stat -c %s "$archive")" 'BEGIN { printf "%.0f", b / 1048576 }') MiB packed," \
  "${size_mib} MiB member, $(cat "$data/method.txt"); runs per side: $runs"
row='%-8s %10s %10s %10s %10s\n'
printf "$row" side "median s" "cpu s" "peak MiB" check
for side in "${sides[@]}"; do
  printf "$row" "$side" "$(printf '%s' "${walls[$side]}" | median)" "$(printf '%s' "${cpus[$side]}" | median)" \
    "$(( $(printf '%s' "${peaks[$side]}" | largest) / 1024 ))" "${checks[$side]:-ok}"
done
for side in "${sides[@]}"; do echo "$side runs (wall s): $(printf '%s' "${walls[$side]}" | tr '\n' ' ')"; done
echo "ours/7z: $(ratio "$(printf '%s' "${walls[ours]}" | median)" "$(printf '%s' "${walls[7z]}" | median)")"
rm -rf "$out"
