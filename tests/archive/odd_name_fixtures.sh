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
# The same names, each holding an empty REZ archive whose title is the name's bytes (for the
# roads that take only REZ archives; with no folder record it reads alike in either layout).
python3 - "$out/src" "$out/rez" "$(dirname "$0")/../app" <<'PY'
import os, sys
sys.path.insert(0, sys.argv[3])
import make_fixtures
src, rez = sys.argv[1], sys.argv[2]
os.makedirs(rez, exist_ok=True)
for name in os.listdir(src):
    data = bytearray(make_fixtures.Writer().finish({}))
    data[64:124] = open(os.path.join(src, name), "rb").read().ljust(60, b" ")
    open(os.path.join(rez, name), "wb").write(bytes(data))
PY
# Links to a file, as a user may pick one by name.
mkdir -p "$out/links"
ln -s ../src/ok.txt "$out/links/ok_link.txt"
ln -s ../rez/ok.txt "$out/links/ok_link.rez"
