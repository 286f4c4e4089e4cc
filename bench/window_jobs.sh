#!/usr/bin/env bash
# Jobs of many small files as the main window runs them (bench/app_window_jobs.exe under Wine,
# with the log box shown), each with its time and the longest a message posted to the window
# waited (what a click on 停止 would have waited for):
# - the search window's 解包全部 of 20,000 hits: a REZ of 20,000 one-byte files, searched for
#   a word every name holds;
# - 测试 of a 7z, a ZIP and a REZ of many empty files (160,000 by default) against `7z t` on the
#   same archive (7z does not read REZ);
# - the same kinds of archive with fewer empty files (20,000 by default) extracted by the
#   program's extraction job (bench/app_extract.exe) against `7z x` and against the floor under
#   Wine (a plain loop that creates the same empty files; Wine looks through the whole folder
#   for each new name, so the floor grows with the square of the files): the members cost
#   their bytes and Wine's file creation, not the window, the archive or the disk's looks;
# - 测试 of a 7z (one solid LZMA2 folder), a ZIP and a REZ of many one-byte files (18,000 by
#   default) against `7z t`: a member that takes bytes from its folder costs those bytes, not
#   a look at the disk or a new decode.
# Nothing is asserted.
# Usage: bench/window_jobs.sh [empty members tested=160000] [hits=20000] [empty members extracted=20000]
#                             [one-byte members tested=18000]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/common.sh"
members=${1:-160000}
hits=${2:-20000}
extracted=${3:-20000}
small=${4:-18000}
trap qvl_stop_all EXIT
qvl_build --target app_window_jobs app_extract >/dev/null
qvl_wine_start >/dev/null 2>&1
qvl_xvfb_start >/dev/null 2>&1

work="$QVL_BUILD/bench-window-jobs"
mkdir -p "$work"
rez="$work/hits_$hits/engine.rez"  # the engine's layout, which the fixture writer makes quickly, is known by this name
if [ ! -f "$rez" ]; then
  mkdir -p "$work/hits_$hits"
  python3 - "$here/../tests/app" "$rez" "$hits" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from make_fixtures import write
n = int(sys.argv[3])
write(sys.argv[2], {"file%06d.dat" % i: b"s" for i in range(n)})
PY
fi
# Files of one set as a 7z (one solid LZMA2 folder), a ZIP and a REZ: "empty" files e000000...
# or "small" one-byte files s000000... (set_of <set> <count> <kind> names the archive).
set_of() { if [ "$3" = rez ]; then echo "$work/$1_$2/engine.rez"; else echo "$work/$1_$2.$3"; fi; }
empty_of() { set_of empty "$@"; }
small_of() { set_of small "$@"; }
make_set() {
  local set=$1 n=$2 prefix content
  if [ "$set" = empty ]; then prefix=e content=''; else prefix=s content=x; fi
  [ -f "$work/${set}_$n.ready" ] && return
  rm -rf "$work/$set" && mkdir -p "$work/$set"
  (cd "$work/$set" && python3 -c "
import sys
for i in range(int(sys.argv[1])):
    with open(sys.argv[2] + '%06d' % i, 'wb') as f:
        f.write(sys.argv[3].encode())
" "$n" "$prefix" "$content")
  rm -f "$work/${set}_$n.7z" "$work/${set}_$n.zip"
  (cd "$work/$set" && 7z a -bd -bso0 -bsp0 -m0=lzma2 -ms=on "$work/${set}_$n.7z" . >/dev/null)
  (cd "$work/$set" && zip -q -r "$work/${set}_$n.zip" .)
  rm -rf "$work/$set"
  python3 - "$here/../tests/app" "$(set_of "$set" "$n" rez)" "$n" "$prefix" "$content" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from make_fixtures import write
write(sys.argv[2], {sys.argv[4] + "%06d.dat" % i: sys.argv[5].encode() for i in range(int(sys.argv[3]))})
PY
  touch "$work/${set}_$n.ready"
}
make_set empty "$members"
make_set empty "$extracted"
make_set small "$small"

seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1 </dev/null; e=$(date +%s.%N); awk -v a="$s" -v b="$e" 'BEGIN { printf "%.2f", b - a }'; }

rm -rf "$work/out" && mkdir -p "$work/out"
echo "search 解包全部 of $hits hits (REZ of $hits one-byte files):"
wine "$QVL_BUILD/bench/app_window_jobs.exe" unpack "$rez" file "$work/out" </dev/null
rm -rf "$work/out"

for kind in 7z zip rez; do
  # A ZIP of more than 65,535 members needs ZIP64, which the reader refuses: it is tested at
  # the size extracted.
  count=$members
  [ "$kind" = zip ] && [ "$members" -gt 65535 ] && count=$extracted
  archive=$(empty_of "$count" "$kind")
  echo "测试 of a $kind of $count empty files:"
  [ "$kind" = rez ] || printf '  %-34s %8.2f s\n' "7z t" "$(seconds 7z t "$archive")"
  echo -n "  测试 in the main window:         "
  wine "$QVL_BUILD/bench/app_window_jobs.exe" test "$archive" </dev/null
done

for kind in 7z zip rez; do
  archive=$(small_of "$small" "$kind")
  echo "测试 of a $kind of $small one-byte files:"
  [ "$kind" = rez ] || printf '  %-34s %8.2f s\n' "7z t" "$(seconds 7z t "$archive")"
  echo -n "  测试 in the main window:         "
  wine "$QVL_BUILD/bench/app_window_jobs.exe" test "$archive" </dev/null
done

# The floor: the same empty files made by a plain create-close loop under Wine.
python3 -c "
import sys
with open(sys.argv[1], 'w') as f:
    for i in range(int(sys.argv[2])):
        f.write('e%06d\t0\n' % i)
" "$work/empty.list" "$extracted"
: >"$work/empty.blob"
echo "extraction of $extracted empty files:"
rm -rf "$work/x" && mkdir -p "$work/x"
printf '  %-34s %8.2f s\n' "floor: create-close loop under Wine" \
  "$(seconds wine "$QVL_BUILD/bench/app_extract.exe" --floor "$work/empty.list" "$work/empty.blob" "$work/x")"
for kind in 7z zip rez; do
  archive=$(empty_of "$extracted" "$kind")
  if [ "$kind" != rez ]; then
    rm -rf "$work/x" && mkdir -p "$work/x"
    printf '  %-34s %8.2f s\n' "$kind: 7z x" "$(seconds 7z x -bd -y -o"$work/x" "$archive")"
  fi
  rm -rf "$work/x" && mkdir -p "$work/x"
  printf '  %-34s %8.2f s\n' "$kind: extraction job (app_extract)" \
    "$(seconds wine "$QVL_BUILD/bench/app_extract.exe" "$archive" "$work/x")"
done
rm -rf "$work/x"
