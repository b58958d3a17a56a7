# Makes one small audio file of a kind other programs write (or damage): the audio by ffmpeg,
# sox, lame, flac or wavpack, the tags by mutagen, then, where the kind says, a few bytes edited
# as the writers that leave such files do. Prints nothing; the file is <dir>/<kind>.<ext>.
#   make_fixture.py <kind> <dir>
import os
import random
import struct
import subprocess
import sys
import zlib

import mutagen.apev2
import mutagen.asf
import mutagen.flac
import mutagen.id3 as id3

kind, folder = sys.argv[1], sys.argv[2]


def run(*cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def path(ext):
    return os.path.join(folder, kind + "." + ext)


def ffmpeg(out, seconds=1.0, *codec):
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}", "-ac", "2",
        "-ar", "44100", *codec, out)


def mp3(out, seconds=1.0):
    wav = out + ".wav"
    ffmpeg(wav, seconds)
    run("lame", "--quiet", "-b", "128", wav, out)
    os.remove(wav)


def synchsafe(n):
    return bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])


def frame23(fid, data, flags=b"\0\0"):
    return fid.encode() + struct.pack(">I", len(data)) + flags + data


def tag(version, body, padding=256, flags=0):
    body += b"\0" * padding
    return b"ID3" + bytes([version, 0, flags]) + synchsafe(len(body)) + body


def latin1(text):
    return b"\0" + text.encode("latin-1")


def with_tag(out, tag_bytes, prefix=b""):
    audio = open(out, "rb").read()
    open(out, "wb").write(prefix + tag_bytes + audio)


def mutagen_mp3(out, frames, version=3, v1=False):
    tags = id3.ID3()
    for f in frames:
        tags.add(f)
    tags.save(out, v2_version=version, v1=2 if v1 else 0)


def ape_cover():
    return b"cover.jpg\0" + b"\xff\xd8\xff\xe0" + bytes(random.Random(1).getrandbits(8) for _ in range(300))


if kind == "mp3-ext-flag":
    # Version 2.4 with the extended-header flag set but no extended header.
    out = path("mp3")
    mp3(out)
    mutagen_mp3(out, [id3.TIT2(text="Title"), id3.TPE1(text="Artist"), id3.TALB(text="Album")], 4)
    data = bytearray(open(out, "rb").read())
    data[5] |= 0x40
    open(out, "wb").write(data)
elif kind == "mp3-flagged-frames":
    # A compressed artist, an encrypted private frame and a grouped comment between plain ones.
    out = path("mp3")
    mp3(out)
    artist = latin1("Compressed artist")
    body = frame23("TIT2", latin1("Title"))
    body += frame23("TPE1", struct.pack(">I", len(artist)) + zlib.compress(artist), b"\0\x80")
    body += frame23("PRIV", b"\x80" + b"secret bytes", b"\0\x40")
    body += frame23("COMM", b"\x07" + b"\0eng\0Grouped comment", b"\0\x20")
    body += frame23("TALB", latin1("Album"))
    with_tag(out, tag(3, body))
elif kind == "mp3-two-artists":
    out = path("mp3")
    mp3(out)
    body = frame23("TPE1", latin1("First")) + frame23("TIT2", latin1("Title")) + frame23("TPE1", latin1("Second"))
    with_tag(out, tag(3, body))
elif kind == "mp3-padding-junk":
    # Padding that is not zero: a writer's left-over bytes after the last frame.
    out = path("mp3")
    mp3(out)
    body = frame23("TPE1", latin1("Artist")) + frame23("TIT2", latin1("Title"))
    t = bytearray(tag(3, body, 512))
    t[10 + len(body) : 10 + len(body) + 24] = b"JUNKJUNKJUNKJUNKJUNKJUNK"
    with_tag(out, bytes(t))
