#!/usr/bin/env bash
# Packing one large file into ZIP and 7z through the wizard's pack job (bench/app_pack.cpp),
# as a whole process: wall seconds and peak resident memory (/usr/bin/time) of each run.
# Prints figures only; nothing is asserted.
# Usage: bench/pack_zip_7z.sh [MiB=1024] [runs=3] [app_pack.exe, default the build's]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/common.sh"
trap qvl_stop_all EXIT

mib=${1:-1024}
runs=${2:-3}
exe=${3:-}
data="$QVL_BUILD/bench-pack"
if [ -z "$exe" ]; then
  cmake --build "$QVL_BUILD" --parallel 3 --target app_pack >/dev/null
  exe="$QVL_BUILD/bench/app_pack.exe"
fi
qvl_wine_start >/dev/null 2>&1
mkdir -p "$data"
if [ "$(stat -c %s "$data/big.bin" 2>/dev/null || echo 0)" != $((mib << 20)) ]; then
  head -c $((mib << 20)) /dev/urandom >"$data/big.bin"
fi

printf '%-5s %8s %12s\n' kind wall_s peak_MiB
for kind in zip 7z; do
  for ((r = 0; r < runs; r++)); do
    rm -f "$data/out.$kind"
    /usr/bin/time -f "%e %M" -o "$data/time.txt" wine "$exe" "$kind" "$data/big.bin" "$data/out.$kind" \
      </dev/null >"$data/run.log" 2>&1 || { echo "$kind failed:"; cat "$data/run.log"; exit 1; }
    read -r wall kib <"$data/time.txt"
    printf '%-5s %8s %12s\n' "$kind" "$wall" $((kib / 1024))
  done
  # The peers read what was written.
  if [ "$kind" = zip ]; then unzip -tq "$data/out.zip" >/dev/null; else 7z t "$data/out.7z" >/dev/null; fi
done
rm -f "$data"/out.*
