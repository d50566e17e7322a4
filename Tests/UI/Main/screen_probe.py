#!/usr/bin/env python3
"""Looks at the test display for the window scripts:
  cursor             prints the X server's current cursor image: its size and how many pixels are not transparent;
                     exits 0 when every pixel is transparent (the pointer is hidden), 1 when some show
  png <ppm> <png>    writes a binary PPM screenshot (import ppm:...) as a PNG to look at
  band <ppm> <y0> <y1>
                     prints, for rows y0..y1-1 of the picture, the mean brightness (0..1), how much the brightness of
                     each row varies along it (mean of the rows' standard deviations) and the share of pixels
                     darker than 0.06
  line <ppm> <y0> <y1> <x0> <x1>
                     prints, of the rows y0..y1-1, the largest share of pixels in columns x0..x1-1 brighter than
                     0.15: near 1 where a lit line runs along the row
  diff <ppm> <ppm> <y0> <y1>
                     prints the mean absolute difference (0..1) of the two pictures over rows y0..y1-1
No third-party modules: the CI image has only the standard library."""

import ctypes
import struct
import sys
import zlib


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise SystemExit(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos:pos + width * height * 3]
    if len(pixels) != width * height * 3:
        raise SystemExit(f"{path}: cut short")
    return width, height, pixels


def write_png(path, width, height, pixels):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    stride = width * 3
    raw = b"".join(b"\0" + pixels[y * stride:(y + 1) * stride] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


def rows(path, y0, y1):
    width, height, pixels = read_ppm(path)
    y0, y1 = max(0, y0), min(height, y1)
    if y1 <= y0:
        raise SystemExit(f"{path}: rows {y0}..{y1} are outside the picture ({height} high)")
    for y in range(y0, y1):
        line = pixels[y * width * 3:(y + 1) * width * 3]
        yield [(0.2126 * line[i] + 0.7152 * line[i + 1] + 0.0722 * line[i + 2]) / 255.0
               for i in range(0, len(line), 3)]


def band(path, y0, y1):
    means, spreads, dark, count = [], [], 0, 0
    for line in rows(path, y0, y1):
        m = sum(line) / len(line)
        means.append(m)
        spreads.append((max(0.0, sum(v * v for v in line) / len(line) - m * m)) ** 0.5)
        dark += sum(1 for v in line if v < 0.06)
        count += len(line)
    print(f"mean={sum(means) / len(means):.4f} spread={sum(spreads) / len(spreads):.4f} dark={dark / count:.4f}")


def line(path, y0, y1, x0, x1):
    best = 0.0
    for row in rows(path, y0, y1):
        part = row[max(0, x0):x1]
        best = max(best, sum(1 for v in part if v > 0.15) / max(len(part), 1))
    print(f"line={best:.4f}")


def diff(a, b, y0, y1):
    total, count = 0.0, 0
    for la, lb in zip(rows(a, y0, y1), rows(b, y0, y1)):
        total += sum(abs(p - q) for p, q in zip(la, lb))
        count += len(la)
    print(f"diff={total / max(count, 1):.4f}")


class CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def cursor():
    # by soname: find_library runs a compiler or ldconfig, which takes a second on a busy machine
    x11 = ctypes.CDLL("libX11.so.6")
    xfixes = ctypes.CDLL("libXfixes.so.3")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    xfixes.XFixesQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_int)]
    xfixes.XFixesQueryVersion.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_int)]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]

    display = x11.XOpenDisplay(None)
    if not display:
        raise SystemExit("no X display")
    a, b = ctypes.c_int(), ctypes.c_int()
    if not xfixes.XFixesQueryExtension(display, ctypes.byref(a), ctypes.byref(b)):
        raise SystemExit("the X server has no XFIXES")
    major, minor = ctypes.c_int(5), ctypes.c_int(0)
    xfixes.XFixesQueryVersion(display, ctypes.byref(major), ctypes.byref(minor))
    image = xfixes.XFixesGetCursorImage(display)
    if not image:
        raise SystemExit("no cursor image")
    c = image.contents
    n = c.width * c.height
    # each pixel is ARGB in the low 32 bits of an unsigned long
    shown = sum(1 for i in range(n) if (c.pixels[i] >> 24) & 0xFF)
    print(f"cursor {c.width}x{c.height}, {shown} pixels not transparent")
    x11.XFree(image)
    x11.XCloseDisplay(display)
    return 0 if shown == 0 else 1


def main(args):
    if args[:1] == ["cursor"] and len(args) == 1:
        return cursor()
    if args[:1] == ["png"] and len(args) == 3:
        write_png(args[2], *read_ppm(args[1]))
        return 0
    if args[:1] == ["band"] and len(args) == 4:
        band(args[1], int(args[2]), int(args[3]))
        return 0
    if args[:1] == ["line"] and len(args) == 6:
        line(args[1], *(int(a) for a in args[2:]))
        return 0
    if args[:1] == ["diff"] and len(args) == 5:
        diff(args[1], args[2], int(args[3]), int(args[4]))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
