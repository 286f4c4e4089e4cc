#!/bin/bash
# Files a Windows disk can hold but Windows reads by their ordinary path as something else:
# names of devices (NUL, aux.txt, com1.log, CON, CONIN$), names ending in a dot or a space.
# Made from this side, as WSL, a share or an archive made elsewhere makes them; src holds them
# beside an ordinary file, bad holds a name no Windows path reaches beside an ordinary file.
set -euo pipefail
out="$1/odd_names"
rm -rf "$out"
mkdir -p "$out/src" "$out/bad"
printf 'seventeen bytes!!' >"$out/src/NUL"
printf 'aux' >"$out/src/aux.txt"
printf 'com1' >"$out/src/com1.log"
printf 'con' >"$out/src/CON"
printf 'conin' >"$out/src/CONIN\$"
printf 'dot' >"$out/src/trail."
printf 'space' >"$out/src/trail "
printf 'ok' >"$out/src/ok.txt"
printf 'ok' >"$out/bad/ok.txt"
printf 'angles' >"$out/bad/lt<gt>.txt"
