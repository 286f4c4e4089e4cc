#!/usr/bin/env bash
# Peak memory of the previews of large members, as the preview pane makes them: a 100 MB
# .log, .xml and extension-less text and an 8192x8192 PNG, stored in a REZ, a stored ZIP and
# a 7z (LZMA2). One line per preview: idle working set, peak and what stays held after.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/common.sh"
trap qvl_stop_all EXIT
qvl_build --target app_preview_memory --target app_pack
qvl_wine_start

work="$QVL_BUILD/bench-preview-memory"
if [ ! -f "$work/src/big.png" ]; then
rm -rf "$work"; mkdir -p "$work/src"
python3 - "$work/src" <<'PY'
import sys, os
d = sys.argv[1]
line = "2026-12-13 00:00:00 信息 第 %07d 行：加载资源 textures/world/%07d.dtx 完成\n"
chunk = "".join(line % (i, i) for i in range(20000)).encode("utf-8")
for name in ("big.log", "big.xml", "README"):
    with open(os.path.join(d, name), "wb") as f:
        while f.tell() < 100_000_000:
            f.write(chunk)
PY
convert -size 8192x8192 gradient:red-blue -depth 8 "$work/src/big.png"

(cd "$work/src" && zip -q -0 "$work/big.zip" big.log big.xml README big.png)
(cd "$work/src" && 7z a -bd -mx=1 "$work/big.7z" big.log big.xml README big.png >/dev/null)
fi
[ -f "$work/big.rez" ] || wine "$QVL_BUILD/bench/app_pack.exe" rez "$work/src" "$work/big.rez" >/dev/null

for archive in big.rez big.zip big.7z; do
  echo "== $archive"
  for entry in big.log big.xml README big.png; do
    inside=$entry
    # The packed folder is the REZ's top folder.
    [ "$archive" = big.rez ] && inside="src\\$entry"
    wine "$QVL_BUILD/bench/app_preview_memory.exe" "$work/$archive" "$inside" </dev/null | tail -n 1
  done
done
