#!/bin/bash
# A folder that holds links, as the user's folders may: to a folder outside it, and two that
# lead back up the tree (to the folder itself and to its parent). Made from this side because
# Wine's CreateSymbolicLinkW makes nothing; Wine shows a Unix link to a folder as a directory
# reparse point (a link to a file it shows as the file, with no mark). The walks of the user's
# folders must leave every such link out.
set -euo pipefail
out="$1/links"
rm -rf "$out"
mkdir -p "$out/src/sub" "$out/outside/inner"
printf 'real' >"$out/src/real.txt"
printf 'in' >"$out/src/sub/in.txt"
printf 'secret' >"$out/outside/secret.txt"
printf 'inner' >"$out/outside/inner/deep.txt"
# Found only through the link: a scan for archives that follows it lists this one.
printf 'not an archive' >"$out/outside/far.rez"
ln -s "$out/outside" "$out/src/linked"
ln -s . "$out/src/loop"
ln -s .. "$out/src/sub/up"
ln -s ../outside/secret.txt "$out/src/filelink.txt"
