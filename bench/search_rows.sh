#!/usr/bin/env bash
# Times the search window with many hits: a 20,000-entry REZ archive whose names hold the
# keyword "file1" 10,000 times, searched in the real window. Prints the hit count, the time
# to the rows shown and the longest single message the window handled meanwhile. The archive
# is written in the engine's layout (hence its name), which the fixture writer makes quickly.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/common.sh"
trap qvl_stop_all EXIT
qvl_build --target app_search_rows >/dev/null
data="$QVL_BUILD/bench-search"
mkdir -p "$data"
python3 - "$here/../tests/app" "$data/engine.rez" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from make_fixtures import write
write(sys.argv[2], {"file%05d.dat" % i: b"s" for i in range(10000, 30000)})
PY
qvl_wine_start
qvl_xvfb_start
wine "$QVL_BUILD/bench/app_search_rows.exe" "$data/engine.rez" file1 </dev/null
rm -rf "$data"
