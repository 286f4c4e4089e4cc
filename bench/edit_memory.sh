#!/usr/bin/env bash
# Peak memory of the edits of a large archive, each edit a whole process (bench/
# app_edit_memory.exe under Wine, which goes through the library roads of the window's
# commands): a stored archive of <MiB> in 64 MiB files plus one 5-byte file, as REZ, ZIP
# and 7z (one folder per file). On each archive, in place and in this order: the comment
# set, the small file renamed, then deleted, a 5-byte file added, and a new password (ZIP,
# 7z) or the header texts (REZ). The table gives per edit the wall seconds, the process's
# peak private memory (its own count) and its peak resident memory (/usr/bin/time), in MiB.
# An edit should cost a chunk of the archive and its directory, not the archive.
# Nothing is asserted.
# Usage: bench/edit_memory.sh [MiB=1024]
# QVL_BENCH_BEFORE names the app_edit_memory.exe of an earlier build (built in its own tree):
# the same edits then run with it on copies of the same archives, as a second block of rows.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/common.sh"
mib=${1:-1024}
trap qvl_stop_all EXIT

qvl_build --target app_edit_memory app_extract >/dev/null
qvl_wine_start >/dev/null 2>&1

work="$QVL_BUILD/bench-edit-memory"
data="$work/data_${mib}m"
if [ ! -f "$data/ready" ]; then
  echo "making the data (${mib} MiB) and the archives..."
  rm -rf "$data" && mkdir -p "$data/src"
  python3 - "$data/src" "$mib" <<'PY'
import os, sys
folder, mib = sys.argv[1], int(sys.argv[2])
block = os.urandom(1 << 20)
files = max(1, mib // 64)
for i in range(files):
    with open(os.path.join(folder, "big%02d.bin" % i), "wb") as f:
        for k in range(mib // files):
            f.write(bytes([i, k & 255]) + block[2:])
with open(os.path.join(folder, "small.txt"), "wb") as f:
    f.write(b"small")
PY
  printf added > "$data/add.txt"
  (cd "$data/src" && zip -0 -q -r "$data/big.zip" .)
  (cd "$data/src" && 7z a -bd -bso0 -bsp0 -mx=0 -ms=off "$data/big.7z" . >/dev/null)
  wine "$QVL_BUILD/bench/app_extract.exe" --pack-rez "$data/src" "$data/big.rez" </dev/null
  touch "$data/ready"
fi

# One edit: "seconds peak_private_MiB peak_resident_MiB", or the failure.
edit() {
  local exe=$1 log=$work/edit.log pid anon peak=0 hwm=0 start end rc=0
  shift
  start=$(date +%s.%N)
  wine "$exe" "$@" </dev/null >"$log" 2>/dev/null &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    read -r anon hwm_now < <(awk '/^RssAnon/{a=$2} /^VmHWM/{h=$2} END{print a+0, h+0}' "/proc/$pid/status" 2>/dev/null ||
                               echo "0 0")
    [ "${anon:-0}" -gt "$peak" ] && peak=$anon
    [ "${hwm_now:-0}" -gt "$hwm" ] && hwm=$hwm_now
    sleep 0.005
  done
  wait "$pid" || rc=$?
  end=$(date +%s.%N)
  if [ "$rc" != 0 ]; then
    echo "failed: $(tail -n 1 "$log")"
    return
  fi
  echo "$(printf '%.2f' "$(echo "$end - $start" | bc)") $((peak / 1024)) $((hwm / 1024))"
}

# Runs the edits of every format with one build's program on fresh copies of the archives.
run_side() {
  local side=$1 exe=$2 kind a last
  for kind in rez zip 7z; do
    a="$work/edit.$kind"
    cp "$data/big.$kind" "$a"
    last=password
    [ "$kind" = rez ] && last=header
    local -a ops=("comment 新的注释" "rename small.txt renamed.txt" "delete renamed.txt" "add $data/add.txt"
                  "$last NewPass1")
    local op
    for op in "${ops[@]}"; do
      # shellcheck disable=SC2086
      printf '%-7s %-4s %-9s %s\n' "$side" "$kind" "${op%% *}" "$(edit "$exe" "$a" $op)"
    done
    rm -f "$a"
  done
}

echo "archive: ${mib} MiB stored ($(( mib / 64 > 0 ? mib / 64 : 1 )) files of 64 MiB and one of 5 bytes)"
printf '%-7s %-4s %-9s %s\n' side kind edit "seconds peak-private-MiB peak-resident-MiB"
run_side after "$QVL_BUILD/bench/app_edit_memory.exe"
if [ -n "${QVL_BENCH_BEFORE:-}" ]; then run_side before "$QVL_BENCH_BEFORE"; fi
