#!/usr/bin/env bash
# Listing ZIP archives of many small members as whole processes: bench/archive_list.exe
# --list under Wine lists an archive as the program does when it opens one, beside `7z l`.
# Like `7z l` it is a console program without window code, so Wine starts it as lightly.
# A listing reads the central directory and, for where each member's data begins, every
# local record; the records lying close together are read in one go, so the time should
# follow the member count at about 7z's pace (goal: at most 1.2x). Nothing is asserted; the
# table gives median wall seconds of N runs.
# Usage: bench/zip_list_vs_7z.sh [runs=5] [member counts="16000 65000"]
# QVL_BENCH_EXE names another archive_list.exe, or an older build's app_extract.exe (which
# listed then), to compare.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/common.sh"
runs=${1:-5}
counts=${2:-16000 65000}
trap qvl_stop_all EXIT

exe=${QVL_BENCH_EXE:-$QVL_BUILD/bench/archive_list.exe}
[ -n "${QVL_BENCH_EXE:-}" ] || qvl_build --target archive_list >/dev/null
qvl_wine_start >/dev/null 2>&1

work="$QVL_BUILD/bench-zip-list"
mkdir -p "$work"

# Members of a few hundred bytes of text, Deflate, in folders of 1000, as a game's loose
# files packed by a common zipper.
python3 - "$work" $counts <<'PY'
import os, random, sys, zipfile
work, counts = sys.argv[1], [int(c) for c in sys.argv[2:]]
for n in counts:
    path = os.path.join(work, f"members_{n}.zip")
    if os.path.exists(path):
        continue
    r = random.Random(n)
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(n):
            body = " ".join(r.choice(["alpha", "beta", "gamma", "rez", "lithtech"]) for _ in range(r.randint(20, 120)))
            z.writestr(f"dir{i // 1000}/file{i}.txt", body.encode())
    os.replace(path + ".part", path)
PY

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Median wall seconds of a command run $runs times.
seconds() {
  local r times=""
  for r in $(seq "$runs"); do
    /usr/bin/time -f "%e" -o "$work/time.txt" "$@" </dev/null >"$work/run.log" 2>&1 || { echo failed; return; }
    times+="$(tail -1 "$work/time.txt")"$'\n'
  done
  printf '%s' "$times" | median
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
echo
echo "ZIP of small Deflate members: median wall seconds of listing"
printf '%-10s %10s %10s %10s %8s\n' members size ours "7z l" ratio
for n in $counts; do
  file="$work/members_$n.zip"
  a=$(seconds wine "$exe" --list "$file")
  b=$(seconds 7z l "$file")
  printf '%-10s %9sK %10s %10s %8s\n' "$n" "$(( $(stat -c %s "$file") / 1024 ))" "$a" "$b" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')"
done
