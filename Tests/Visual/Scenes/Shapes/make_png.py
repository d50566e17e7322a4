#!/usr/bin/env python3
"""Writes one small PNG test picture, valid or deliberately damaged.

usage: make_png.py CASE OUTPUT

Every case is built from raw rows with zlib and struct, so each one holds exactly the flaw its name says.
"""
import random
import struct
import sys
import zlib


def chunk(kind, data, crc=None):
    if crc is None:
        crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def header(width, height, depth, colour, interlace=0, compression=0, filtering=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, compression, filtering, interlace))


SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png(width, height, depth, colour, raw, extra=b"", compress=None, after=b"", end=True, ihdr=None):
    data = compress(raw) if compress else zlib.compress(raw, 9)
    out = SIGNATURE + (ihdr if ihdr is not None else header(width, height, depth, colour)) + extra
    out += chunk(b"IDAT", data)
    if end:
        out += chunk(b"IEND", b"")
    return out + after


def row_bytes(width, channels, depth):
    return (width * channels * depth + 7) // 8


def random_rows(rng, width, height, channels, depth, filters=(0,)):
    """Rows of random samples, each behind a filter byte taken in turn from `filters`; the filter is applied
    for real, so the picture is the random samples."""
    size = row_bytes(width, channels, depth)
    plain = [bytes(rng.randrange(256) for _ in range(size)) for _ in range(height)]
    return filtered(plain, channels, depth, filters)


def echo_rows(rng, width, height, channels, depth, filters=(0,)):
    """Rows that repeat one of the 40 rows above with a few bytes changed, so the compressor finds matches up to
    its whole 32 KiB window back; filtered as random_rows does."""
    size = row_bytes(width, channels, depth)
    plain = [bytes(rng.randrange(256) for _ in range(size))]
    for _ in range(height - 1):
        row = bytearray(plain[-rng.randint(1, min(40, len(plain)))])
        for _ in range(8):
            row[rng.randrange(size)] = rng.randrange(256)
        plain.append(bytes(row))
    return filtered(plain, channels, depth, filters)


