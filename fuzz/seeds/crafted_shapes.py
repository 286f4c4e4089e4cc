#!/usr/bin/env python3
"""Writes hand-crafted archives whose shape once made the program crash, hang, take the
square of their size or set aside far more memory than their bytes, one file per shape:

  deep.zip           one member a/ x depth + f.txt
  deep.7z            the same path as the one empty file of a 7z
  deep_path.zip      one member d/ x depth + f (a path longer than Windows can create)
  tail_scan.7z       a zeroed start header, an LZMA2 stream of zeros and encoded headers
                     behind it whose stated sizes wrap past 2^64
  many_props.7z      many empty files whose records end in many two-byte dummy properties
  reserve.7z         a hundred-odd bytes whose LZMA folder states almost 512 MiB
  rez_zero_block.rez many folder records naming one all-zero directory block
  rez_shared.rez     blocks shared by every record of the block before (wide x deep),
                     padded with zeros
  overlap.zip        many central records naming one local header with a large Deflate
                     stream
  crc0.zip           a member whose CRC field is 0 and whose data has a flipped byte
  empty_shared.zip   two central records naming one local record of an empty member (sound:
                     two empty files), then a member of text
  device_names.zip   members named as Windows devices (CONIN$, CONOUT$ as a folder, COM0,
                     LPT9) ahead of an ordinary one
  nul_name.zip       a member whose name begins with a NUL byte, then one of text
  rez_shared_data.rez  many file records of one directory naming the same data
  twins.zip          many empty members all named "a", extracted as a, a (2), ...
  long_lines.zip     a comment of one line as long as a ZIP comment goes, a text member of
                     one line of 'A' and a CSV member of two rows of many fields
  chain.7z           a folder whose coders chain LZMA -> Copy -> Copy, of zeros
  wide_dictionary.7z  chain.7z stating a dictionary of almost 4 GiB: the window holds the
                     whole output, and a read in short pieces grows it piece by piece
  chain_header.7z    a file list encoded by such a chain, padded with zeros
  deflate.7z         a text of zeros in a folder of the Deflate coder, honest sizes and CRC
  frame.zip, .7z     entries a.bin, a.dat, a.dtx, a.ltc, a.txt and a, each an LZMA-alone
                     frame of zeros
  deep_png.zip       a PNG of 8192 x 8192 pixels at 16 bits a channel with alpha
  bilevel_png.zip    a PNG of 46,000 x 46,000 pixels at one bit a pixel
  rgba_png.zip       the largest picture the preview decodes: 8192 x 8192 at 8 bits a channel
                     with alpha (the measure the pictures above are held to)
  empty_many.zip     65,535 central records naming one local record of an empty member

Usage: crafted_shapes.py <out folder> [small|full]
small (the default) keeps every file within 64 KiB, for fuzz seeds and tests; full gives
the sizes that were measured (tens of KB to 64 MiB), for the benchmark.
"""
import os
import struct
import sys
import zlib
import lzma

FULL = {
    "deep_depth": 16000, "path_depth": 32000, "tail_copies": 200, "tail_fakes": 20,
    "props_files": 1000000, "props_dummies": 300000, "zero_records": 50000,
    "shared_width": 1000, "shared_depth": 4, "shared_pad": 64 << 20,
    "overlap_records": 200, "overlap_bytes": 8 << 20, "shared_records": 200, "shared_bytes": 1 << 20,
    "twins": 16000, "line_units": 65536, "csv_fields": 100001,
    "chain_bytes": 512 << 20, "chain_dictionary": 1 << 20, "frame_bytes": 512 << 20, "png_side": 8192,
    "deflate_bytes": 500 << 20,
    "bilevel_side": 46000, "rgba_side": 8192, "empty_records": 65535,
}
SMALL = {
    "deep_depth": 3000, "path_depth": 5000, "tail_copies": 100, "tail_fakes": 20,
    "props_files": 4000, "props_dummies": 9000, "zero_records": 2000,
    "shared_width": 60, "shared_depth": 4, "shared_pad": 0,
    "overlap_records": 100, "overlap_bytes": 1 << 20, "shared_records": 100, "shared_bytes": 16 << 10,
    "twins": 700, "line_units": 16000, "csv_fields": 5000,
    "chain_bytes": 1 << 20, "chain_dictionary": 1 << 16, "frame_bytes": 8 << 20, "png_side": 512,
    "deflate_bytes": 1 << 20,
    "bilevel_side": 8200, "rgba_side": 512, "empty_records": 1000,
}


