#!/usr/bin/env bash
# A ZIP and a 7z that another program holds open for writing (bench/archive_list.exe --hold,
# as a download still running would), extracted and rewritten by the program's own jobs
# (bench/app_extract.exe: extraction of the ZIP, 删除 of the 7z's first member), beside the
# same with nobody holding them. The table gives median wall seconds and the largest peak
# resident memory of the runs: a held archive should cost what an unheld one does, not its
# size in memory. Nothing is asserted.
# QVL_BENCH_BEFORE names the app_extract.exe of an earlier build, run alternately as "before".
# Usage: bench/held_archive.sh [runs=3] [MiB=300]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/common.sh"
runs=${1:-3}
mib=${2:-300}
trap 'exec 3>&- 2>/dev/null || true; qvl_stop_all' EXIT

qvl_build --target app_extract archive_list >/dev/null
qvl_wine_start >/dev/null 2>&1

work="$QVL_BUILD/bench-held"
data="$work/data_${mib}"
if [ ! -f "$data/ready" ]; then
  rm -rf "$data" && mkdir -p "$data/src"
  python3 - "$data/src" "$mib" <<'PY'
import os, random, sys
folder, mib = sys.argv[1], int(sys.argv[2])
r = random.Random(mib)
for i in range(mib):
    with open(os.path.join(folder, "part%04d.bin" % i), "wb") as f:
        f.write(r.randbytes(1 << 20))
PY
  (cd "$data/src" && zip -0 -q -r "$data/a.zip" . && 7z a -bd -bso0 -bsp0 -mx=0 "$data/a.7z" . >/dev/null)
  rm -rf "$data/src"
  touch "$data/ready"
fi
exe="$QVL_BUILD/bench/app_extract.exe"
lister="$QVL_BUILD/bench/archive_list.exe"
out="$work/out"

# One run of side (now/before) on case (zip extraction, 7z rewrite), held or not:
# "wall_seconds peak_KiB".
run_one() {
  local program=$1 kind=$2 held=$3
  rm -rf "$out" && mkdir -p "$out"
  cp "$data/a.$kind" "$work/a.$kind"
  local fifo="$work/hold.fifo"
  if [ "$held" = held ]; then
    rm -f "$fifo" && mkfifo "$fifo"
    wine "$lister" --hold "$work/a.$kind" <"$fifo" >"$work/hold.log" 2>&1 &
    exec 3>"$fifo"
    until grep -q holding "$work/hold.log" 2>/dev/null; do sleep 0.2; done
  fi
  if [ "$kind" = zip ]; then
    /usr/bin/time -f "%e %M" -o "$work/time.txt" wine "$program" "$work/a.zip" "$out" >/dev/null 2>&1 || true
  else
    /usr/bin/time -f "%e %M" -o "$work/time.txt" wine "$program" --delete-first "$work/a.7z" "$out/rewritten.7z" \
      >/dev/null 2>&1 || true
  fi
  if [ "$held" = held ]; then
    exec 3>&-
    wait
  fi
  tail -1 "$work/time.txt"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

sides=(now)
[ -n "${QVL_BENCH_BEFORE:-}" ] && sides+=(before)
echo "load before: $(uptime | sed 's/.*load/load/')"
printf '%-8s %-8s %-7s %9s %9s\n' case side holder "median s" "peak MiB"
for kind in zip 7z; do
  for held in free held; do
    for side in "${sides[@]}"; do
      program=$exe
      [ "$side" = before ] && program=$QVL_BENCH_BEFORE
      walls="" peaks=""
      for r in $(seq "$runs"); do
        read -r w m < <(run_one "$program" "$kind" "$held")
        walls+="$w"$'\n'
        peaks+="$m"$'\n'
      done
      step=$([ "$kind" = zip ] && echo "extract" || echo "rewrite")
      printf '%-8s %-8s %-7s %9s %9s\n' "$kind:$step" "$side" "$held" "$(printf '%s' "$walls" | median)" \
        "$(( $(printf '%s' "$peaks" | sort -g | tail -1) / 1024 ))"
    done
  done
done
echo "load after: $(uptime | sed 's/.*load/load/')"
rm -rf "$out" "$work/a.zip" "$work/a.7z"
