#!/usr/bin/env bash
# The wizard's pack job (bench/app_pack.cpp: REZ, ZIP, 7z) beside the pack dialog's
# (bench/app_pack_dialog.cpp: REZ), each run as a whole process under Wine, on 20,000 small
# files and on one 2 GiB file of mixed data (bench/mixed_data.py). Per road: the median wall
# seconds, the largest peak resident memory (/usr/bin/time), and whether a staging copy was
# made: the peak growth of the prefix's users folder (where the temporary folder lies) in MiB
# and in files, sampled while the job runs. Prints figures only; nothing is asserted.
#
# Usage: bench/pack_wizard_vs_dialog.sh [runs=3] [other build folder...]
# QVL_BENCH_DATA puts the sources elsewhere (to share them between builds); QVL_BENCH_ROADS and
# QVL_BENCH_SETS choose roads ("dialog-rez wizard-rez wizard-zip wizard-7z") and data ("small big").
# Each other build folder (a build of an older tree, e.g. another worktree's build) is timed
# the same way, after this tree's build; its tree gets bench/app_pack_dialog.cpp copied in
# when it has none. Every program runs in this build's Wine prefix. Needs about 8 GiB free.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/common.sh"
trap qvl_stop_all EXIT

runs=${1:-3}
shift || true
builds=("$QVL_BUILD" "$@")
data="${QVL_BENCH_DATA:-$QVL_BUILD/bench-wizard-dialog}"  # QVL_BENCH_DATA: another place for the data
small="$data/small" big="$data/big"
work="$QVL_BUILD/bench-wizard-dialog-runs"  # outputs, timings and samples of this build's runs
roads=${QVL_BENCH_ROADS:-dialog-rez wizard-rez wizard-zip wizard-7z}
sets=${QVL_BENCH_SETS:-small big}

free_kib=$(df -Pk "$QVL_BUILD" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt $((8 << 20)) ]; then
  echo "not enough free disk: $((free_kib >> 20)) GiB, 8 GiB needed" >&2
  exit 1
fi

for b in "${builds[@]}"; do
  src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$b/CMakeCache.txt")
  [ -f "$src/bench/app_pack_dialog.cpp" ] || cp "$here/app_pack_dialog.cpp" "$src/bench/"
  cmake --build "$b" --parallel 3 --target app_pack app_pack_dialog >/dev/null
done
qvl_wine_start >/dev/null 2>&1

mkdir -p "$small" "$big" "$work"
if [ ! -f "$data/small.done" ]; then
  python3 "$here/mixed_data.py" large "$data/source.bin" 64
  python3 "$here/mixed_data.py" small "$small" 20000 "$data/source.bin"
  rm -f "$data/source.bin"
  touch "$data/small.done"
fi
if [ "$(stat -c %s "$big/big.bin" 2>/dev/null || echo 0)" != $((2048 << 20)) ]; then
  python3 "$here/mixed_data.py" large "$big/big.bin" 2048
fi

users="$WINEPREFIX/drive_c/users"
# Samples the users folder until the flag file goes: the largest size and file count above
# what it held at the start.
watch_staging() {
  set +e +o pipefail  # a file that goes while it is counted is no failure
  local flag=$1 out=$2 base_bytes base_files bytes files peak_b=0 peak_f=0
  base_bytes=$(du -sb "$users" 2>/dev/null | cut -f1)
  base_files=$(find "$users" -type f 2>/dev/null | wc -l)
  while [ -f "$flag" ]; do
    bytes=$(du -sb "$users" 2>/dev/null | cut -f1)
    files=$(find "$users" -type f 2>/dev/null | wc -l)
    if [ -n "$bytes" ] && [ $((bytes - base_bytes)) -gt "$peak_b" ]; then peak_b=$((bytes - base_bytes)); fi
    if [ $((files - base_files)) -gt "$peak_f" ]; then peak_f=$((files - base_files)); fi
    sleep 0.3
  done
  echo "$((peak_b >> 20)) $peak_f" >"$out"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-8s %-13s %-6s %8s %9s %10s %12s\n' tree road data wall_s peak_MiB staged_MiB staged_files
for b in "${builds[@]}"; do
  tree=$(git -C "$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$b/CMakeCache.txt")" rev-parse --short HEAD)
  for set in $sets; do
    source_path=$small
    [ "$set" = big ] && source_path=$big/big.bin
    for road in $roads; do
      walls=() peak=0 staged_mib=0 staged_files=0
      for ((r = 0; r < runs; r++)); do
        out="$work/out.${road##*-}"
        rm -f "$out" "$work/staged.txt"
        if [ "$road" = dialog-rez ]; then
          cmd=("$b/bench/app_pack_dialog.exe" "$source_path" "$out")
        else
          cmd=("$b/bench/app_pack.exe" "${road##*-}" "$source_path" "$out")
        fi
        touch "$work/watching"
        watch_staging "$work/watching" "$work/staged.txt" &
        watcher=$!
        /usr/bin/time -f "%e %M" -o "$work/time.txt" wine "${cmd[@]}" </dev/null >"$work/run.log" 2>&1 ||
          { rm -f "$work/watching"; echo "$tree $road $set failed:"; cat "$work/run.log"; exit 1; }
        rm -f "$work/watching"
        wait "$watcher" || true
        [ -s "$work/staged.txt" ] || echo "-1 -1" >"$work/staged.txt"  # the sampler failed
        read -r wall kib <"$work/time.txt"
        read -r s_mib s_files <"$work/staged.txt"
        walls+=("$wall")
        if [ $((kib >> 10)) -gt "$peak" ]; then peak=$((kib >> 10)); fi
        if [ "$s_mib" -gt "$staged_mib" ]; then staged_mib=$s_mib; fi
        if [ "$s_files" -gt "$staged_files" ]; then staged_files=$s_files; fi
      done
      printf '%-8s %-13s %-6s %8s %9s %10s %12s\n' "$tree" "$road" "$set" \
        "$(printf '%s\n' "${walls[@]}" | median)" "$peak" "$staged_mib" "$staged_files"
    done
  done
done
rm -f "$work"/out.*
