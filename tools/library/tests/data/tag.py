#!/usr/bin/python3
# Tags a file with mutagen and prints what mutagen reads back from it, with its stream
# properties, as JSON: {"title", "artist", "albumartist", "album", "genre", "date", "track",
# "disc", "composer", "publisher", "bpm", "length_ms", "sample_rate", "channels"}.
# Arguments: the file, then the tags as JSON with those keys (track and disc as "n/total").
import json
import sys

import mutagen
from mutagen.flac import FLAC
from mutagen.id3 import ID3, TALB, TBPM, TCOM, TCON, TDRC, TIT2, TPE1, TPE2, TPOS, TPUB, TRCK

ID3_FRAMES = {"title": TIT2, "artist": TPE1, "albumartist": TPE2, "album": TALB, "genre": TCON,
              "date": TDRC, "track": TRCK, "disc": TPOS, "composer": TCOM, "publisher": TPUB,
              "bpm": TBPM}
VORBIS_KEYS = {"title": "TITLE", "artist": "ARTIST", "albumartist": "ALBUMARTIST", "album": "ALBUM",
               "genre": "GENRE", "date": "DATE", "track": "TRACKNUMBER", "disc": "DISCNUMBER",
               "composer": "COMPOSER", "publisher": "ORGANIZATION", "bpm": "BPM"}

name, tags = sys.argv[1], json.loads(sys.argv[2])
if name.endswith(".flac"):
    f = FLAC(name)
    for key, value in tags.items():
        f[VORBIS_KEYS[key]] = value
    f.save()
    f = FLAC(name)
    out = {key: str(f[VORBIS_KEYS[key]][0]) for key in tags}
else:
    f = ID3()
    for key, value in tags.items():
        f.add(ID3_FRAMES[key](encoding=3, text=value))
    f.save(name, v2_version=4)
    f = ID3(name)
    out = {key: str(f[ID3_FRAMES[key].__name__].text[0]) for key in tags}
info = mutagen.File(name).info
out["length_ms"] = round(info.length * 1000)
out["sample_rate"] = info.sample_rate
out["channels"] = info.channels
print(json.dumps(out, ensure_ascii=False))
