#!/bin/bash
# A folder of 2,000 small files (f<i>.txt holding i), made by the shell: far quicker than
# writing each one through Wine in every run that packs them.
set -euo pipefail
out="$1/many_files/many"
rm -rf "$out"
mkdir -p "$out"
for ((i = 0; i < 2000; i++)); do printf '%s' "$i" >"$out/f$i.txt"; done
