# Prints what mutagen reads from an MP3 file, one "key<TAB>value" line each (values with \\, \n,
# \r and \t escaped): the ID3v2 frames in mutagen's version 2.4 view, the APEv2 items, the
# ID3v1 tag, and the stream properties.
import hashlib
import sys

import mutagen.apev2
import mutagen.id3
import mutagen.mp3


def esc(s):
    return str(s).replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


def put(key, value):
    print(f"{key}\t{esc(value)}")


path = sys.argv[1]
audio = mutagen.mp3.MP3(path)
put("length_ms", round(audio.info.length * 1000))
put("bitrate", audio.info.bitrate // 1000)
put("samplerate", audio.info.sample_rate)
put("channels", audio.info.channels)
try:
    tags = mutagen.id3.ID3(path)
    put("version", tags.version[1])
    put("frames", ",".join(sorted(tags.keys())))
    for key, frame in sorted(tags.items()):
        if key.startswith("TXXX:"):
            put(key, "/".join(frame.text))
        elif frame.FrameID == "COMM":
            put("COMM:" + frame.desc, "/".join(frame.text))
        elif isinstance(frame, mutagen.id3.TextFrame):
            put("T:" + frame.FrameID, "/".join(str(t) for t in frame.text))
        elif frame.FrameID == "USLT":
            put("USLT", frame.text)
        elif frame.FrameID == "WXXX":
            put("WXXX", frame.url)
        elif frame.FrameID == "POPM":
            put("POPM", frame.rating)
        elif frame.FrameID == "APIC":
            put("APIC", f"{frame.mime}|{int(frame.type)}|{len(frame.data)}|{hashlib.md5(frame.data).hexdigest()}")
        elif frame.FrameID in ("CHAP", "CTOC"):
            put(key, ",".join(sorted(frame.sub_frames.keys())))
        elif frame.FrameID == "PRIV":
            put("PRIV:" + frame.owner, frame.data.hex())
except mutagen.id3.ID3NoHeaderError:
    pass
try:
    for key, value in mutagen.apev2.APEv2(path).items():
        if value.kind == mutagen.apev2.TEXT:
            put("ape:" + key.upper(), "/".join(value))
        else:
            put("ape-binary:" + key.upper(), len(value.value))
except mutagen.apev2.APENoHeaderError:
    pass
with open(path, "rb") as f:
    f.seek(-128, 2)
    v1 = mutagen.id3.ParseID3v1(f.read(128))
if v1:
    for key, frame in sorted(v1.items()):
        put("v1:" + key, "/".join(str(t) for t in frame.text))