# ---- ZIP -------------------------------------------------------------------------------

def zip_archive(members):
    """members: (name bytes, method, stored data, crc, uncompressed size); one local header
    each unless a member gives 'local' (the offset of another member's local header)."""
    body = bytearray()
    central = bytearray()
    for m in members:
        name, method, data, crc, size = m[:5]
        local = m[5] if len(m) > 5 else None
        if local is None:
            local = len(body)
            body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0x21, crc, len(data), size,
                                len(name), 0) + name + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0x21, crc, len(data),
                               size, len(name), 0, 0, 0, 0, 0, local) + name
    count = min(len(members), 0xFFFF)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), len(body), 0)
    return bytes(body + central + end)


def deflate_raw(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def deep_zip(p):
    name = b"a/" * p["deep_depth"] + b"f.txt"
    data = b"deep\n"
    return zip_archive([(name, 0, data, zlib.crc32(data), len(data))])


def deep_path_zip(p):
    name = b"d/" * p["path_depth"] + b"f"
    data = b"x"
    return zip_archive([(name, 0, data, zlib.crc32(data), len(data))])


def overlap_zip(p):
    data = bytes(p["overlap_bytes"])
    packed = deflate_raw(data)
    crc = zlib.crc32(data)
    members = [(b"m0.bin", 8, packed, crc, len(data))]
    for i in range(1, p["overlap_records"]):
        members.append((b"m%d.bin" % i, 8, packed, crc, len(data), 0))
    # Only the first member carries a local header; the others name it.
    body = bytearray()
    central = bytearray()
    name0 = members[0][0]
    body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(packed), len(data),
                        len(name0), 0) + name0 + packed
    for m in members:
        name = m[0]
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc, len(packed),
                               len(data), len(name), 0, 0, 0, 0, 0, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(central), len(body), 0)
    return bytes(body + central + end)


def crc0_zip(p):
    data = bytearray(b"checked text, one byte flipped after the CRC was taken\n" * 20)
    data[10] ^= 0x20
    return zip_archive([(b"flipped.txt", 0, bytes(data), 0, len(data))])


def empty_shared_zip(p):
    text = b"after the empty twins\n"
    return zip_archive([(b"empty.txt", 0, b"", 0, 0), (b"empty twin.txt", 0, b"", 0, 0, 0),
                        (b"after.txt", 0, text, zlib.crc32(text), len(text))])


def device_names_zip(p):
    names = [b"CONIN$", b"CONOUT$/in.txt", b"com0.log", b"lpt9.dat", b"after.txt"]
    return zip_archive([(n, 0, n, zlib.crc32(n), len(n)) for n in names])


def nul_name_zip(p):
    names = [b"\0lead.txt", b"after.txt"]
    return zip_archive([(n, 0, b"x" + n, zlib.crc32(b"x" + n), len(n) + 1) for n in names])


def twins_zip(p):
    return zip_archive([(b"a", 0, b"", 0, 0) for _ in range(p["twins"])])


def long_lines_zip(p):
    line = b"A" * p["line_units"]
    csv = b"".join(b",".join(b"%d" % (f % 7) for f in range(p["csv_fields"])) + b"\r\n" for _ in range(2))
    members = [(b"line.txt", 0, line, zlib.crc32(line), len(line)), (b"wide.csv", 0, csv, zlib.crc32(csv), len(csv))]
    body = zip_archive(members)
    comment = b"c" * min(65535, p["line_units"] - 1)
    # The end record's comment length, then the comment.
    return body[:-2] + struct.pack("<H", len(comment)) + comment


# ---- 7z ----------------------------------------------------------------------------------

def number(v):
    """A 7z number in its full form: 8 bytes after an 0xFF marker (short below 0x80)."""
    if v < 0x80:
        return bytes([v])
    return b"\xff" + struct.pack("<Q", v)


def seven_zip(packed, header):
    start = struct.pack("<QQI", len(packed), len(header), zlib.crc32(header))
    return b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(start)) + start + packed + header


def names_property(names):
    units = b"".join(n.encode("utf-16-le") + b"\0\0" for n in names)
    return b"\x11" + number(len(units) + 1) + b"\0" + units


