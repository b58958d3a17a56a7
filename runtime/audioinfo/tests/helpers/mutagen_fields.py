# The tag editor tests' view of a file through mutagen, one "key<TAB>value" line each (values with
# \\, \n, \r and \t escaped), or a change made with it:
#   dump <file>: the ID3v2 frames (mutagen's 2.4 view), APEv2 items and the ID3v1 title of an
#       MP3, or the Vorbis comments and picture count of a FLAC file
#   ape <file> <title> <artist>: an APEv2 tag in front of the file's ID3v1 tag
import sys

import mutagen.apev2
import mutagen.flac
import mutagen.id3


def esc(s):
    return str(s).replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


def put(key, value):
    print(f"{key}\t{esc(value)}")


def dump(path):
    if path.endswith(".flac"):
        f = mutagen.flac.FLAC(path)
        for key, value in sorted((k.lower(), v) for k, v in (f.tags or [])):
            put("vc:" + key, value)
        put("pictures", len(f.pictures))
        return
    with open(path, "rb") as f:
        head = f.read(3)
    # Only a real ID3v2 tag: mutagen would show an ID3v1 tag as frames too.
    if head == b"ID3":
        tags = mutagen.id3.ID3(path)
        for key in sorted(tags.keys()):
            frame = tags[key]
            if frame.FrameID == "APIC":
                value = f"{frame.mime}:{len(frame.data)}"
            elif isinstance(getattr(frame, "text", None), str):
                value = frame.text
            elif hasattr(frame, "text"):
                value = "/".join(str(t) for t in frame.text)
            else:
                value = frame.pprint()
            put("id3:" + key, value)
    try:
        ape = mutagen.apev2.APEv2(path)
        for key in sorted(ape.keys()):
            value = ape[key]
            put("ape:" + key.lower(), f"binary:{len(value.value)}" if value.kind == mutagen.apev2.BINARY else value)
    except mutagen.apev2.APENoHeaderError:
        pass
    with open(path, "rb") as f:
        f.seek(-128, 2)
        v1 = f.read(128)
    if v1[:3] == b"TAG":
        put("id3v1:title", v1[3:33].rstrip(b"\0 ").decode("latin-1"))


def ape(path, title, artist):
    # The APEv2 tag goes in front of the ID3v1 tag, where players look for it.
    with open(path, "rb") as f:
        data = f.read()
    v1 = data[-128:] if data[-128:-125] == b"TAG" else b""
    with open(path, "wb") as f:
        f.write(data[: len(data) - len(v1)])
    tag = mutagen.apev2.APEv2()
    tag["Title"] = title
    tag["Artist"] = artist
    tag.save(path)
    with open(path, "ab") as f:
        f.write(v1)


if sys.argv[1] == "dump":
    dump(sys.argv[2])
elif sys.argv[1] == "ape":
    ape(sys.argv[2], sys.argv[3], sys.argv[4])
