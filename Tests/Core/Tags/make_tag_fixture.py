#!/usr/bin/python3
"""Makes one tagged audio file for the tag-reader tests.

usage: make_tag_fixture.py KIND OUTPUT

The audio comes from sox, lame, flac, oggenc and opusenc; the tags from python3-mutagen, metaflac, vorbiscomment
and opusenc, or, where no tool writes the layout under test, from chunks put together here. Tools run from
argument lists, never a shell. Runs with Debian's python3, which has mutagen.
"""
import base64
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from mutagen.apev2 import APEv2, APEValue, BINARY
from mutagen.flac import FLAC, Picture
from mutagen.id3 import APIC, COMM, ID3, TALB, TCON, TDRC, TIT2, TPE1, TRCK, TXXX


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def png(width, height, extra_idat=b""):
    """A valid RGB PNG; extra_idat adds an unread chunk of that content to make the file large."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes([y * 40 % 256, 80, 128]) * width for y in range(height))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    if extra_idat:
        out += chunk(b"prVt", extra_idat)
    return out + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def flac_picture_block(kind, mime, data):
    m = mime.encode()
    return (struct.pack(">II", kind, len(m)) + m + struct.pack(">I", 0) + struct.pack(">IIII", 1, 1, 24, 0)
            + struct.pack(">I", len(data)) + data)


def sine(tmp, name, fmt_args=()):
    path = os.path.join(tmp, name)
    run("sox", "-n", "-r", "44100", "-c", "1", "-b", "16", *fmt_args, path, "synth", "0.2", "sine", "440")
    return path


def id3_bytes(tmp, frames, version=4):
    path = os.path.join(tmp, "tag.id3")
    open(path, "wb").close()
    tag = ID3()
    for f in frames:
        tag.add(f)
    tag.save(path, v2_version=version, v1=0, padding=lambda info: 0)
    with open(path, "rb") as f:
        return f.read()


def id3v1(title, artist, album, year, comment, track, genre):
    def field(text, n):
        return text.encode("latin-1")[:n].ljust(n, b"\0")
    return (b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) + field(comment, 28)
            + b"\0" + bytes([track, genre]))


def riff_chunk(kind, data, big_endian=False):
    size = struct.pack(">I" if big_endian else "<I", len(data))
    return kind + size + data + (b"\0" if len(data) % 2 else b"")


def mp3_all(tmp, out):
    """ID3v2.4 at the start, then APEv2, then ID3v1: each holds fields the others lack."""
    run("lame", "--quiet", "-b", "64", sine(tmp, "a.wav"), out)
    tag = ID3()
    tag.add(TIT2(encoding=3, text="ID3 Title"))
    tag.add(TPE1(encoding=3, text=["A", "B"]))
    tag.add(TRCK(encoding=3, text="3/12"))
    tag.save(out, v2_version=4, v1=0)
    ape = APEv2()
    ape["Title"] = "APE Title"
    ape["Album"] = "APE Album"
    ape["Composer"] = "APE Composer"
    ape["Cover Art (Front)"] = APEValue(b"cover.png\0" + png(2, 2), BINARY)
    ape.save(out)
    with open(out, "ab") as f:
        f.write(id3v1("V1 Title", "V1 Artist", "V1 Album", "1999", "V1 Comment", 7, 17))


def mp3_v1_only(tmp, out):
    """An ID3v1.1 tag as mutagen writes it, with the ID3v2 tag it came from taken away."""
    mp3 = os.path.join(tmp, "a.mp3")
    run("lame", "--quiet", "-b", "64", sine(tmp, "a.wav"), mp3)
    tag = ID3()
    tag.add(TIT2(encoding=0, text="Only V1"))
    tag.add(TPE1(encoding=0, text="V1 Band"))
    tag.add(TRCK(encoding=0, text="5/9"))
    tag.add(TCON(encoding=0, text="Jazz"))
    tag.save(mp3, v2_version=4, v1=2)
    with open(mp3, "rb") as f:
        data = f.read()
    if data[:3] != b"ID3" or data[-128:-125] != b"TAG":
        raise SystemExit("unexpected layout")
    size = (data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]
    with open(out, "wb") as o:
        o.write(data[10 + size:])


def mp3_v23(tmp, out):
    """ID3v2.3 with UTF-16 texts, described comments, user texts and a JPEG cover."""
    run("lame", "--quiet", "-b", "64", sine(tmp, "a.wav"), out)
    tag = ID3()
    tag.add(TIT2(encoding=1, text="Ünïcødé ☃ 𝄞"))
    tag.add(TPE1(encoding=1, text="Solo"))
    tag.add(TALB(encoding=0, text="Latin Album"))
    tag.add(TDRC(encoding=0, text="2001"))
    tag.add(TCON(encoding=0, text="(17)"))
    tag.add(TXXX(encoding=1, desc="REPLAYGAIN_TRACK_GAIN", text="-7.20 dB"))
    tag.add(TXXX(encoding=3, desc="Album Artist", text="Various"))
    tag.add(COMM(encoding=1, lang="eng", desc="iTunNORM", text=" 00000A0B 00000C0D"))
    tag.add(COMM(encoding=1, lang="eng", desc="", text="Plain comment"))
    tag.add(APIC(encoding=0, mime="image/jpg", type=3, desc="front", data=b"\xff\xd8\xff\xe0fakejpeg"))
    tag.save(out, v2_version=3, v1=0)


def flac_tags(tmp, out):
    run("flac", "-s", "-f", "-o", out, sine(tmp, "a.wav"))
    back = os.path.join(tmp, "back.jpg")
    front = os.path.join(tmp, "front.png")
    with open(back, "wb") as f:
        f.write(b"\xff\xd8\xff\xe0back")
    with open(front, "wb") as f:
        f.write(png(3, 3))
    run("metaflac", "--remove-all-tags",
        "--set-tag=ARTIST=A", "--set-tag=ARTIST=B", "--set-tag=TITLE=First", "--set-tag=TITLE=Second",
        "--set-tag=R128_TRACK_GAIN=-2560", "--set-tag=REPLAYGAIN_ALBUM_GAIN=+3.5 dB",
        "--set-tag=TRACKNUMBER=/12", "--set-tag=tracktotal=9", "--set-tag=Custom Key=custom value",
        "--import-picture-from=0|image/jpeg|back|1x1x24|" + back,
        "--import-picture-from=3|image/png|front||" + front, out)


def flac_mutagen_picture(tmp, out):
    """Comments and a front-cover picture block written by mutagen."""
    run("flac", "-s", "-f", "-o", out, sine(tmp, "a.wav"))
    f = FLAC(out)
    f["TITLE"] = "Mutagen FLAC"
    f["REPLAYGAIN_TRACK_PEAK"] = "0.98765"
    picture = Picture()
    picture.type = 3
    picture.mime = "image/jpeg"
    picture.data = b"\xff\xd8\xff\xe0mutagen"
    f.add_picture(picture)
    f.save()


def flac_id3(tmp, out):
    """A FLAC file behind a leading ID3v2 tag, as some taggers leave it."""
    flac = os.path.join(tmp, "plain.flac")
    run("flac", "-s", "-f", "-o", flac, sine(tmp, "a.wav"))
    run("metaflac", "--remove-all-tags", "--set-tag=TITLE=Vorbis Title", flac)
    tag = id3_bytes(tmp, [TIT2(encoding=3, text="ID3 Title"), TALB(encoding=3, text="ID3 Album")])
    with open(flac, "rb") as f, open(out, "wb") as o:
        o.write(tag + f.read())


def ogg_vorbis(tmp, out):
    run("oggenc", "-Q", "-o", out, sine(tmp, "a.wav"))
    picture = base64.b64encode(flac_picture_block(3, "image/png", png(2, 2))).decode()
    run("vorbiscomment", "-w", "-t", "TITLE=Ogg Title", "-t", "ARTIST=Ogg Artist", "-t", "GENRE=Rock",
        "-t", "GENRE=Pop", "-t", "METADATA_BLOCK_PICTURE=" + picture, out)


def opus_big_picture(tmp, out):
    """A picture large enough that the OpusTags packet runs over several pages."""
    big = os.path.join(tmp, "big.png")
    with open(big, "wb") as f:
        f.write(png(4, 4, os.urandom(150000)))
    run("opusenc", "--quiet", "--title", "Opus Title", "--artist", "Opus Artist",
        "--comment", "REPLAYGAIN_TRACK_GAIN=-3.00 dB", "--picture", "3||||" + big, sine(tmp, "a.wav"), out)


def wave_id3_info(tmp, out):
    with open(sine(tmp, "a.wav"), "rb") as f:
        wav = f.read()
    info = b"INFO" + riff_chunk(b"INAM", b"Info Title\0") + riff_chunk(b"IART", b"Info Artist\0") \
        + riff_chunk(b"ICRD", b"2010\0") + riff_chunk(b"ITRK", b"4\0")
    tag = id3_bytes(tmp, [TIT2(encoding=3, text="ID3 Title")])
    body = wav[12:] + riff_chunk(b"LIST", info) + riff_chunk(b"id3 ", tag)
    with open(out, "wb") as o:
        o.write(b"RIFF" + struct.pack("<I", len(body) + 4) + b"WAVE" + body)


def aiff_text_id3(tmp, out):
    with open(sine(tmp, "a.aiff"), "rb") as f:
        aiff = f.read()
    tag = id3_bytes(tmp, [TPE1(encoding=3, text="ID3 Artist")])
    body = aiff[12:] + riff_chunk(b"NAME", b"Aiff Name", True) + riff_chunk(b"AUTH", b"Aiff Author", True) \
        + riff_chunk(b"ANNO", b"A note", True) + riff_chunk(b"ID3 ", tag, True)
    with open(out, "wb") as o:
        o.write(b"FORM" + struct.pack(">I", len(body) + 4) + aiff[8:12] + body)


KINDS = {
    "mp3-all": mp3_all,
    "mp3-v1-only": mp3_v1_only,
    "mp3-v23": mp3_v23,
    "flac-tags": flac_tags,
    "flac-mutagen-picture": flac_mutagen_picture,
    "flac-id3": flac_id3,
    "ogg-vorbis": ogg_vorbis,
    "opus-big-picture": opus_big_picture,
    "wave-id3-info": wave_id3_info,
    "aiff-text-id3": aiff_text_id3,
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
