# FLAC, Ogg Vorbis and Opus files through mutagen, for the interop tests:
#   dump <file>: one "key<TAB>value" line each (values with \\, \n, \r and \t escaped): the
#       comments (lower-case names, repeated values joined by "|"), the pictures
#       ("picture<TAB>type|mime|description|length|md5", FLAC blocks and comment pictures alike)
#       and the stream properties
#   tag <file> <cover.jpg>: comments and two pictures written by mutagen
import base64
import hashlib
import sys

import mutagen
import mutagen.flac
import mutagen.oggopus
import mutagen.oggvorbis


def esc(s):
    return str(s).replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


def put(key, value):
    print(f"{key}\t{esc(value)}")


def picture(p):
    put("picture", f"{p.type}|{p.mime}|{p.desc}|{len(p.data)}|{hashlib.md5(p.data).hexdigest()}")


mode, path = sys.argv[1], sys.argv[2]
audio = mutagen.File(path)
if mode == "dump":
    put("length_ms", round(audio.info.length * 1000))
    put("samplerate", getattr(audio.info, "sample_rate", 48000))
    put("channels", audio.info.channels)
    put("vendor", audio.tags.vendor if audio.tags is not None else "")
    names = {}
    for key, value in list(audio.tags) if audio.tags is not None else []:
        names.setdefault(key.lower(), []).append(value)
    for key in sorted(names):
        if key == "metadata_block_picture":
            for v in names[key]:
                picture(mutagen.flac.Picture(base64.b64decode(v)))
        else:
            put(key, "|".join(names[key]))
    if isinstance(audio, mutagen.flac.FLAC):
        for p in audio.pictures:
            picture(p)
elif mode == "tag":
    with open(sys.argv[3], "rb") as f:
        cover = f.read()
    audio["TITLE"] = ["Mutagen \u0422\u0438\u0442\u0443\u043b \U0001D11E"]
    audio["ARTIST"] = ["First Artist", "Second Artist"]
    audio["ALBUM"] = "Album"
    audio["TRACKNUMBER"] = "4"
    audio["TRACKTOTAL"] = "11"
    audio["DATE"] = "2011-02-03"
    audio["GENRE"] = "Jazz"
    audio["REPLAYGAIN_TRACK_GAIN"] = "-7.25 dB"
    audio["MUSICBRAINZ_TRACKID"] = "abc-123"
    pics = []
    for kind, desc in ((3, "front"), (4, "back")):
        p = mutagen.flac.Picture()
        p.type, p.mime, p.desc, p.data = kind, "image/jpeg", desc, cover
        pics.append(p)
    if isinstance(audio, mutagen.flac.FLAC):
        for p in pics:
            audio.add_picture(p)
    else:
        audio["METADATA_BLOCK_PICTURE"] = [base64.b64encode(p.write()).decode("ascii") for p in pics]
    audio.save()