def filtered(plain, channels, depth, filters):
    size = len(plain[0])
    bpp = max(1, channels * depth // 8)
    out = bytearray()
    prior = bytes(size)
    for y, row in enumerate(plain):
        kind = filters[y % len(filters)]
        out.append(kind)
        for x in range(size):
            a = row[x - bpp] if x >= bpp else 0
            b = prior[x]
            c = prior[x - bpp] if x >= bpp else 0
            if kind == 0:
                pred = 0
            elif kind == 1:
                pred = a
            elif kind == 2:
                pred = b
            elif kind == 3:
                pred = (a + b) // 2
            else:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            out.append((row[x] - pred) & 0xFF)
        prior = row
    return bytes(out)


def flat_rows(width, height, channels, depth, value=0x80):
    return (b"\x00" + bytes([value]) * row_bytes(width, channels, depth)) * height


def stored(raw):
    c = zlib.compressobj(0)
    return c.compress(raw) + c.flush()


def fixed(raw):
    c = zlib.compressobj(9, zlib.DEFLATED, 15, 9, zlib.Z_FIXED)
    return c.compress(raw) + c.flush()


def main():
    case, out = sys.argv[1], sys.argv[2]
    rng = random.Random(case)
    cases = {}

    # Every filter type on random samples at several depths: the decoder must undo each exactly.
    for name, w, h, ch, colour, depth in [
        ("filters_rgb8", 23, 15, 3, 2, 8), ("filters_rgba16", 17, 15, 4, 6, 16),
        ("filters_grey2", 29, 15, 1, 0, 2), ("filters_ga8", 19, 15, 2, 4, 8),
    ]:
        cases[name] = (lambda w=w, h=h, ch=ch, colour=colour, depth=depth:
                       png(w, h, depth, colour, random_rows(rng, w, h, ch, depth, (0, 1, 2, 3, 4))))
    cases["stored_blocks"] = lambda: png(120, 250, 8, 6, random_rows(rng, 120, 250, 4, 8, (0, 4)), compress=stored)
    cases["fixed_blocks"] = lambda: png(40, 30, 8, 2, random_rows(rng, 40, 30, 3, 8, (1, 2)), compress=fixed)
    cases["split_idat"] = lambda: split_idat(rng)
    # Transparency keys at full precision.
    cases["rgb16_trns"] = lambda: rgb16_trns()
    for depth in (1, 2, 4, 8, 16):
        cases[f"grey{depth}_trns"] = lambda depth=depth: grey_trns(rng, depth)
    cases["palette_short"] = lambda: palette_short()
    cases["wide_2048"] = lambda: png(2048, 1, 8, 0, flat_rows(2048, 1, 1, 8))
    cases["wide_2049"] = lambda: png(2049, 1, 8, 0, flat_rows(2049, 1, 1, 8))
    cases["tall_3000"] = lambda: png(1, 3000, 8, 0, flat_rows(1, 3000, 1, 8))
    cases["zero_height"] = lambda: png(4, 0, 8, 0, b"\x00")
    cases["one_rgba"] = lambda: png(1, 1, 8, 6, b"\x00\x11\x22\x33\x44")
    cases["filter5"] = lambda: png(4, 3, 8, 2, b"\x00" + bytes(12) + b"\x05" + bytes(12) + b"\x00" + bytes(12))
    cases["preset_dictionary"] = lambda: preset_dictionary()
    cases["one_byte_more"] = lambda: png(4, 3, 8, 0, flat_rows(4, 3, 1, 8) + b"\x00")
    cases["one_byte_less"] = lambda: png(4, 3, 8, 0, flat_rows(4, 3, 1, 8)[:-1])
    cases["truncated_deflate"] = lambda: png(64, 64, 8, 2, random_rows(rng, 64, 64, 3, 8),
                                             compress=lambda raw: zlib.compress(raw, 9)[:900])
    cases["bad_zlib_method"] = lambda: png(4, 3, 8, 0, flat_rows(4, 3, 1, 8), compress=lambda raw: b"\x79\x5e" + zlib.compress(raw)[2:])
    cases["bad_zlib_check"] = lambda: png(4, 3, 8, 0, flat_rows(4, 3, 1, 8), compress=lambda raw: b"\x78\x9d" + zlib.compress(raw)[2:])
    cases["no_iend"] = lambda: png(4, 3, 8, 0, flat_rows(4, 3, 1, 8), end=False) + chunk(b"tEXt", b"Comment\x00no end here")
    cases["no_idat"] = lambda: SIGNATURE + header(4, 3, 8, 0) + chunk(b"tEXt", b"Comment\x00nothing") + chunk(b"IEND", b"")
    cases["no_header"] = lambda: SIGNATURE + chunk(b"tEXt", b"Comment\x00nothing") + chunk(b"IDAT", zlib.compress(flat_rows(4, 3, 1, 8))) + chunk(b"IEND", b"")
    cases["after_iend"] = lambda: png(4, 3, 8, 0, flat_rows(4, 3, 1, 8), after=b"trailing bytes that are not a chunk at all")
    cases["bad_crc"] = lambda: (SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 3, 8, 0, 0, 0, 0), crc=0)
                                + chunk(b"IDAT", zlib.compress(flat_rows(4, 3, 1, 8)), crc=1) + chunk(b"IEND", b"", crc=2))
    cases["chunk_past_end"] = lambda: png(4, 3, 8, 0, flat_rows(4, 3, 1, 8), end=False)[:-5]
    cases["short_header"] = lambda: png(4, 3, 8, 0, flat_rows(4, 3, 1, 8), ihdr=chunk(b"IHDR", struct.pack(">IIBBBB", 4, 3, 8, 0, 0, 0)))
    cases["compression_method"] = lambda: png(4, 3, 8, 0, flat_rows(4, 3, 1, 8), ihdr=header(4, 3, 8, 0, compression=1))
    cases["filter_method"] = lambda: png(4, 3, 8, 0, flat_rows(4, 3, 1, 8), ihdr=header(4, 3, 8, 0, filtering=1))
    cases["interlace_flag"] = lambda: png(4, 3, 8, 0, flat_rows(4, 3, 1, 8), ihdr=header(4, 3, 8, 0, interlace=1))
    cases["rgb_depth4"] = lambda: png(4, 3, 4, 2, flat_rows(4, 3, 3, 4))
    cases["colour_type5"] = lambda: png(4, 3, 8, 5, flat_rows(4, 3, 1, 8))
    cases["palette16"] = lambda: png(4, 3, 16, 3, flat_rows(4, 3, 1, 16), extra=chunk(b"PLTE", bytes(6)))
    cases["palette_missing"] = lambda: png(4, 3, 8, 3, flat_rows(4, 3, 1, 8, 0))
    cases["palette_ragged"] = lambda: png(4, 3, 8, 3, flat_rows(4, 3, 1, 8, 0), extra=chunk(b"PLTE", bytes(7)))
    cases["later_header"] = lambda: png(4, 3, 8, 0, flat_rows(5, 2, 1, 8),
                                        extra=header(5, 2, 8, 0))

    # Pictures of several hundred KiB of rows, with matches reaching back across everything decoded so far.
    every = (0, 1, 2, 3, 4)
    palette = chunk(b"PLTE", bytes(range(192)) + bytes(576)) + chunk(b"tRNS", bytes(range(0, 256, 4)))
    cases["echo_rgb8"] = lambda: png(300, 300, 8, 2, echo_rows(rng, 300, 300, 3, 8, every))
    cases["echo_rgba8"] = lambda: png(200, 300, 8, 6, echo_rows(rng, 200, 300, 4, 8, every))
    cases["echo_grey16"] = lambda: png(250, 300, 16, 0, echo_rows(rng, 250, 300, 1, 16, every))
    cases["echo_palette"] = lambda: png(700, 300, 8, 3, echo_rows(rng, 700, 300, 1, 8, every), extra=palette)
    cases["echo_stored"] = lambda: png(300, 300, 8, 2, echo_rows(rng, 300, 300, 3, 8, every), compress=stored)
    cases["echo_fast"] = lambda: png(300, 300, 8, 2, echo_rows(rng, 300, 300, 3, 8, every),
                                     compress=lambda raw: zlib.compress(raw, 1))
    # A row filter 5 far down: with the stream whole, the filter is the fault; cut short, the stream is.
    cases["echo_filter5"] = lambda: png(300, 300, 8, 2, with_filter(echo_rows(rng, 300, 300, 3, 8), 901, 250, 5))
    cases["echo_filter5_cut"] = lambda: png(300, 300, 8, 2, with_filter(echo_rows(rng, 300, 300, 3, 8), 901, 100, 5),
                                            compress=lambda raw: zlib.compress(raw, 9)[:-2000])

    with open(out, "wb") as f:
        f.write(cases[case]())