def empty_files_header(names, dummies=0):
    bits = bytes([0xFF]) * ((len(names) + 7) // 8)
    h = b"\x01\x05" + number(len(names))
    h += b"\x0e" + number(len(bits)) + bits + b"\x0f" + number(len(bits)) + bits
    h += names_property(names)
    h += b"\x19\x00" * dummies
    return h + b"\x00\x00"


def deep_7z(p):
    return seven_zip(b"", empty_files_header(["a/" * p["deep_depth"] + "f.txt"]))


def many_props_7z(p):
    names = ["f%d" % i for i in range(p["props_files"])]
    return seven_zip(b"", empty_files_header(names, p["props_dummies"]))


def reserve_7z(p):
    packed = bytes(16)
    h = b"\x01\x04\x06" + number(0) + number(1) + b"\x09" + number(len(packed)) + b"\x00"
    h += b"\x07\x0b\x01\x00" + bytes([0x01, 0x23, 0x03, 0x01, 0x01, 0x05, 0x5D, 0x00, 0x00, 0x10, 0x00])
    h += b"\x0c" + number(0x1FFFFFFF) + b"\x00"
    h += b"\x08\x0d" + number(1) + b"\x00\x00"
    h += b"\x05" + number(1) + names_property(["a.bin"]) + b"\x00\x00"
    return seven_zip(packed, h)


def tail_scan_7z(p):
    zeros = lzma.compress(bytes(2 << 20), format=lzma.FORMAT_RAW,
                          filters=[{"id": lzma.FILTER_LZMA2, "dict_size": 1 << 20}])
    f = bytearray(b"7z\xbc\xaf\x27\x1c\x00\x04" + bytes(24))
    f += zeros[:-1] * p["tail_copies"] + b"\x00"
    for _ in range(p["tail_fakes"]):
        packed = len(f) - 32
        stated = (1 << 64) - 1 - packed // 2
        f += b"\x17\x06\x00\x01\x09" + b"\xff" + struct.pack("<Q", packed)
        f += b"\x00\x07\x0b\x01\x00\x01\x21\x01\x18\x0c" + b"\xff" + struct.pack("<Q", stated)
        f += b"\x0a\x01\x12\x34\x56\x78\x00\x00"
    return bytes(f)


def lzma_of_zeros(head, size, form, dictionary=1 << 20):
    """head followed by zeros up to size bytes, LZMA-compressed a piece at a time (raw, for a
    7z coder, or an LZMA-alone frame), and the CRC-32 of those bytes."""
    if form == "alone":
        c = lzma.LZMACompressor(format=lzma.FORMAT_ALONE)
    else:
        c = lzma.LZMACompressor(format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA1, "dict_size": dictionary}])
    out = [c.compress(head)]
    crc = zlib.crc32(head)
    left = size - len(head)
    piece = bytes(1 << 20)
    while left > 0:
        n = min(left, len(piece))
        out.append(c.compress(piece[:n]))
        crc = zlib.crc32(piece[:n], crc)
        left -= n
    out.append(c.flush())
    return b"".join(out), crc


def chain_folder(size, crc, dictionary):
    """Coders Copy, Copy, LZMA bound so that the packed stream goes through LZMA, then Copy,
    then Copy (as 7-Zip writes -m0=Copy -m1=Copy -m2=LZMA), each stating size. (The seeds' small
    dictionary keeps the fuzz harness's tiny window steps cheap.)"""
    f = b"\x0b\x01\x00\x03" + b"\x01\x00" + b"\x01\x00" + bytes([0x23, 0x03, 0x01, 0x01, 0x05, 0x5D])
    f += struct.pack("<I", dictionary)
    f += number(0) + number(1) + number(1) + number(2)
    return f + b"\x0c" + number(size) * 3 + b"\x0a\x01" + struct.pack("<I", crc) + b"\x00"


def chain_7z(p, stated_dictionary=None):
    size, dictionary = p["chain_bytes"], p["chain_dictionary"]
    packed, crc = lzma_of_zeros(b"", size, "raw", dictionary)
    h = b"\x01\x04\x06" + number(0) + number(1) + b"\x09" + number(len(packed)) + b"\x00"
    h += b"\x07" + chain_folder(size, crc, stated_dictionary or dictionary)
    h += b"\x08\x0d" + number(1) + b"\x00\x00"
    h += b"\x05" + number(1) + names_property(["a.bin"]) + b"\x00\x00"
    return seven_zip(packed, h)


