#!/usr/bin/python3
"""Makes the benchmarks' corpus of real files: 2,000 files of 5 s (MP3, FLAC and M4A in turn)
whose audio ffmpeg encoded and whose tags mutagen wrote, a third of them with a 500x500 JPEG
cover. Usage: make_tag_corpus.py FOLDER [FILES [SECONDS]]; FOLDER/list.txt and FOLDER/list.m3u
name the files. Does nothing when FOLDER/done exists."""

import os
import shutil
import subprocess
import sys

from mutagen.flac import FLAC, Picture
from mutagen.id3 import APIC, ID3, TALB, TCON, TDRC, TIT2, TPE1, TPE2, TRCK
from mutagen.mp4 import MP4, MP4Cover

FILES = 2000
FORMATS = ("mp3", "flac", "m4a")


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", *args], check=True)


def main(folder, files=FILES, seconds=5):
    folder = os.path.abspath(folder)
    if os.path.exists(os.path.join(folder, "done")):
        return
    base = os.path.join(folder, "base")
    os.makedirs(base, exist_ok=True)
    tone = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=%d" % seconds, "-ac", "2"]
    ffmpeg(*tone, "-c:a", "libmp3lame", "-b:a", "192k", os.path.join(base, "a.mp3"))
    ffmpeg(*tone, "-c:a", "flac", os.path.join(base, "a.flac"))
    ffmpeg(*tone, "-c:a", "aac", "-b:a", "160k", os.path.join(base, "a.m4a"))
    # Noise compresses badly, so the cover is of the size a scanned sleeve has (about 150 KB).
    cover_file = os.path.join(base, "cover.jpg")
    ffmpeg("-f", "lavfi", "-i", "nullsrc=s=500x500,geq=lum='random(1)*160+48':cb=128:cr=128",
           "-frames:v", "1", "-q:v", "4", cover_file)
    with open(cover_file, "rb") as f:
        cover = f.read()
    width = max(4, len(str(files - 1)))
    for i in range(files):
        ext = FORMATS[i % 3]
        album = i // 12
        artist = "Artist %d" % (album % 40)
        title = "Title number %d" % i
        track = "%d/12" % (i % 12 + 1)
        with_cover = (i // 3) % 3 == 0
        sub = os.path.join(folder, "Artist %d" % (album % 40), "Album %d" % album)
        os.makedirs(sub, exist_ok=True)
        path = os.path.join(sub, "%0*d %s.%s" % (width, i, title, ext))
        shutil.copyfile(os.path.join(base, "a." + ext), path)
        if ext == "mp3":
            tag = ID3()
            tag.add(TIT2(encoding=3, text=title))
            tag.add(TPE1(encoding=3, text=artist))
            tag.add(TPE2(encoding=3, text="Band"))
            tag.add(TALB(encoding=3, text="Album %d" % album))
            tag.add(TRCK(encoding=3, text=track))
            tag.add(TCON(encoding=3, text="Rock"))
            tag.add(TDRC(encoding=3, text="2004"))
            if with_cover:
                tag.add(APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=cover))
            tag.save(path, v2_version=(4 if i % 2 else 3))
        elif ext == "flac":
            f = FLAC(path)
            f["title"] = title
            f["artist"] = artist
            f["albumartist"] = "Band"
            f["album"] = "Album %d" % album
            f["tracknumber"] = track
            f["genre"] = "Rock"
            f["date"] = "2004"
            if with_cover:
                p = Picture()
                p.type, p.mime, p.width, p.height, p.depth, p.data = 3, "image/jpeg", 500, 500, 24, cover
                f.add_picture(p)
            f.save()
        else:
            f = MP4(path)
            f["\xa9nam"] = title
            f["\xa9ART"] = artist
            f["aART"] = "Band"
            f["\xa9alb"] = "Album %d" % album
            f["trkn"] = [(i % 12 + 1, 12)]
            f["\xa9gen"] = "Rock"
            f["\xa9day"] = "2004"
            if with_cover:
                f["covr"] = [MP4Cover(cover, imageformat=MP4Cover.FORMAT_JPEG)]
            f.save()
    names = [os.path.join(root, n) for root, _, ns in sorted(os.walk(folder)) for n in sorted(ns)
             if n.endswith(FORMATS) and root != base]
    with open(os.path.join(folder, "list.txt"), "w", encoding="utf-8") as out:
        out.writelines(n + "\n" for n in names)
    with open(os.path.join(folder, "list.m3u"), "w", encoding="utf-8") as out:
        out.write("#EXTM3U\n")
        out.writelines(n + "\n" for n in names)
    open(os.path.join(folder, "done"), "w").close()


if __name__ == "__main__":
    main(sys.argv[1], *(int(a) for a in sys.argv[2:4]))
