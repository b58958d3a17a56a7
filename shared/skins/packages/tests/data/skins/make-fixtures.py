#!/usr/bin/python3
"""Writes the hand-made skin package fixtures of the container tests, independently of the
C++ writer: every container version the reader knows, and the hostile variants the tests
name. Run it from this folder with Debian's python3; the outputs are committed."""

import struct
import zlib

SCRAMBLE = 0x5A0C3E17


def crypt(block, seed):
    key = seed ^ SCRAMBLE
    out = bytearray(block)
    for i in range(0, len(out) - len(out) % 4, 4):
        (w,) = struct.unpack_from("<I", out, i)
        struct.pack_into("<I", out, i, w ^ key)
    return bytes(out)


def ustr(text):
    data = text.encode("utf-16-le")
    return struct.pack("<H", len(data) // 2) + data


def table(files):
    """The file-table form; files is a list of (name, bytes), stored in that order."""
    head = struct.pack("<i", len(files))
    body = b""
    for name, data in files:
        head += ustr(name) + struct.pack("<ii", len(body), len(data))
        body += data
    return head + body


def listing(files):
    out = struct.pack("<i", len(files))
    for name, data in files:
        out += ustr(name) + struct.pack("<i", len(data)) + data
    return out


def details(name, author, info):
    block = ustr(name) + ustr(author) + ustr(info) + b"\x00"
    return block + b"\x00" * (4 - len(block) % 4)


SEED = 0x01020304
FILES = [("Main.xml", b"<skin/>"), ("Info.txt", "\ufeffHand made".encode("utf-8")),
         ("Main.ini", b"[FILE]\r\nAuthor=Ini Author\r\nSkinName=Ini Name\r\n")]


def layout_a(version, stored_version=None):
    out = b"TUZ3" + bytes([version])
    if stored_version:
        out += struct.pack("<HH", *stored_version)
    block = details("Fixture", "Tester", "Made by hand")
    out += struct.pack("<I", SEED) + struct.pack("<i", len(block)) + crypt(block, SEED)
    return out + crypt(zlib.compress(table(FILES), 9), SEED)


def layout_b(magic, version, content):
    return magic + bytes([version]) + struct.pack("<I", SEED) + crypt(zlib.compress(content, 9), SEED)


def tuz2_header(name, author, count):
    return name.ljust(32, b"\0") + author.ljust(32, b"\0") + b"\0\0\0" + struct.pack("<i", count)


def layout_c(version, entries, name=b"Header Name", author=b"Header Author"):
    body = b""
    for fname, data in entries:
        if version == 2:
            body += fname.ljust(32, b"\0")
        else:
            body += bytes([len(fname)]) + fname
        body += struct.pack("<i", len(data)) + data
    return b"TUZP" + bytes([version]) + tuz2_header(name, author, len(entries)) + zlib.compress(body, 9)


def link(name, target):
    return name.ljust(32, b"\0") + target.ljust(32, b"\0")


TUZ2_ENTRIES = [
    (b"Main_skin.xml", b"<skin/>"),
    (b"a_skin_skin.bmp", b"twice"),
    (b"Big_SKIN.txt", b"capitals"),
    (b"links.system", link(b"Copy.xml", b"Main.xml") + link(b"Lost.xml", b"Missing.xml")),
]


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


write("tuz3-v3.tuz3", layout_a(3))
write("tuz3-v5.tuz3", layout_a(5))
write("tuz3-v6.tuz3", layout_a(6, (350, 1)))
write("tuz3-v1.tuz3", layout_b(b"TUZ3", 1, table(FILES)))
write("tuz3-v2.tuz3", layout_b(b"TUZ3", 2, table(FILES)))
write("tuzp-v32.tuz3", layout_b(b"TUZP", 32, listing(FILES)))
write("tuzp-v33.tuz3", layout_b(b"TUZP", 33, listing(FILES)))
write("tuzp-v30.tuz2", layout_c(30, TUZ2_ENTRIES))
write("tuzp-v3.tuz2", layout_c(3, TUZ2_ENTRIES))
write("tuzp-v2.tuz2", layout_c(2, TUZ2_ENTRIES))

# Hostile packages, named for what they try.
write("file-count-huge.tuz3", layout_b(b"TUZ3", 2, struct.pack("<i", 0x7FFFFFFF) + b"\0" * 16))
write("file-size-huge.tuz3",
      layout_b(b"TUZ3", 2, struct.pack("<i", 1) + ustr("a.xml") + struct.pack("<ii", 0, 0x7FFFFFF0)))
write("file-offset-negative.tuz3",
      layout_b(b"TUZ3", 2, struct.pack("<i", 1) + ustr("a.xml") + struct.pack("<ii", -8, 4) + b"data"))
write("list-size-huge.tuz3",
      layout_b(b"TUZP", 33, struct.pack("<i", 1) + ustr("a.xml") + struct.pack("<i", 0x7FFFFFF0) + b"x"))
write("details-length-huge.tuz3", b"TUZ3\x06" + struct.pack("<HHIi", 350, 1, SEED, 0x7FFFFFFF))
write("name-climbs-out.tuz3", layout_b(b"TUZ3", 2, table([("../evil.xml", b"<x/>")])))
write("name-with-folder.tuz2", layout_c(30, [(b"sub/evil.xml", b"<x/>")]))
# 20000 entries of one shared 1 MiB block: 20 GB of files from a small package.
shared = table([("big.bin", b"\0" * (1 << 20))])
many = struct.pack("<i", 20000)
for i in range(20000):
    many += ustr("f%05d.bin" % i) + struct.pack("<ii", 0, 1 << 20)
write("shared-offset-bomb.tuz3", layout_b(b"TUZ3", 2, many + b"\0" * (1 << 20)))
write("tuz2-count-huge.tuz2", b"TUZP\x1e" + tuz2_header(b"x", b"y", 0x7FFFFFFF) + zlib.compress(b"\x01a", 9))
write("content-not-zlib.tuz3", b"TUZ3\x02" + struct.pack("<I", SEED) + b"no zlib stream here at all")