def wide_dictionary_7z(p):
    return chain_7z(p, stated_dictionary=0xFF010000)


def chain_header_7z(p):
    size, dictionary = p["chain_bytes"], p["chain_dictionary"]
    packed, crc = lzma_of_zeros(empty_files_header(["a.txt"]), size, "raw", dictionary)
    encoded = b"\x17\x06" + number(0) + number(1) + b"\x09" + number(len(packed)) + b"\x00"
    encoded += b"\x07" + chain_folder(size, crc, dictionary) + b"\x00"
    start = struct.pack("<QQI", len(packed), len(encoded), zlib.crc32(encoded))
    return b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(start)) + start + packed + encoded


def deflate_7z(p):
    size = p["deflate_bytes"]
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    out, crc, left, piece = [], 0, size, bytes(1 << 20)
    while left > 0:
        n = min(left, len(piece))
        out.append(c.compress(piece[:n]))
        crc = zlib.crc32(piece[:n], crc)
        left -= n
    out.append(c.flush())
    packed = b"".join(out)
    h = b"\x01\x04\x06" + number(0) + number(1) + b"\x09" + number(len(packed)) + b"\x00"
    h += b"\x07\x0b\x01\x00\x01\x03\x04\x01\x08\x0c" + number(size)
    h += b"\x0a\x01" + struct.pack("<I", crc) + b"\x00"
    h += b"\x08\x0d" + number(1) + b"\x00\x00"
    h += b"\x05" + number(1) + names_property(["a.txt"]) + b"\x00\x00"
    return seven_zip(packed, h)


FRAME_NAMES = ["a.bin", "a.dat", "a.dtx", "a.ltc", "a.txt", "a"]
_frames = {}


def zeros_frame(size):
    if size not in _frames:
        frame, _ = lzma_of_zeros(b"", size, "alone")
        frame = bytearray(frame)
        frame[5:13] = struct.pack("<Q", size)  # the size stated, as the game's frames do
        _frames[size] = bytes(frame)
    return _frames[size]


def frame_zip(p):
    data = zeros_frame(p["frame_bytes"])
    return zip_archive([(n.encode(), 0, data, zlib.crc32(data), len(data)) for n in FRAME_NAMES])


def stored_7z(files):
    """One Copy folder holding the files (name, bytes), their CRCs given."""
    packed = b"".join(d for _, d in files)
    h = b"\x01\x04\x06" + number(0) + number(1) + b"\x09" + number(len(packed)) + b"\x00"
    h += b"\x07\x0b\x01\x00\x01\x01\x00\x0c" + number(len(packed)) + b"\x00"
    h += b"\x08\x0d" + number(len(files)) + b"\x09" + b"".join(number(len(d)) for _, d in files[:-1])
    h += b"\x0a\x01" + b"".join(struct.pack("<I", zlib.crc32(d)) for _, d in files) + b"\x00\x00"
    h += b"\x05" + number(len(files)) + names_property([n for n, _ in files]) + b"\x00\x00"
    return seven_zip(packed, h)


def frame_7z(p):
    data = zeros_frame(p["frame_bytes"])
    return stored_7z([(n, data) for n in FRAME_NAMES])


