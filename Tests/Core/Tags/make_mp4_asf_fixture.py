#!/usr/bin/python3
"""Makes one tagged MP4 or ASF file for the MP4/ASF tag-reader tests.

usage: make_mp4_asf_fixture.py KIND OUTPUT

The audio comes from ffmpeg (AAC, ALAC, WMA 2), the tags from python3-mutagen. Tools run from argument lists,
never a shell. Runs with Debian's python3, which has mutagen.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from mutagen.asf import ASF, ASFByteArrayAttribute, ASFUnicodeAttribute
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes([y * 40 % 256, 80, 128]) * width for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def encode(out, codec, extra=()):
    run("ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3:sample_rate=44100",
        "-c:a", codec, *extra, out)


def gnre_in_place(path, index):
    """mutagen does not write the numeric genre item: rewrite a two-letter text genre item of the same size."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    at = data.find(b"\xa9gen")
    if at < 0 or data[at + 4:at + 8] != struct.pack(">I", 18) or data[at + 8:at + 12] != b"data":
        raise SystemExit("unexpected genre layout")
    data[at:at + 4] = b"gnre"
    data[at + 12:at + 16] = struct.pack(">I", 0)  # implicit type
    data[at + 20:at + 22] = struct.pack(">H", index)
    with open(path, "wb") as f:
        f.write(data)


def m4a(codec, extra):
    def make(tmp, out):
        encode(out, codec, extra)
        f = MP4(out)
        f["\xa9nam"] = "MP4 Title"
        f["\xa9ART"] = "MP4 Artist"
        f["\xa9alb"] = "MP4 Album"
        f["aART"] = "MP4 Album Artist"
        f["\xa9day"] = "2004"
        f["\xa9wrt"] = "MP4 Composer"
        f["trkn"] = [(3, 12)]
        f["disk"] = [(1, 2)]
        f["\xa9gen"] = "zz"
        f["covr"] = [MP4Cover(png(2, 2), imageformat=MP4Cover.FORMAT_PNG)]
        f["----:com.apple.iTunes:replaygain_track_gain"] = [MP4FreeForm(b"-6.50 dB")]
        f["----:org.example:Mood"] = [MP4FreeForm(b"calm")]
        f.save()
        gnre_in_place(out, 18)
    return make


def asf_picture(kind, mime, data):
    return (struct.pack("<BI", kind, len(data)) + mime.encode("utf-16-le") + b"\0\0" + "cover".encode("utf-16-le")
            + b"\0\0" + data)


def wma(tmp, out):
    encode(out, "wmav2", ("-b:a", "64k"))
    f = ASF(out)
    f["Title"] = "WMA Title"
    f["Author"] = "WMA Artist"
    f["WM/AlbumTitle"] = "WMA Album"
    f["WM/Genre"] = "Jazz"
    f["WM/TrackNumber"] = "7/12"
    f["WM/PartOfSet"] = "2/3"
    f["ReplayGain_Track_Gain"] = "-4.25 dB"
    f["WM/Picture"] = [ASFByteArrayAttribute(asf_picture(3, "image/png", png(3, 3)))]
    f.save()


KINDS = {
    "aac": m4a("aac", ("-b:a", "64k")),
    "alac": m4a("alac", ()),
    "wma": wma,
}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in KINDS:
        print(__doc__, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as tmp:
        KINDS[sys.argv[1]](tmp, sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
