# MP3, FLAC, Ogg Vorbis, Opus and M4A files through mutagen, for the round-trip interop test:
#   tag <file> <cover.jpg> <back.png>: the fields in the forms other writers leave them: values
#       repeated, a second comment in another language, a rating with a play counter, two
#       pictures with descriptions, a track number with its total, a comment named DESCRIPTION
#   dump <file>: one "key<TAB>value" line each (\\, \n, \r and \t escaped) for everything mutagen
#       sees: the stream properties, then every field in its own name with its encoding,
#       language, descriptor and value, and for the Vorbis comments their names in file order
import base64
import hashlib
import sys

import mutagen
import mutagen.flac
import mutagen.id3 as id3
import mutagen.mp3
import mutagen.mp4
import mutagen.oggopus
import mutagen.oggvorbis


def esc(s):
    return str(s).replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


def put(key, value):
    print(f"{key}\t{esc(value)}")


def digest(data):
    return f"{len(data)}|{hashlib.md5(bytes(data)).hexdigest()}"


def picture(key, p):
    put(key, f"{p.type}|{p.mime}|{p.desc}|{digest(p.data)}")


def dump_id3(tags):
    put("id3:version", ".".join(str(v) for v in tags.version))
    for key, frame in sorted(tags.items()):
        encoding = getattr(frame, "encoding", "")
        if frame.FrameID == "APIC":
            put("id3:" + key, f"{frame.mime}|{int(frame.type)}|{frame.desc}|{encoding}|{digest(frame.data)}")
        elif frame.FrameID == "POPM":
            put("id3:" + key, f"{frame.email}|{frame.rating}|{getattr(frame, 'count', '')}")
        elif frame.FrameID == "PRIV":
            put("id3:" + key, frame.data.hex())
        else:
            put("id3:" + key, f"{encoding}|{frame._pprint()}")


def dump(path):
    f = mutagen.File(path)
    put("length_ms", round(f.info.length * 1000))
    put("channels", getattr(f.info, "channels", 0))
    put("samplerate", getattr(f.info, "sample_rate", 0))
    if isinstance(f, mutagen.mp3.MP3):
        with open(path, "rb") as raw:
            raw.seek(-128, 2)
            tail = raw.read(128)
        put("id3v1", tail.hex() if tail[:3] == b"TAG" else "none")
        if f.tags is not None:
            dump_id3(f.tags)
    elif isinstance(f, mutagen.mp4.MP4):
        for key, values in sorted(f.tags.items()) if f.tags is not None else []:
            if key == "covr":
                put("mp4:" + key, ",".join(f"{v.imageformat}|{digest(v)}" for v in values))
            elif key in ("trkn", "disk"):
                put("mp4:" + key, ",".join(f"{n}/{t}" for n, t in values))
            elif key.startswith("----"):
                put("mp4:" + key, "/".join(bytes(v).decode("utf-8", "replace") for v in values))
            else:
                put("mp4:" + key, "/".join(str(v) for v in values))
    else:
        put("vendor", f.tags.vendor if f.tags is not None else "")
        names = []
        values = {}
        for key, value in list(f.tags) if f.tags is not None else []:
            names.append(key)
            if key.lower() == "metadata_block_picture":
                p = mutagen.flac.Picture(base64.b64decode(value))
                value = f"{p.type}|{p.mime}|{p.desc}|{digest(p.data)}"
            values.setdefault(key, []).append(value)
        put("vc:order", ",".join(names))
        for key in sorted(values):
            put("vc:" + key, "|".join(values[key]))
        if isinstance(f, mutagen.flac.FLAC):
            for i, p in enumerate(f.pictures):
                picture(f"flac:picture:{i}", p)