def png_zip(name, side, depth, colour, row_bytes):
    """A ZIP holding one stored PNG of side x side pixels, every row row_bytes of zeros."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    c = zlib.compressobj(9)
    row = b"\0" + bytes(row_bytes)
    body = b"".join(c.compress(row) for _ in range(side)) + c.flush()
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, depth, colour, 0, 0, 0)) +
           chunk(b"IDAT", body) + chunk(b"IEND", b""))
    return zip_archive([(name, 0, png, zlib.crc32(png), len(png))])


def deep_png_zip(p):
    return png_zip(b"deep.png", p["png_side"], 16, 6, p["png_side"] * 8)


def bilevel_png_zip(p):
    side = p["bilevel_side"]
    return png_zip(b"bilevel.png", side, 1, 0, (side + 7) // 8)


def rgba_png_zip(p):
    return png_zip(b"rgba.png", p["rgba_side"], 8, 6, p["rgba_side"] * 4)


def empty_many_zip(p):
    # One local record; every central record names it, each under its own name.
    return zip_archive([(b"empty.txt", 0, b"", 0, 0)] +
                       [(b"empty%05d.txt" % i, 0, b"", 0, 0, 0) for i in range(1, p["empty_records"])])


# ---- REZ -----------------------------------------------------------------------------------

def rez_table():
    """The 1013-byte key table that scrambles directory blocks, by the rule that made it."""
    table, v = [], 0x51A7C0DE
    for _ in range(1013):
        v = (v * 1664525 + 1013904223) & 0xFFFFFFFF
        table.append(v >> 24)
    return table


def scramble(plain, base, t=rez_table()):
    return bytes((~(((b - 0x49) & 0xFF) ^ t[(base + i) % 1013])) & 0xFF for i, b in enumerate(plain))


def rez_header(root_pos, root_len):
    h = bytearray(168)
    h[0:2] = b"\r\n"
    sig = b"RezMgr Version 1 Copyright (C) 1995 MONOLITH INC."
    h[2:62] = sig.ljust(60, b" ")
    h[62:64] = b"\r\n"
    h[64:124] = b"LithTech Resource File".ljust(60, b" ")
    h[124:127] = b"\r\n\x1a"
    struct.pack_into("<IIII", h, 127, 1, root_pos, root_len, 0)
    struct.pack_into("<I", h, 143, 168)
    return bytes(h)


def dir_record(pos, size, name):
    return struct.pack("<IIIII", 1, pos, size, 0, len(name)) + name + b"\0"


def rez_zero_block(p):
    count = p["zero_records"]
    rec = len(dir_record(0, 0, b"D"))
    root_pos = 168
    zero_pos = root_pos + count * rec
    root = b"".join(dir_record(zero_pos, 4096, b"D") for _ in range(count))
    return rez_header(root_pos, len(root)) + scramble(root, root_pos) + bytes(4096)


def rez_shared(p):
    width, depth = p["shared_width"], p["shared_depth"]
    rec = len(dir_record(0, 0, b"D"))
    length = width * rec
    root_pos = 168
    body = bytearray()
    for k in range(depth):
        at = root_pos + k * length
        block = b"".join(dir_record(at + length, length, b"D%d" % i) for i in range(width))
        body += scramble(block, at)
    f = rez_header(root_pos, length) + bytes(body) + bytes(length)
    return f + bytes(max(0, p["shared_pad"] - len(f)))


def file_record(pos, size, name, ext=b"TXT"):
    ext_u32 = int.from_bytes(ext[::-1].ljust(4, b"\0"), "little")
    return struct.pack("<IIIIIIII", 0, pos, size, 0, 0, ext_u32, 0, len(name)) + name + b"\0\0" + bytes(32)


def rez_shared_data(p):
    count, size = p["shared_records"], p["shared_bytes"]
    data_pos = 168
    root_pos = data_pos + size
    root = b"".join(file_record(data_pos, size, b"R%d" % i) for i in range(count))
    return rez_header(root_pos, len(root)) + bytes(size) + scramble(root, root_pos)


SHAPES = {
    "deep.zip": deep_zip, "deep.7z": deep_7z, "deep_path.zip": deep_path_zip, "tail_scan.7z": tail_scan_7z,
    "many_props.7z": many_props_7z, "reserve.7z": reserve_7z, "rez_zero_block.rez": rez_zero_block,
    "rez_shared.rez": rez_shared, "overlap.zip": overlap_zip, "crc0.zip": crc0_zip,
    "empty_shared.zip": empty_shared_zip, "device_names.zip": device_names_zip, "nul_name.zip": nul_name_zip,
    "rez_shared_data.rez": rez_shared_data,
    "twins.zip": twins_zip, "long_lines.zip": long_lines_zip,
    "chain.7z": chain_7z, "wide_dictionary.7z": wide_dictionary_7z, "chain_header.7z": chain_header_7z, "deflate.7z": deflate_7z, "frame.zip": frame_zip, "frame.7z": frame_7z,
    "deep_png.zip": deep_png_zip, "bilevel_png.zip": bilevel_png_zip, "rgba_png.zip": rgba_png_zip,
    "empty_many.zip": empty_many_zip,
}


def main():
    out = sys.argv[1]
    size = sys.argv[2] if len(sys.argv) > 2 else "small"
    params = FULL if size == "full" else SMALL
    os.makedirs(out, exist_ok=True)
    for name, make in SHAPES.items():
        data = make(params)
        if size != "full":
            assert len(data) <= 65536, (name, len(data))
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