def with_filter(raw, stride, row, kind):
    out = bytearray(raw)
    out[row * stride] = kind
    return bytes(out)


def split_idat(rng):
    # The compressed stream split over many IDAT chunks of odd sizes.
    raw = random_rows(rng, 30, 20, 3, 8, (0, 2, 4))
    data = zlib.compress(raw, 6)
    out = SIGNATURE + header(30, 20, 8, 2)
    pieces = [data[i:i + 37] for i in range(0, len(data), 37)]
    for piece in pieces:
        out += chunk(b"IDAT", piece)
    return out + chunk(b"IEND", b"")


def grey_trns(rng, depth):
    # Samples drawn from the key, its neighbour and random values, so the key occurs often at every depth.
    key = 1 if depth < 16 else 0x1234
    top = (1 << depth) - 1
    width, height = 21, 9
    raw = bytearray()
    for _ in range(height):
        samples = [rng.choice([key, key ^ 1, rng.randrange(top + 1)]) for _ in range(width)]
        raw.append(0)
        if depth == 16:
            raw += b"".join(struct.pack(">H", s) for s in samples)
        else:
            bits = "".join(format(s, f"0{depth}b") for s in samples)
            bits += "0" * (-len(bits) % 8)
            raw += bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    return png(width, height, depth, 0, bytes(raw), extra=chunk(b"tRNS", struct.pack(">H", key)))


def rgb16_trns():
    # The key 0x1234 0x5678 0x9ABC; the second pixel differs only in the low byte of blue.
    key = (0x1234, 0x5678, 0x9ABC)
    pixels = [key, (0x1234, 0x5678, 0x9ABD), (0xFFFF, 0, 0x8000)]
    raw = b"\x00" + b"".join(struct.pack(">HHH", *p) for p in pixels)
    return png(3, 1, 16, 2, raw, extra=chunk(b"tRNS", struct.pack(">HHH", *key)))


def palette_short():
    # Two palette entries and one transparency byte, with indices 0 to 3.
    palette = bytes([10, 20, 30, 40, 50, 60])
    raw = b"\x00" + bytes([0, 1, 2, 3])
    return png(4, 1, 8, 3, raw, extra=chunk(b"PLTE", palette) + chunk(b"tRNS", b"\x80"))


def preset_dictionary():
    dictionary = b"\x00" * 64
    c = zlib.compressobj(9, zlib.DEFLATED, 15, 9, zlib.Z_DEFAULT_STRATEGY, dictionary)
    raw = flat_rows(4, 3, 1, 8, 0)
    return png(4, 3, 8, 0, raw, compress=lambda r: c.compress(r) + c.flush())


if __name__ == "__main__":
    main()