elif kind == "mp3-leading-junk":
    # A few stray bytes before the tag.
    out = path("mp3")
    mp3(out)
    body = frame23("TIT2", latin1("Title")) + frame23("TPE1", latin1("Artist"))
    with_tag(out, tag(3, body), b"\0\0\0junk\0")
elif kind == "mp3-replaygain":
    out = path("mp3")
    mp3(out)
    mutagen_mp3(out, [id3.TIT2(text="Title"),
                      id3.TXXX(desc="replaygain_track_gain", text="+9.27 dB"),
                      id3.TXXX(desc="replaygain_track_peak", text="0.988123456789"),
                      id3.TXXX(desc="replaygain_album_gain", text="-1.5 dB")])
elif kind == "mp3-lyrics3":
    # ID3v1 with a Lyrics3 v2 block in front of it (lyrics, author, an extended title).
    out = path("mp3")
    mp3(out)
    fields = b""
    for fid, value in ((b"IND", b"10"), (b"LYR", b"First line\r\nSecond line"), (b"AUT", b"Writer"),
                       (b"ETT", b"A title longer than thirty characters")):
        fields += fid + b"%05d" % len(value) + value
    block = b"LYRICSBEGIN" + fields
    block += b"%06d" % len(block) + b"LYRICS200"
    v1 = b"TAG" + b"Short title".ljust(30, b"\0") + b"Artist".ljust(30, b"\0") + b"".ljust(30, b"\0")
    v1 += b"2001" + b"Comment".ljust(28, b"\0") + b"\0\x05" + b"\x11"
    open(out, "ab").write(block + v1)
elif kind == "mp3-v24-values":
    # Version 2.4 text frames with two values each, and a bare genre number.
    out = path("mp3")
    mp3(out)
    mutagen_mp3(out, [id3.TIT2(text="Title"), id3.TPE1(text=["One", "Two"]), id3.TCON(text="13")], 4)
elif kind == "mp3-v22":
    # A version 2.2 tag with its disc frame.
    out = path("mp3")
    mp3(out)
    def frame22(fid, data):
        return fid.encode() + struct.pack(">I", len(data))[1:] + data
    body = frame22("TT2", latin1("Title")) + frame22("TPA", latin1("2/3")) + frame22("TCO", latin1("(17)"))
    with_tag(out, tag(2, body))
elif kind.startswith("mp3-short-"):
    # A sound of one to three frames' length, as FFmpeg encodes it (three to five frames with
    # its own first one), tagged.
    out = path("mp3")
    frames = int(kind[-1])
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"sine=frequency=440:duration={frames * 1152 / 44100}",
        "-ac", "1", "-ar", "44100", "-c:a", "libmp3lame", "-b:a", "128k", out)
    mutagen_mp3(out, [id3.TIT2(text="Short sound"), id3.TPE1(text="Artist")])
elif kind == "flac-two-comment-blocks":
    out = path("flac")
    ffmpeg(out, 1.0, "-c:a", "flac")
    f = mutagen.flac.FLAC(out)
    f["TITLE"] = "Title"
    f["ARTIST"] = "First artist"
    f.save()
    data = open(out, "rb").read()
    # A second comment block behind the first, with another artist.
    pos, blocks = 4, []
    while True:
        header = data[pos]
        length = int.from_bytes(data[pos + 1 : pos + 4], "big")
        blocks.append((header & 0x7F, data[pos + 4 : pos + 4 + length]))
        pos += 4 + length
        if header & 0x80:
            break
    vendor = b"other tagger"
    second = struct.pack("<I", len(vendor)) + vendor + struct.pack("<I", 1)
    field = b"ARTIST=Second block artist"
    second += struct.pack("<I", len(field)) + field
    at = [t for t, _ in blocks].index(4) + 1
    blocks.insert(at, (4, second))
    out_data = b"fLaC"
    for i, (t, body) in enumerate(blocks):
        out_data += bytes([t | (0x80 if i == len(blocks) - 1 else 0)]) + len(body).to_bytes(3, "big") + body
    open(out, "wb").write(out_data + data[pos:])
