#!/usr/bin/env bash
# Times a drop of a folder of 50,000 small files (500 folders of 100) on the open archive's
# list in the real main window: the walk, the add and the save that follows. Prints the
# entries, the time to the entries added and to the archive saved, and the longest time a
# message posted to the window every 20 ms waited (the walk runs as a job: the window answers
# throughout).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/common.sh"
trap qvl_stop_all EXIT
qvl_build --target app_drop_folder >/dev/null
data="$QVL_BUILD/bench-drop"
rm -rf "$data"
mkdir -p "$data/drop"
python3 - "$here/../tests/app" "$data" <<'PY'
import os, sys
sys.path.insert(0, sys.argv[1])
from make_fixtures import write
root = sys.argv[2]
write(os.path.join(root, "engine.rez"), {"README.TXT": b"hello"})
for d in range(500):
    folder = os.path.join(root, "drop", "d%03d" % d)
    os.makedirs(folder)
    for f in range(100):
        with open(os.path.join(folder, "f%03d.txt" % f), "wb") as out:
            out.write(b"x")
PY
qvl_wine_start
qvl_xvfb_start
wine "$QVL_BUILD/bench/app_drop_folder.exe" "$data/engine.rez" "$data/drop" </dev/null
rm -rf "$data"
