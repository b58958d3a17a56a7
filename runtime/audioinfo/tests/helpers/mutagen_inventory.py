# Prints everything mutagen reads from an audio file of any format, one "key<TAB>value" line each
# (values with \\, \n, \r and \t escaped), so that a test can tell which items a save changed:
# the format and stream properties; every ID3v2 frame (and the frame order), APEv2 item,
# Vorbis comment (in order, with the vendor), FLAC block and picture, MP4 item and ASF attribute
# with its type; the ID3v1 tag and a Lyrics3 v2 block at the end of the file. Picture data and
# other binary values are given by size and checksum.
#   mutagen_inventory.py <file>
import hashlib
import sys

import mutagen
import mutagen.apev2
import mutagen.asf
import mutagen.flac
import mutagen.id3
import mutagen.mp4


def esc(s):
    return str(s).replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


def put(key, value):
    print(f"{key}\t{esc(value)}")


def digest(data):
    data = bytes(data)
    return f"{len(data)}:{hashlib.md5(data).hexdigest()}"


def id3_frame(frame):
    if isinstance(frame, mutagen.id3.APIC):
        return f"{frame.encoding}|{frame.mime}|{int(frame.type)}|{frame.desc}|{digest(frame.data)}"
    if isinstance(frame, mutagen.id3.TextFrame):
        return f"{int(frame.encoding)}|" + "|".join(str(t) for t in frame.text)
    if hasattr(frame, "data") and isinstance(frame.data, bytes):
        rest = {k: v for k, v in vars(frame).items() if k != "data"}
        return f"{rest}|{digest(frame.data)}"
    return repr(frame)


def dump_id3(tags, prefix="id3"):
    put(prefix + ":version", ".".join(str(v) for v in tags.version))
    put(prefix + ":order", ",".join(f.FrameID for f in tags.values()))
    for key, frame in tags.items():
        put(prefix + ":" + key, id3_frame(frame))


def dump_ape(tags):
    put("ape:order", ",".join(tags.keys()))
    for key, value in tags.items():
        if value.kind == mutagen.apev2.TEXT:
            put("ape:" + key, "text|" + "|".join(value))
        else:
            put("ape:" + key, f"{value.kind}|{digest(value.value)}")


def dump_lyrics3(path):
    with open(path, "rb") as f:
        data = f.read()
    end = len(data) - (128 if data[-128:-125] == b"TAG" else 0)
    if data[end - 9 : end] != b"LYRICS200":
        return
    size = int(data[end - 15 : end - 9])
    block = data[end - 15 - size : end - 15]
    put("lyrics3", block.decode("latin-1"))


def main(path):
    f = mutagen.File(path)
    if f is None:
        put("format", "none")
        return
    put("format", type(f).__name__)
    put("length_ms", round(f.info.length * 1000))
    put("rate", getattr(f.info, "sample_rate", 0))
    put("channels", getattr(f.info, "channels", 0))
    tags = f.tags
    if isinstance(tags, mutagen.id3.ID3):
        dump_id3(tags)
    elif isinstance(tags, mutagen.apev2.APEv2):
        dump_ape(tags)
    elif isinstance(tags, mutagen.mp4.MP4Tags):
        for key, values in tags.items():
            if key == "covr":
                put("mp4:" + key, ",".join(f"{v.imageformat}|{digest(v)}" for v in values))
            elif key.startswith("----"):
                put("mp4:" + key, ",".join(digest(v) + "|" + bytes(v).decode("utf-8", "replace") for v in values))
            else:
                put("mp4:" + key, repr(values))
    elif isinstance(tags, mutagen.asf.ASFTags):
        for key, values in tags.items():
            put(
                "asf:" + key,
                ",".join(
                    f"{v.TYPE}:{digest(v.value)}" if v.TYPE == mutagen.asf.BYTEARRAY else f"{v.TYPE}:{v.value}"
                    for v in values
                ),
            )
    elif tags is not None and hasattr(tags, "vendor"):
        # Each name's values in order, and the order of the names.
        put("vc:vendor", tags.vendor)
        put("vc:order", ",".join(key for key, _ in tags))
        values = {}
        for key, value in tags:
            values.setdefault(key, []).append(value)
        for key, v in values.items():
            put("vc:" + key, "|".join(v))
    if isinstance(f, mutagen.flac.FLAC):
        put("flac:blocks", ",".join(str(b.code) for b in f.metadata_blocks))
        for i, p in enumerate(f.pictures):
            put(
                f"flac:picture{i}",
                f"{p.type}|{p.mime}|{p.desc}|{p.width}x{p.height}x{p.depth}|{p.colors}|{digest(p.data)}",
            )
    # What other tags the file holds besides the one mutagen takes as the file's.
    if not isinstance(tags, mutagen.apev2.APEv2):
        try:
            dump_ape(mutagen.apev2.APEv2(path))
        except (mutagen.apev2.APENoHeaderError, mutagen.MutagenError):
            pass
    if not isinstance(tags, mutagen.id3.ID3) and not isinstance(f, mutagen.mp4.MP4):
        try:
            dump_id3(mutagen.id3.ID3(path))
        except (mutagen.id3.ID3NoHeaderError, mutagen.MutagenError):
            pass
    with open(path, "rb") as fh:
        fh.seek(0, 2)
        if fh.tell() >= 128:
            fh.seek(-128, 2)
            v1 = mutagen.id3.ParseID3v1(fh.read(128))
            for key, frame in sorted((v1 or {}).items()):
                put("v1:" + key, "/".join(str(t) for t in frame.text))
    dump_lyrics3(path)


main(sys.argv[1])
