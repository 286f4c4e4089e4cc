#!/usr/bin/env bash
# usage: disk_full_check.sh GTEST_FILTER FIXTURES_FOLDER TEST_EXE...
# Mounts a 512 KiB file system, fills most of it, and runs the DiskFull cases the filter names
# of each test program with QVL_FULL_DISK naming a folder on it (extraction, ZIP/7z writes, conversions and
# self-extractor runs). Extract-here makes its folder beside the archive, and an archive
# larger than the room left does not fit there: QVL_FULL_DISK_LINK names a link on the full
# disk to the file QVL_FULL_DISK_LINKED names, which lies where there is room.
# Exit 77 (skipped) when no file system can be mounted.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../desktop_env.sh"  # the desktop ctest gave this check
filter=${1:?gtest filter}
fixtures=${2:?fixtures folder}
programs=("${@:3}")
[ ${#programs[@]} -gt 0 ] || { echo "usage: $0 GTEST_FILTER FIXTURES_FOLDER TEST_EXE..."; exit 2; }

mnt=$(mktemp -d)
roomy=$(mktemp -d)
cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  rmdir "$mnt" 2>/dev/null
  rm -rf "$roomy"
}
trap cleanup EXIT
if ! mount -t tmpfs -o size=512k,mode=0777 qvl_full "$mnt" 2>/dev/null; then
  echo "SKIP: a small file system cannot be mounted here"
  exit 77
fi
mkdir -p "$mnt/out" "$mnt/here"
ln -s "$roomy/linked.rez" "$mnt/here/linked.rez"
head -c 200000 /dev/zero >"$mnt/filler" 2>/dev/null
folder=$(qvl_win_path "$mnt/out")
link=$(qvl_win_path "$mnt/here/linked.rez")
linked=$(qvl_win_path "$roomy/linked.rez")
for program in "${programs[@]}"; do
  log=$(mktemp)
  env QVL_FIXTURES="$fixtures" QVL_FULL_DISK="$folder" QVL_FULL_DISK_LINK="$link" QVL_FULL_DISK_LINKED="$linked" wine "$program" --gtest_filter="$filter" >"$log" 2>&1
  rc=$?
  cat "$log"
  if [ $rc -ne 0 ] || grep -q SKIPPED "$log"; then
    rm -f "$log"
    echo "FAIL: the disk-full cases of $(basename "$program") did not pass (exit $rc)"
    exit 1
  fi
  rm -f "$log"
done
echo "disk-full check passed"
