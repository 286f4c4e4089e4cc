#!/usr/bin/env bash
# Fixtures of the preview tests: pictures from ImageMagick, text, sounds and LZMA frames
# from Python (make_fixtures.py). Usage: make_fixtures.sh <fixture folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?fixture folder}
mkdir -p "$out"

# The slow makers run side by side, each writing files of its own; the script waits for all
# of them and fails if one did.
makers=()
python3 "$here/make_fixtures.py" "$out" &
makers+=($!)

# A 3x2 RGBA picture with distinct pixels, written as PAM so that ImageMagick only converts.
tmp=$(mktemp -d)
trap 'kill "${makers[@]}" 2>/dev/null || true; wait; rm -rf "$tmp"' EXIT
printf 'P7\nWIDTH 3\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' >"$tmp/p.pam"
printf '\xff\x00\x00\xff\x00\xff\x00\xff\x00\x00\xff\xff\xff\xff\xff\x80\x00\x00\x00\x00\x0a\x14\x1e\x28' >>"$tmp/p.pam"
cp "$tmp/p.pam" "$out/picture.pam"

convert "$tmp/p.pam" "$out/picture.png"
convert -size 1x1 'xc:rgba(200,100,50,0.5)' "$out/one_pixel.png"
# Rows stored bottom first (the usual TGA order) and top first.
convert "$tmp/p.pam" -flip "$out/picture_bottom_up32.tga"
convert "$tmp/p.pam" -alpha off -flip "$out/picture_bottom_up24.tga"
convert "$tmp/p.pam" -orient TopLeft "$out/picture_top_down32.tga"
convert "$tmp/p.pam" -orient TopLeft -compress RLE "$out/picture_rle32.tga"
convert "$tmp/p.pam" -alpha off -orient TopLeft -colorspace gray "$out/picture_gray.tga"
convert "$tmp/p.pam" -alpha off -orient TopLeft -colorspace gray -compress RLE "$out/picture_gray_rle.tga"
# Colour map of 24-bit entries: not one of the layouts the game uses.
convert "$tmp/p.pam" -alpha off -orient TopLeft -type Palette "$out/picture_palette24.tga"
# Pictures far larger than the preview shows (left half red, right half blue), written by
# Python: ImageMagick's usual resource policy refuses pictures of this size. Each is drawn by
# a process of its own.
for picture in huge_square huge_wide huge_deep huge_bilevel; do
python3 - "$out" "$picture" <<'PY' &
import struct, sys, zlib
def png(path, width, height, row, depth=8, colour=2):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    packer = zlib.compressobj(1)
    body = b''.join(packer.compress(b'\0' + row) for _ in range(height)) + packer.flush()
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, depth, colour, 0, 0, 0)) +
                chunk(b'IDAT', body) + chunk(b'IEND', b''))
pictures = {
    'huge_square': lambda path: png(path, 8192, 8192, b'\xff\0\0' * 4096 + b'\0\0\xff' * 4096),
    'huge_wide': lambda path: png(path, 8192, 1024, b'\0\xff\0' * 8192),
    # As many pixels as huge_square.png at 16 bits a channel with alpha: 512 MiB decoded.
    'huge_deep': lambda path: png(path, 8192, 8192, bytes(8192 * 8), 16, 6),
    # One column more than huge_square.png at one bit a pixel: 8 MiB at its own depth, past
    # the limit as the 32-bit pixels it is converted to.
    'huge_bilevel': lambda path: png(path, 8193, 8192, b'\x55' * 1025, 1, 0),
}
pictures[sys.argv[2]](sys.argv[1] + '/' + sys.argv[2] + '.png')
PY
makers+=($!)
done

for maker in "${makers[@]}"; do wait "$maker"; done
makers=()