def tag(path, cover_path, back_path):
    with open(cover_path, "rb") as c:
        cover = c.read()
    with open(back_path, "rb") as b:
        back = b.read()
    f = mutagen.File(path)
    if isinstance(f, mutagen.mp3.MP3):
        if f.tags is None:
            f.add_tags()
        t = f.tags
        t.add(id3.TIT2(encoding=0, text="Title"))
        t.add(id3.TPE1(encoding=1, text="Artist \u00e9"))
        t.add(id3.TALB(encoding=0, text="Album"))
        t.add(id3.TRCK(encoding=0, text="2/5"))
        t.add(id3.TCON(encoding=0, text="Jazz"))
        t.add(id3.COMM(encoding=0, lang="eng", desc="", text="First"))
        t.add(id3.COMM(encoding=1, lang="deu", desc="", text="Zweiter \u00fc"))
        t.add(id3.COMM(encoding=0, lang="eng", desc="note", text="Note"))
        t.add(id3.USLT(encoding=1, lang="eng", desc="", text="Some lyrics"))
        t.add(id3.POPM(email="me@example.com", rating=196, count=42))
        t.add(id3.APIC(encoding=0, mime="image/jpeg", type=3, desc="cover", data=cover))
        t.add(id3.APIC(encoding=1, mime="image/png", type=4, desc="back \u00e9", data=back))
        t.add(id3.TXXX(encoding=0, desc="replaygain_track_gain", text="-7.25 dB"))
        t.add(id3.TXXX(encoding=0, desc="MusicBrainz Album Id", text="abc-123"))
        t.add(id3.WXXX(encoding=0, desc="site", url="http://example.com/"))
        t.add(id3.PRIV(owner="owner", data=b"\x01\x02"))
        f.save(v2_version=3, v1=2 if "v1" in path else 0)
    elif isinstance(f, mutagen.mp4.MP4):
        if f.tags is None:
            f.add_tags()
        f["\xa9nam"] = "Title"
        f["\xa9ART"] = ["First Artist", "Second Artist"]
        f["\xa9alb"] = "Album"
        f["\xa9cmt"] = "A comment"
        f["\xa9gen"] = "Jazz"
        f["trkn"] = [(2, 5)]
        f["disk"] = [(1, 2)]
        f["tmpo"] = [120]
        f["covr"] = [
            mutagen.mp4.MP4Cover(cover, imageformat=mutagen.mp4.MP4Cover.FORMAT_JPEG),
            mutagen.mp4.MP4Cover(back, imageformat=mutagen.mp4.MP4Cover.FORMAT_PNG),
        ]
        f["----:com.apple.iTunes:replaygain_track_gain"] = [b"-7.25 dB"]
        f["----:com.apple.iTunes:MusicBrainz Album Id"] = [b"abc-123"]
        f.save()
    else:
        f["TITLE"] = "Title"
        f["ARTIST"] = ["First Artist", "Second Artist"]
        f["ALBUM"] = "Album"
        f["DESCRIPTION"] = "A comment"
        f["TRACKNUMBER"] = "2/5"
        f["DATE"] = "2011-02-03"
        f["genre"] = "Jazz"
        f["REPLAYGAIN_TRACK_GAIN"] = "-7.25 dB"
        f["MUSICBRAINZ_ALBUMID"] = "abc-123"
        if isinstance(f, mutagen.oggopus.OggOpus):
            f["R128_TRACK_GAIN"] = "-512"
        pics = []
        for kind, mime, desc, data in ((3, "image/jpeg", "cover", cover), (4, "image/png", "back", back)):
            p = mutagen.flac.Picture()
            p.type, p.mime, p.desc, p.data = kind, mime, desc, data
            pics.append(p)
        if isinstance(f, mutagen.flac.FLAC):
            for p in pics:
                f.add_picture(p)
        else:
            f["METADATA_BLOCK_PICTURE"] = [base64.b64encode(p.write()).decode("ascii") for p in pics]
        f.save()


if sys.argv[1] == "dump":
    dump(sys.argv[2])
elif sys.argv[1] == "tag":
    tag(sys.argv[2], sys.argv[3], sys.argv[4])
