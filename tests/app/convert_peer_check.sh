#!/usr/bin/env bash
# Checks with the real tools what the format conversion writes: the peer-output case (run
# here under Wine with QVL_PEER_OUT set) converts a REZ archive to ZIP and to 7z in the work
# folder, then unzip and 7z must test both and give back the REZ archive's files and list
# and make its empty folders.
# Usage: convert_peer_check.sh <app_tests.exe> <fixtures folder> <work folder>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../peer_check_common.sh"
peer_check_start QVL_PEER_OUT 'ConvertPeerOutput.*' convert.log "the peer-output case" "$@"

expected=$(printf 'maps/empty.dat\t\nmaps/level1.dat\tlevel one\nreadme.txt\tread me\n' | sort)
peer_check_zip_and_7z "$work/levels.zip" "$work/levels.7z" "$expected"

# The REZ archive's empty folders are folder members the tools list and make.
for folder in blank maps/void; do
  unzip -Z1 "$work/levels.zip" 2>/dev/null | tr 'A-Z' 'a-z' | grep -qx "$folder/" ||
    fail "levels.zip: unzip lists no folder $folder/"
  7z l -slt "$work/levels.7z" 2>/dev/null | tr 'A-Z' 'a-z' | grep -qx "path = $folder" ||
    fail "levels.7z: 7z lists no folder $folder"
  for out in zip_out 7z_out; do
    [ -n "$(cd "$work/$out" && find . -type d -ipath "./$folder" -empty)" ] || fail "$out: no empty folder $folder"
  done
done

peer_check_end "the archives written by the format conversion pass unzip and 7z"
