// The M4A corpus of the tag reading benchmark: 2,000 generated files, the movie atom first or
// last, a track with its sample tables for about 30 s of AAC, an item list of a dozen items,
// every fourth with an 8 KB cover.

#include "bench/audioinfo/M4ACorpus.h"

#include <filesystem>
#include <fstream>

namespace {

// Builds each file in memory from nested strings and writes it out whole. The helpers append sizes
// and wrap content from the inside out, Moov joins the sample tables and the item list into one
// movie atom, and M4aCorpus puts that atom before or after the audio data. The chunk offsets in
// the movie atom are absolute file positions, so Moov must be told where the audio atom starts.
// The frame size, frames per chunk and chunk stride are written as plain numbers in several places
// and must agree.
constexpr int kM4AFiles = 2000;
// 1300 * 1024 / 44100 gives 30.19 s. Keep it a multiple of 10: the chunk count and the audio size
// are both taken from kFrames / 10.
constexpr int kFrames = 1300; // AAC frames of 1024 samples at 44.1 kHz

void BE32(std::string& out, unsigned v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(char(v >> s));
}

// The size field counts its own 4 bytes and the 4 of the type, hence the 8: 1024 bytes of content
// make an atom of 1032.
std::string Atom(const std::string& type, const std::string& content) {
    std::string out;
    BE32(out, unsigned(content.size() + 8));
    return out + type + content;
}

std::string Full(const std::string& type, const std::string& content) {
    return Atom(type, std::string(4, '\0') + content);
}

// The value sits in a nested data atom, after its type and a zero word. "Rock" gives a data atom
// of 8 + 8 + 4 = 20 bytes and an item of 28.
std::string Item(const std::string& type, unsigned dataType, const std::string& payload) {
    std::string d;
    BE32(d, dataType);
    BE32(d, 0);
    return Atom(type, Atom("data", d + payload));
}

std::string Moov(int i, unsigned mdatStart) {
    std::string mvhd(96, '\0');
    std::string mdhd(8, '\0');
    // The track's length comes from this pair, units per second and then the length in those
    // units; mvhd above stays all zeros.
    BE32(mdhd, 44100);
    BE32(mdhd, kFrames * 1024);
    mdhd += std::string(4, '\0');
    std::string entry = "mp4a" + std::string(6, '\0') + std::string("\0\1", 2) + std::string(8, '\0');
    entry += std::string("\0\2\0\x10", 4) + std::string(4, '\0');
    BE32(entry, 44100u << 16);
    entry += Full(
        "esds",
        std::string(
            "\x03\x19\0\0\0\x04\x11\x40\x15\0\0\0\0\x01\xF4\0\0\x01\xF4\0\x05\x02\x12\x10\x06\x01\x02", 27));
    // The entry already begins with its type, so only the 4 bytes of the size field are added
    // here.
    std::string sized;
    BE32(sized, unsigned(entry.size() + 4));
    std::string stsd;
    BE32(stsd, 1);
    stsd += sized + entry;
    std::string stts, stsz, stsc, stco;
    BE32(stts, 1);
    BE32(stts, kFrames);
    BE32(stts, 1024);
    // A zero common size means that a table with one size per frame follows, so a reader has 1300
    // entries to go through although all are 370.
    BE32(stsz, 0);
    BE32(stsz, kFrames);
    for (int f = 0; f < kFrames; ++f)
        BE32(stsz, 370);
    BE32(stsc, 1);
    BE32(stsc, 1);
    BE32(stsc, 10);
    BE32(stsc, 1);
    // 130 chunks of 10 frames, 10 * 370 = 3700 bytes apart; the 8 skips the header of the audio
    // atom.
    BE32(stco, kFrames / 10);
    for (int c = 0; c < kFrames / 10; ++c)
        BE32(stco, mdatStart + 8 + unsigned(c) * 3700);
    const std::string stbl = Atom("stbl", Full("stsd", stsd) + Full("stts", stts) + Full("stsz", stsz) +
                                              Full("stsc", stsc) + Full("stco", stco));
    const std::string trak =
        Atom("trak",
             Full("tkhd", std::string(80, '\0')) +
                 Atom("mdia", Full("mdhd", mdhd) + Full("hdlr", std::string(21, '\0')) + Atom("minf", stbl)));
    const std::string n = std::to_string(i);
    std::string pair(2, '\0');
    pair += std::string{char(0), char(i % 12 + 1), 0, 12, 0, 0};
    // The literals are split after \xA9 because a hex escape takes every hex digit that follows:
    // in "\xA9" "ART" the A would become part of the number.
    std::string items = Item("\xA9"
                             "nam",
                             1, "Title number " + n) +
                        Item("\xA9"
                             "ART",
                             1, i % 3 ? "Some Artist" : "\xD0\x9D\xD0\xB5\xD0\xBA\xD1\x82\xD0\xBE") +
                        Item("\xA9"
                             "alb",
                             1, "Album " + std::to_string(i / 12)) +
                        Item("trkn", 0, pair) +
                        Item("\xA9"
                             "gen",
                             1, "Rock") +
                        Item("\xA9"
                             "day",
                             1, "2004-05-12") +
                        Item("\xA9"
                             "cmt",
                             1, "A comment") +
                        Item("\xA9"
                             "too",
                             1, "Lavf59.27.100") +
                        Item("tmpo", 21, std::string("\0\x78", 2));
    std::string freeform = Atom("mean", std::string(4, '\0') + "com.apple.iTunes") +
                           Atom("name", std::string(4, '\0') + "replaygain_track_gain") +
                           Atom("data", std::string("\0\0\0\1\0\0\0\0", 8) + "-6.50 dB");
    items += Atom("----", freeform);
    if (i % 4 == 0) items += Item("covr", 13, "\xFF\xD8\xFF\xE0" + std::string(8000, 'j'));
    const std::string hdlr = Full("hdlr", std::string("\0\0\0\0mdirappl\0\0\0\0\0\0\0\0\0", 21));
    const std::string udta =
        Atom("udta", Full("meta", hdlr + Atom("ilst", items) + Atom("free", std::string(1024, '\0'))));
    return Atom("moov", Full("mvhd", mvhd) + trak + udta);
}

} // namespace

const std::vector<std::string>& M4aCorpus() {
    static const std::vector<std::string> files = [] {
        const auto dir = std::filesystem::temp_directory_path() / "zolv-bench-m4a";
        std::filesystem::create_directories(dir);
        const std::string ftyp = Atom("ftyp", std::string("M4A \0\0\x02\0M4A isomiso2", 20));
        const std::string mdat = Atom("mdat", std::string(std::size_t(kFrames / 10) * 3700, '\x21'));
        std::vector<std::string> out;
        for (int i = 0; i < kM4AFiles; ++i) {
            const auto path = dir / ("track" + std::to_string(i) + ".m4a");
            out.push_back(path.string());
            if (std::filesystem::exists(path)) continue;
            std::string bytes;
            if (i % 2) {
                // Offsets have a fixed width, so the size of the movie atom does not depend on
                // their values. A first build with 0 measures it, and the second gets the real
                // start of the audio atom.
                const unsigned size = unsigned(Moov(i, 0).size());
                bytes = ftyp + Moov(i, unsigned(ftyp.size()) + size) + mdat;
            } else {
                bytes = ftyp + mdat + Moov(i, unsigned(ftyp.size()));
            }
            std::ofstream(path, std::ios::binary) << bytes;
        }
        return out;
    }();
    return files;
}