elif kind == "flac-replaygain-empty-vendor":
    out = path("flac")
    ffmpeg(out, 1.0, "-c:a", "flac")
    f = mutagen.flac.FLAC(out)
    f.tags.vendor = ""
    f["TITLE"] = "Title"
    f["REPLAYGAIN_TRACK_GAIN"] = "+9.27 dB"
    f["REPLAYGAIN_TRACK_PEAK"] = "0.988123456789"
    f.save()
elif kind == "aiff-odd-chunk":
    # An odd sound chunk whose pad byte the form size leaves out (sox writes them so).
    out = path("aiff")
    run("sox", "-n", "-r", "8000", "-c", "1", "-b", "8", "-e", "signed", out, "synth", "0.125125", "sine", "440")
elif kind == "wma-attributes":
    out = path("wma")
    ffmpeg(out, 1.0, "-c:a", "wmav2", "-b:a", "64k")
    f = mutagen.asf.ASF(out)
    f["Title"] = "Title"
    f["WM/Track"] = mutagen.asf.ASFDWordAttribute(5)
    f["WM/TrackNumber"] = "6/15"
    f["WMFSDKVersion"] = "12.0.7601.17514"
    f["WM/Mood"] = ""
    f["WM/AlbumTitle"] = "Album"
    f["WM/Year"] = "2004"
    f.save()
elif kind in ("wv-ape", "mpc-ape"):
    # APEv2 keys as other taggers spell them, a cover with its own file name and ReplayGain as
    # written by its tools; no ID3v2 tag.
    wav = os.path.join(folder, kind + ".wav")
    ffmpeg(wav)
    out = path("wv" if kind == "wv-ape" else "mpc")
    if kind == "wv-ape":
        run("wavpack", "-q", "-y", wav, "-o", out)
    else:
        run("mpcenc", "--silent", "--overwrite", wav, out)
    os.remove(wav)
    t = mutagen.apev2.APEv2()
    t["Title"] = "Title"
    t["Artist"] = "Artist"
    t["Album"] = "Album"
    t["Replaygain_Track_Gain"] = "+9.27 dB"
    t["Replaygain_Track_Peak"] = "0.988123456789"
    t["Cover Art (Front)"] = mutagen.apev2.APEValue(ape_cover(), mutagen.apev2.BINARY)
    t.save(out)
elif kind == "dsd-wv":
    # Two seconds of DSD64 noise, as a DSF file, packed by wavpack.
    dsf = os.path.join(folder, kind + ".dsf")
    rate, ch, samples = 2822400, 2, 2822400 * 2
    blocks = (samples // 8 + 4095) // 4096
    rnd = random.Random(2)
    data = bytes(rnd.getrandbits(8) for _ in range(blocks * ch * 4096))
    fmt = b"fmt " + struct.pack("<Q", 52) + struct.pack("<IIIIIIQII", 1, 0, 2, ch, rate, 1, samples, 4096, 0)
    body = b"data" + struct.pack("<Q", 12 + len(data)) + data
    with open(dsf, "wb") as fh:
        fh.write(b"DSD " + struct.pack("<QQQ", 28, 28 + len(fmt) + len(body), 0) + fmt + body)
    run("wavpack", "-q", "-y", dsf, "-o", path("wv"))
    os.remove(dsf)
elif kind == "ape-390":
    # A Monkey's Audio 3.90 header (old form) over 10 frames; FFmpeg reads its length from it.
    frames, final = 10, 24408
    header = b"MAC " + struct.pack("<HHHHIIIII", 3900, 2000, 0, 2, 44100, 44, 0, frames, final)
    first = len(header) + frames * 4 + 44
    seek = b"".join(struct.pack("<I", first + i * 4000) for i in range(frames))
    open(path("ape"), "wb").write(header + seek + b"RIFF" + bytes(40) + bytes(4000 * frames))
else:
    sys.exit("unknown kind " + kind)
