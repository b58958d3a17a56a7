# Tags and reads M4A, WMA, WAVE and AIFF files with mutagen, for the container interop tests.
#   dump <file>: one "key<TAB>value" line each (\\, \n, \r and \t escaped): the stream
#       properties, then the tags in mutagen's own names (MP4 items, ASF attributes, ID3 frames)
#   mp4 <file> <cover>: iTunes items, freeform items, a cover and padding as players write them
#   asf <file> <cover>: WMA attributes of several types, a large picture in the metadata library
#   id3 <file>: an ID3v2 tag in the WAVE "id3 " or AIFF "ID3 " chunk
import hashlib
import sys

import mutagen
import mutagen.aiff
import mutagen.asf
import mutagen.id3 as id3
import mutagen.mp4
import mutagen.wave


def esc(s):
    return str(s).replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


def put(key, value):
    print(f"{key}\t{esc(value)}")


def picture(data):
    return f"{len(data)}|{hashlib.md5(bytes(data)).hexdigest()}"


def dump(path):
    f = mutagen.File(path)
    put("length_ms", round(f.info.length * 1000))
    put("channels", getattr(f.info, "channels", 0))
    put("samplerate", getattr(f.info, "sample_rate", 0))
    if f.tags is None:
        return
    if isinstance(f, mutagen.mp4.MP4):
        for key, values in f.tags.items():
            if key == "covr":
                put(key, ",".join(picture(v) for v in values))
            elif key in ("trkn", "disk"):
                put(key, ",".join(f"{n}/{t}" for n, t in values))
            elif key.startswith("----"):
                put(key, "/".join(bytes(v).decode("utf-8", "replace") for v in values))
            else:
                put(key, "/".join(str(v) for v in values))
    elif isinstance(f, mutagen.asf.ASF):
        for key, values in f.tags.items():
            out = []
            for v in values:
                if v.TYPE == mutagen.asf.BYTEARRAY:
                    data = v.value
                    out.append(f"bin:{len(data)}" if key != "WM/Picture" else "pic:" + picture(data[-16:]))
                else:
                    out.append(f"{v.TYPE}:{v.value}")
            put(key, ",".join(out))
    else:
        for key, frame in sorted(f.tags.items()):
            if isinstance(frame, id3.TextFrame):
                put("T:" + frame.FrameID, "/".join(str(t) for t in frame.text))
            elif frame.FrameID == "APIC":
                put("APIC", picture(frame.data))
            elif frame.FrameID == "COMM":
                put("COMM:" + frame.desc, "/".join(frame.text))


def tag_mp4(path, cover):
    f = mutagen.mp4.MP4(path)
    if f.tags is None:
        f.add_tags()
    t = f.tags
    t["\xa9nam"] = "Ti\u0163le \u041f\u0440\u0438\u0432\u0435\u0442"
    t["\xa9ART"] = "Artist"
    t["\xa9alb"] = "Album"
    t["aART"] = "Band"
    t["\xa9wrt"] = "Composer"
    t["\xa9day"] = "2004-05-12"
    t["\xa9cmt"] = "A comment"
    t["\xa9gen"] = "Jazz"
    t["\xa9lyr"] = "Line one\nLine two"
    t["cprt"] = "2004 Label"
    t["trkn"] = [(3, 12)]
    t["disk"] = [(1, 2)]
    t["tmpo"] = [120]
    t["----:com.apple.iTunes:replaygain_track_gain"] = [b"-6.54 dB"]
    t["----:com.apple.iTunes:PUBLISHER"] = ["Publisher".encode()]
    t["----:com.apple.iTunes:MusicBrainz Album Id"] = [b"6f7a-album"]
    with open(cover, "rb") as c:
        t["covr"] = [mutagen.mp4.MP4Cover(c.read(), imageformat=mutagen.mp4.MP4Cover.FORMAT_JPEG)]
    f.save()


def tag_asf(path, cover):
    f = mutagen.asf.ASF(path)
    t = f.tags
    t["Title"] = "Ti\u0163le \u041f\u0440\u0438\u0432\u0435\u0442"
    t["Author"] = "Artist"
    t["WM/AlbumTitle"] = "Album"
    t["WM/AlbumArtist"] = "Band"
    t["WM/Genre"] = "Jazz"
    t["WM/Year"] = "2004"
    t["WM/TrackNumber"] = mutagen.asf.ASFDWordAttribute(3)
    t["WM/SharedUserRating"] = mutagen.asf.ASFDWordAttribute(99)
    t["WM/Mood"] = "\u5feb\u4e50 \U0001D11E"
    t["IsVBR"] = mutagen.asf.ASFBoolAttribute(True)
    t["WM/EncodingTime"] = mutagen.asf.ASFQWordAttribute(123456789)
    t["replaygain_track_gain"] = "-6.54 dB"
    with open(cover, "rb") as c:
        data = c.read()
    # A picture too large for the extended content description goes to the metadata library.
    value = b"\x03" + len(data).to_bytes(4, "little") + "image/jpeg".encode("utf-16-le") + b"\0\0" + b"\0\0" + data
    t["WM/Picture"] = mutagen.asf.ASFByteArrayAttribute(value)
    f.save()


def tag_id3(path):
    f = mutagen.File(path)
    if f.tags is None:
        f.add_tags()
    f.tags.add(id3.TIT2(encoding=3, text="Chunk T\u00eftle"))
    f.tags.add(id3.TPE1(encoding=3, text="Chunk Artist"))
    f.tags.add(id3.TALB(encoding=3, text="Chunk Album"))
    f.tags.add(id3.TRCK(encoding=3, text="5/9"))
    f.save()


mode, path = sys.argv[1], sys.argv[2]
if mode == "dump":
    dump(path)
elif mode == "mp4":
    tag_mp4(path, sys.argv[3])
elif mode == "asf":
    tag_asf(path, sys.argv[3])
elif mode == "id3":
    tag_id3(path)
