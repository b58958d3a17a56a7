# Tags an MP3 file the way other programs do, for the interop tests:
#   rich24 / rich23 <file> <cover.jpg>: mutagen's ID3v2.4 / 2.3 with the frames players use,
#       chapters, a podcast flag, private data and an ID3v1 tag
#   ape <file>: an APEv2 tag (mutagen) in front of the ID3v1 tag
#   v22 <file>: an ID3v2.2 tag made by hand, with a picture
#   v1lyrics <file>: an ID3v1.1 tag and a Lyrics3 v2 block made by hand
import struct
import sys

import mutagen.apev2
import mutagen.id3 as id3

mode, path = sys.argv[1], sys.argv[2]


def rich(version, cover):
    t = id3.ID3()
    enc = 3 if version == 4 else 1
    t.add(id3.TIT2(encoding=enc, text="Ti\u0163le \u041f\u0440\u0438\u0432\u0435\u0442 \U0001D11E"))
    t.add(id3.TPE1(encoding=enc, text="Artist"))
    t.add(id3.TALB(encoding=enc, text="Album"))
    t.add(id3.TPE2(encoding=enc, text="Band"))
    t.add(id3.TCOM(encoding=enc, text="Composer"))
    t.add(id3.TCOP(encoding=enc, text="2004 Label"))
    t.add(id3.TENC(encoding=enc, text="Encoder"))
    t.add(id3.TCON(encoding=enc, text="Jazz"))
    t.add(id3.TRCK(encoding=enc, text="3/12"))
    t.add(id3.TPOS(encoding=enc, text="1/2"))
    t.add(id3.TPUB(encoding=enc, text="Publisher"))
    t.add(id3.TDRC(encoding=enc, text="2004-05-12"))
    t.add(id3.TBPM(encoding=enc, text="120"))
    t.add(id3.TSOP(encoding=enc, text="Artist, The"))
    t.add(id3.COMM(encoding=enc, lang="eng", desc="", text="A comment"))
    t.add(id3.COMM(encoding=enc, lang="eng", desc="iTunNORM", text=" 0000044E 00000061"))
    t.add(id3.USLT(encoding=enc, lang="eng", desc="", text="Line one\nLine two"))
    t.add(id3.WXXX(encoding=enc, desc="", url="http://example.com/track"))
    t.add(id3.TXXX(encoding=enc, desc="replaygain_track_gain", text="-6.54 dB"))
    t.add(id3.TXXX(encoding=enc, desc="replaygain_track_peak", text="0.988553"))
    t.add(id3.TXXX(encoding=enc, desc="MusicBrainz Album Id", text="6f7a-album"))
    t.add(id3.POPM(email="someone@example.com", rating=196, count=3))
    t.add(id3.GRP1(encoding=enc, text="Grouping"))
    t.add(id3.PCST(value=1))
    t.add(id3.PRIV(owner="com.example", data=b"\x00\x01\x02\xff"))
    t.add(id3.CHAP(element_id="ch0", start_time=0, end_time=1500, sub_frames=[id3.TIT2(encoding=enc, text="Intro")]))
    t.add(id3.CTOC(element_id="toc", flags=id3.CTOCFlags.TOP_LEVEL | id3.CTOCFlags.ORDERED, child_element_ids=["ch0"],
                   sub_frames=[id3.TIT2(encoding=enc, text="Chapters")]))
    with open(cover, "rb") as f:
        t.add(id3.APIC(encoding=enc, mime="image/jpeg", type=3, desc="", data=f.read()))
    if version == 3:
        t.update_to_v23()
    t.save(path, v1=2, v2_version=version)


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def v22():
    def frame(fid, data):
        return fid + struct.pack(">I", len(data))[1:] + data
    def text(s):
        return b"\x01\xff\xfe" + s.encode("utf-16-le")
    body = (frame(b"TT2", text("V2.2 T\u00eftle")) + frame(b"TP1", b"\x00Old Artist") + frame(b"TAL", b"\x00Old Album")
            + frame(b"TYE", b"\x001999") + frame(b"TCO", b"\x00(8)") + frame(b"TRK", b"\x005")
            + frame(b"COM", b"\x00eng\x00Old comment") + frame(b"TBP", b"\x0090")
            + frame(b"PIC", b"\x00PNG\x03\x00\x89PNG\r\n\x1a\nfakepng"))
    body += b"\x00" * 100
    with open(path, "rb") as f:
        audio = f.read()
    with open(path, "wb") as f:
        f.write(b"ID3\x02\x00\x00" + synchsafe(len(body)) + body + audio)


def v1lyrics():
    def field(fid, value):
        return fid + b"%05d" % len(value) + value
    block = b"LYRICSBEGIN" + field(b"IND", b"11") + field(b"ETT", b"A title longer than thirty characters") \
        + field(b"LYR", b"First line\rSecond line")
    block += b"%06d" % len(block) + b"LYRICS200"
    tag = bytearray(128)
    tag[0:3] = b"TAG"
    tag[3:3 + 11] = b"Short title"
    tag[33:33 + 9] = b"V1 Artist"
    tag[63:63 + 8] = b"V1 Album"
    tag[93:97] = b"1987"
    tag[97:97 + 9] = b"v1 commnt"
    tag[126] = 7
    tag[127] = 13
    with open(path, "ab") as f:
        f.write(block + bytes(tag))


if mode in ("rich24", "rich23"):
    rich(4 if mode == "rich24" else 3, sys.argv[3])
elif mode == "ape":
    # The APEv2 tag goes in front of the ID3v1 tag, where players look for it.
    had_id3 = True
    try:
        tags = id3.ID3(path)
        tags.save(path, v1=0)
    except id3.ID3NoHeaderError:
        had_id3 = False
    ape = mutagen.apev2.APEv2()
    ape["Title"] = "\u0417\u0430\u0433\u043e\u043b\u043e\u0432\u043e\u043a"
    ape["Artist"] = "Ape Artist"
    ape["Album Artist"] = "Ape Band"
    ape["Year"] = "2011"
    ape["Lyrics"] = "x" * 70000
    ape["MUSICBRAINZ_TRACKID"] = "7a-track"
    ape["Cover Art (Back)"] = mutagen.apev2.APEValue(b"back.jpg\x00\xff\xd8\xff" + b"b" * 70000, mutagen.apev2.BINARY)
    ape.save(path)
    if had_id3:
        tags.save(path, v1=2)
elif mode == "v22":
    v22()
elif mode == "v1lyrics":
    v1lyrics()
