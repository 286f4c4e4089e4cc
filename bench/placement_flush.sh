#!/usr/bin/env bash
# The cost of flushing a finished file to the disk before it is moved into place: a 1 GiB REZ
# rewritten over itself and 20,000 small files packed into a new REZ, each run as the program
# runs it (flush included), with a file of the output's size written and flushed apart to
# show the flush's own seconds. Medians of the runs. Prints figures only; nothing is asserted.
# Usage: bench/placement_flush.sh [MiB=1024] [files=20000] [runs=3]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/common.sh"
trap qvl_stop_all EXIT

mib=${1:-1024}
files=${2:-20000}
runs=${3:-3}
data="$QVL_BUILD/bench-flush"

cmake --build "$QVL_BUILD" --parallel 3 --target flush_bench >/dev/null
rm -rf "$data"
mkdir -p "$data/big" "$data/many"
head -c $((mib << 20)) /dev/urandom >"$data/big/big.bin"
python3 - "$data/many" "$files" <<'PY'
import os, random, sys
root, files = sys.argv[1], int(sys.argv[2])
rng = random.Random(64)
for i in range(files):
    d = os.path.join(root, "F%03d" % (i % 200))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "file%05d.dat" % i), "wb") as fh:
        fh.write(os.urandom(rng.randrange(512, 16384)))
PY

qvl_wine_start >/dev/null 2>&1
winpath() { echo "Z:${1//\//\\}"; }
exe="$QVL_BUILD/bench/flush_bench.exe"
# The 1 GiB archive the rewrite starts from, made once by the packer.
wine "$exe" pack "$(winpath "$data/big")" "$(winpath "$data/big.rez")" >/dev/null

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
run() {  # run <label> <args...>: medians of the job, the write and the flush
  local label=$1; shift
  : >"$data/figures"
  for ((r = 0; r < runs; r++)); do
    wine "$exe" "$@" | tee -a "$data/log" | awk '/with flush/ { j = $(NF-3) } /no flush/ { w = $(NF-3) }
      /FlushFileBuffers/ { f = $(NF-3) } END { print j, w, f }' >>"$data/figures"
  done
  local job write flush
  job=$(cut -d' ' -f1 "$data/figures" | median)
  write=$(cut -d' ' -f2 "$data/figures" | median)
  flush=$(cut -d' ' -f3 "$data/figures" | median)
  awk -v l="$label" -v j="$job" -v w="$write" -v f="$flush" 'BEGIN {
    printf "%-22s job %8.3f s  (same size written %8.3f s, its flush %7.3f s: %5.1f %% of the job)\n",
           l, j, w, f, (j > 0 ? 100 * f / j : 0) }'
}
echo "--- median of $runs runs (Wine) ---"
run "rewrite ${mib} MiB" rewrite "$(winpath "$data/big.rez")"
run "pack $files files" pack "$(winpath "$data/many")" "$(winpath "$data/many.rez")"
rm -rf "$data"
