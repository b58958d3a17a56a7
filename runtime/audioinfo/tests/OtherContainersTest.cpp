// AIFF, Musepack, OptimFROG, TTA, WavPack and TAK: hand-made headers (and TAK files from the
// project's TAK writer), since no encoder of most of them is packaged.

#include "runtime/audioinfo/QEK.FileFormats.AIFF.h"
#include "runtime/audioinfo/QEK.FileFormats.MPC.h"
#include "runtime/audioinfo/QEK.FileFormats.OFR.h"
#include "runtime/audioinfo/QEK.FileFormats.TAK.h"
#include "runtime/audioinfo/QEK.FileFormats.TTA.h"
#include "runtime/audioinfo/QEK.FileFormats.WV.h"
#include "runtime/audioinfo/QEK.Tags.APEv2.h"
#include "runtime/audioinfo/QEK.Tags.ID3v1.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"

#include "ContainersTestSupport.h"
#include "platform/rtl/SysUtils.h"
#include "platform/tak/tests/TakWriter.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tagtest;

namespace {

// The size field leaves out the pad byte: a 1000-byte body is followed by nothing, a 3-byte one
// says 3 and takes 4 bytes, so the next chunk starts at an even offset.
std::string BigChunk(const std::string& id, const std::string& content) {
    std::string out = id;
    QEKPutBE32(out, Cardinal(content.size()));
    out += content;
    if (content.size() % 2) out += '\0';
    return out;
}

// COMM: channels, frames, bits, 44100 Hz as an 80-bit extended number.
std::string Comm(unsigned channels, Cardinal frames, unsigned bits) {
    std::string c;
    QEKPutBE16(c, channels);
    QEKPutBE32(c, frames);
    QEKPutBE16(c, bits);
    // The ten rate bytes are an exponent of 0x400E, which is 2^15 after the bias of 16383, and a
    // mantissa whose top 16 bits are 0xAC44, or 44100. The s suffix keeps the zero bytes, without
    // which the body would not reach its 18 bytes.
    return BigChunk("COMM", c + "\x40\x0E\xAC\x44\0\0\0\0\0\0"s);
}

// The size counts the four bytes of the type and the chunks, but not "FORM" and the size field
// itself, hence file length minus 8.
std::string Form(const std::string& type, const std::string& chunks) {
    std::string out = "FORM";
    QEKPutBE32(out, Cardinal(chunks.size() + 4));
    return out + type + chunks;
}

// The tag bytes come from the ID3v2 writer itself, so the AIFF test only has to wrap them in a
// chunk.
std::string Id3Body(const std::u16string& title) {
    TQEKTagID3v2 t;
    t.SetTitle(title);
    TMemoryStream m;
    t.BuildData(&m, 0, false);
    return StreamBytes(m);
}

// Seven bits a byte, highest group first, with the top bit set on all bytes but the last. 480000
// is 29 x 16384 + 38 x 128 + 0 and becomes 9D A6 00; zero still gives one byte.
std::string VarLen(UInt64 v) {
    std::string out(1, char(v & 0x7F));
    for (v >>= 7; v; v >>= 7)
        out.insert(out.begin(), char(0x80 | (v & 0x7F)));
    return out;
}

// The size counts the two key bytes and one size byte besides the body: the 9-byte RG body gives
// 12.
std::string Packet(const std::string& key, const std::string& body) {
    return key + VarLen(body.size() + 3) + body;
}

// A stream version 8 file: SH (samples, 48 kHz, stereo), RG, then audio.
std::string Sv8(const std::string& rg) {
    // After the four checksum bytes and the version come the sample count and the leading silence.
    // The top three bits of 0x20 are rate index 1, 48 kHz, and the top four of 0x10 are the
    // channels less one. 480000 samples thus last 10 seconds.
    const std::string sh = std::string(4, '\0') + "\x08"s + VarLen(480000) + VarLen(0) + "\x20\x10"s;
    return "MPCK" + Packet("SH", sh) + Packet("RG", rg) + Packet("AP", std::string(2000, 'a'));
}

// Builds one block of size bytes in all: a 32-byte header and filler. The stored size leaves out
// the first 8 bytes, so 100 is written as 92. The size must be at least 32, since the filler
// length is an unsigned subtraction. The block index is 0 in each block.
std::string WvBlock(Cardinal total, Cardinal blockSamples, Cardinal flags, Cardinal size = 100) {
    std::string b = "wvpk";
    QEKPutLE32(b, size - 8);
    b += "\x10\x04\0\0"s;
    QEKPutLE32(b, total);
    QEKPutLE32(b, 0);
    QEKPutLE32(b, blockSamples);
    QEKPutLE32(b, flags);
    QEKPutLE32(b, 0);
    return b + std::string(size - 32, 'w');
}

} // namespace

// --- AIFF -----------------------------------------------------------------------------------

TEST(AIFF, StreamAndTagRead) {
    std::string id3 = Id3Body(u"AIFF title");
    if (id3.size() % 2 == 0) id3 += 'x'; // odd: the chunk takes a pad byte
    const std::string file =
        Form("AIFC", Comm(2, 88200, 16) + BigChunk("SSND", std::string(1000, 's')) + BigChunk("ID3 ", id3));
    auto c = Read<TQEKFileContainerAIFF>(file);
    ASSERT_TRUE(c->Loaded);
    EXPECT_EQ(U8(c->ID3v2()->GetTitle()), "AIFF title");
    EXPECT_EQ(c->StreamInfo.SampleRate, 44100u);
    EXPECT_EQ(c->StreamInfo.Channels, 2);
    EXPECT_EQ(c->StreamInfo.Duration, 2000u);
    // The stream size is the whole file less the tag, so the chunk headers count as stream here.
    EXPECT_EQ(c->StreamInfo.StreamSize, Int64(file.size()) - c->ID3v2()->Size);
    TAIFFChunks chunks;
    TBytesStream s(Bytes(file));
    ASSERT_TRUE(TQEKFileContainerAIFF::ReadSkeleton(&s, chunks));
    ASSERT_EQ(chunks.Count(), 3);
    // The size read back includes the pad byte, unlike the odd size stored in the file.
    EXPECT_EQ(chunks.Item(2)->Size, id3.size() + 1);
    // The chunks with their headers, plus the form type, make up the FORM size, which is the file
    // less 8 bytes.
    EXPECT_EQ(chunks.CalculateSize() + 4, Int64(file.size()) - 8);

    // Two refusals: a form type that is neither AIFF nor AIFC, and a form with no COMM chunk to
    // describe the sound.
    EXPECT_FALSE(Read<TQEKFileContainerAIFF>(Form("WAVE", Comm(2, 1, 16)))->Loaded);
    EXPECT_FALSE(Read<TQEKFileContainerAIFF>(Form("AIFF", BigChunk("SSND", "x")))->Loaded);
    TAIFFChunk odd;
    // An odd size cannot be written, so a caller has to pad the content and count the padding
    // first.
    odd.Size = 3;
    EXPECT_THROW(odd.Write(&s), EInvalidOperation);
}

TEST(AIFF, TagsWrittenIntoEvenChunks) {
    const std::string plain = Form("AIFF", Comm(1, 100, 8) + BigChunk("SSND", std::string(100, 's')));
    // No tag and nothing to write: only the FORM size is written again, the same.
    EXPECT_EQ(Save<TQEKFileContainerAIFF>(plain, [](auto&) {}), plain);

    const std::string added =
        Save<TQEKFileContainerAIFF>(plain, [](auto& c) { c.ID3v2()->SetTitle(u"Odd"); });
    TAIFFChunks chunks;
    TBytesStream s(Bytes(added));
    ASSERT_TRUE(TQEKFileContainerAIFF::ReadSkeleton(&s, chunks));
    ASSERT_EQ(chunks.Count(), 3);
    EXPECT_EQ(chunks.Item(2)->ToString(), "ID3 ");
    // The tag is padded to an even size, so its chunk ends exactly where the file does, with no
    // pad byte behind it.
    EXPECT_EQ(chunks.Item(2)->Size % 2, 0u);
    EXPECT_EQ(chunks.Item(2)->GetEndPosition(), Int64(added.size()));
    EXPECT_EQ(chunks.CalculateSize() + 4 + 8, Int64(added.size()));
    // The first 8 bytes are skipped because the FORM size in them grows with the new chunk. The
    // rest of the old file must be untouched.
    EXPECT_EQ(added.substr(0, plain.size()).substr(8), plain.substr(8));

    const std::string longer =
        Save<TQEKFileContainerAIFF>(added, [](auto& c) { c.ID3v2()->SetTitle(u"A longer title"); });
    auto c = Read<TQEKFileContainerAIFF>(longer);
    EXPECT_EQ(U8(c->ID3v2()->GetTitle()), "A longer title");
    // Removing the tag takes its chunk header away too and puts the old FORM size back, so the
    // file equals the untagged one byte for byte.
    const std::string removed =
        Save<TQEKFileContainerAIFF>(longer, [](auto& c) { c.ID3v2()->MarkedForDeletion = true; });
    EXPECT_EQ(removed, plain);
}

// --- Musepack -------------------------------------------------------------------------------

TEST(Musepack, StreamVersion8AndItsReplayGainPacket) {
    // Title gain -8.79 dB, peak at half scale; the album values never computed.
    std::string rg = "\x01"s;
    // Write appends gain and peak, two bytes each, behind the version byte. The four zeros added
    // next are the album pair.
    TMusePackReplayGainHelper::Write(rg, -8.79f, 0.5f);
    rg += std::string(4, '\0');
    const std::string file = Sv8(rg);
    // Gain is (64.82 + 8.79) x 256 = 18844, or 0x499C. Peak is 20 x log10(0.5 x 32768) x 256 =
    // 21577.8, cut to 21577, or 0x5449.
    EXPECT_EQ(rg.substr(1, 4), "\x49\x9C\x54\x49"s); // mpcgain stores 0x544B for a peak of 0.50006
    auto c = Read<TQEKTagsContainerMusePack>(file);
    ASSERT_TRUE(c->Loaded);
    EXPECT_EQ(c->StreamInfo.SampleRate, 48000u);
    EXPECT_EQ(c->StreamInfo.Channels, 2);
    EXPECT_EQ(c->StreamInfo.Duration, 10000u);
    TNUQFileInfo mixed;
    c->GetMixedInfo(&mixed);
    EXPECT_NEAR(mixed.GetTrackGain(), -8.79, 0.01);
    EXPECT_NEAR(mixed.GetTrackPeak(), 0.5, 0.001);
    // A stored zero means no value. Put through the formula it would come out as a gain of 64.82
    // dB.
    EXPECT_EQ(mixed.GetAlbumGain(), 0);

    // The album gain edited: the packet changes in place, the audio does not move.
    const std::string saved =
        Save<TQEKTagsContainerMusePack>(file, [](auto& c) { c.APEv2()->SetAlbumGain(-3.5f); });
    EXPECT_EQ(saved.substr(0, 4), "MPCK");
    // Offsets below start at the packet key: 3 bytes of key and size, then the version at 0, title
    // gain at 1, title peak at 3, album gain at 5 and album peak at 7.
    const auto at = file.find("RG");
    EXPECT_EQ(saved.substr(0, at), file.substr(0, at));
    // 68.32 x 256 is 17489.9, stored as 17489, or 0x4451.
    EXPECT_EQ(saved.substr(at + 3 + 5, 2), "\x44\x51"s); // (64.82 + 3.5) x 256
    // From the end of the 9-byte RG body: the audio packet's 4 bytes of key and size and its 2000
    // bytes of audio.
    EXPECT_EQ(saved.substr(at + 3 + 9, 2000 + 4), file.substr(at + 3 + 9, 2000 + 4));
    auto back = Read<TQEKTagsContainerMusePack>(saved);
    back->GetMixedInfo(&mixed);
    EXPECT_NEAR(mixed.GetAlbumGain(), -3.5, 0.01);
    EXPECT_NEAR(mixed.GetTrackPeak(), 0.5, 0.001);
}

TEST(Musepack, StreamVersion7AndOthers) {
    std::string sv7 = "MP+\x07"s;
    QEKPutLE32(sv7, 100);      // frames
    QEKPutLE32(sv7, 1u << 16); // 48000 Hz
    QEKPutLE32(sv7, 0);
    QEKPutLE32(sv7, 0);
    QEKPutLE32(sv7, 576u << 20); // last frame's samples
    // The ID3v2 tag stands before the signature, so the reader has to step over it to find the
    // stream header.
    auto c = Read<TQEKTagsContainerMusePack>(Tag(3, Frame(3, "TIT2", Latin1("ID3 first"))) + sv7 +
                                             std::string(500, 'a'));
    ASSERT_TRUE(c->Loaded);
    EXPECT_EQ(c->StreamInfo.SampleRate, 48000u);
    // 100 frames of 1152 samples and the 576 of the last-frame field are 115776 samples, or 2412
    // ms.
    EXPECT_EQ(c->StreamInfo.Duration, Cardinal((100 * 1152 + 576) * 1000 / 48000));
    EXPECT_EQ(U8(c->ID3v2()->GetTitle()), "ID3 first");
    EXPECT_FALSE(Read<TQEKTagsContainerMusePack>("MPC?" + std::string(100, 0))->Loaded);
}

// --- OptimFROG and TTA -----------------------------------------------------------------------

TEST(OptimFROG, HeaderGivesTheStream) {
    // Each argument sets one header field, so a case below can spoil a single value and leave the
    // rest valid.
    auto header = [](Byte sampleType, Byte channelConfig, Byte compression, Cardinal rate = 44100) {
        std::string h = "OFR ";
        // The size of what follows up to the compression byte: 4 + 2 + 1 + 1 + 4 + 2 + 1 = 15.
        QEKPutLE32(h, 15);
        QEKPutLE32(h, 882000); // samples of all channels
        QEKPutLE16(h, 0);
        h += char(sampleType);
        h += char(channelConfig);
        QEKPutLE32(h, rate);
        QEKPutLE16(h, 0x4520);
        h += char(compression);
        return h + std::string(1000, 'o');
    };
    // Sample type 4 is 24 bits and channel configuration 1 is stereo. The 882000 samples are
    // shared by two channels, so each has 441000, or 10 seconds.
    auto c = Read<TQEKTagsContainerOptimFROG>(header(4, 1, 41));
    ASSERT_TRUE(c->Loaded);
    EXPECT_EQ(c->StreamInfo.Channels, 2);
    EXPECT_EQ(c->StreamInfo.BitDepth.ToInteger(), 24);
    EXPECT_EQ(c->StreamInfo.Duration, 10000u);
    EXPECT_EQ(U8(c->StreamInfo.Codec), "OptimFROG (ultra)");
    // The same total in mono lasts twice as long, 20 seconds. Compression 79 is still accepted,
    // while 80 is refused below.
    c = Read<TQEKTagsContainerOptimFROG>(header(9, 0, 79));
    ASSERT_TRUE(c->Loaded);
    EXPECT_EQ(U8(c->StreamInfo.BitDepth.ToString()), "32 bit float");
    EXPECT_EQ(U8(c->StreamInfo.Codec), "OptimFROG (bestnew)");
    EXPECT_EQ(c->StreamInfo.Duration, 20000u);
    // One field is out of range in each: sample type, channel configuration, compression, and a
    // rate of zero, which the duration could not be divided by.
    for (const std::string& bad : {header(11, 0, 0), header(0, 2, 0), header(0, 0, 80), header(0, 0, 0, 0)})
        EXPECT_FALSE(Read<TQEKTagsContainerOptimFROG>(bad)->Loaded);
}

TEST(TTA, HeaderGivesTheStream) {
    // Format 1, two channels and 0x18 = 24 bits, each a little-endian 16-bit number. The s suffix
    // keeps the zero bytes between them.
    std::string h = "TTA1\x01\0\x02\0\x18\0"s;
    QEKPutLE32(h, 96000);
    QEKPutLE32(h, 480000);
    QEKPutLE32(h, 0);
    const std::string ape = ApeTag({{"Title", "TTA title"}}, true);
    auto c = Read<TQEKTagsContainerTTA>(h + std::string(5000, 't') + ape);
    ASSERT_TRUE(c->Loaded);
    EXPECT_EQ(c->StreamInfo.SampleRate, 96000u);
    EXPECT_EQ(c->StreamInfo.Channels, 2);
    EXPECT_EQ(c->StreamInfo.BitDepth.ToInteger(), 24);
    EXPECT_EQ(c->StreamInfo.Duration, 5000u);
    // Only the tag is taken off: the 22 header bytes count as stream.
    EXPECT_EQ(c->StreamInfo.StreamSize, Int64(h.size() + 5000 + ape.size()) - c->APEv2()->Size);
    EXPECT_EQ(U8(c->APEv2()->GetTitle()), "TTA title");
    // Two bytes short of the 22-byte header, so nothing can be read from it.
    EXPECT_FALSE(Read<TQEKTagsContainerTTA>(h.substr(0, 20))->Loaded);
}

// --- WavPack --------------------------------------------------------------------------------

TEST(WavPack, BlocksGiveTheStream) {
    // The rate is an index in bits 23 to 26 of the flags, where 9 is 44100 Hz and 10 is 48000 Hz.
    // The lowest two bits hold the bytes per sample less one, so 1 is 16 bits and 2 is 24.
    const Cardinal k44100 = 9u << 23, kMono = 4, kHybrid = 8, k24 = 2;
    // The first block is found behind 50 stray bytes. It alone carries the total, the hybrid flag
    // and the 16-bit depth, so the values expected below must come from it and not from the second
    // block.
    auto c = Read<TQEKTagsContainerWavePack4>(
        std::string(50, 'j') + WvBlock(441000, 22050, k44100 | kHybrid | 1) + WvBlock(0, 22050, k44100));
    ASSERT_TRUE(c->Loaded);
    EXPECT_EQ(c->StreamInfo.SampleRate, 44100u);
    EXPECT_EQ(c->StreamInfo.Channels, 2);
    EXPECT_EQ(c->StreamInfo.BitDepth.ToInteger(), 16);
    EXPECT_EQ(c->StreamInfo.Duration, 10000u);
    EXPECT_EQ(U8(c->StreamInfo.Codec), "WavPack (Hybrid Lossy)");

    // An unknown total: the blocks are counted.
    std::string blocks;
    for (int i = 0; i < 4; ++i)
        blocks += WvBlock(0xFFFFFFFFu, 24000, (10u << 23) | kMono | k24);
    c = Read<TQEKTagsContainerWavePack4>(blocks + std::string(20, 'x'));
    ASSERT_TRUE(c->Loaded);
    EXPECT_EQ(c->StreamInfo.SampleRate, 48000u);
    EXPECT_EQ(c->StreamInfo.Channels, 1);
    EXPECT_EQ(c->StreamInfo.BitDepth.ToInteger(), 24);
    // Four blocks of 24000 samples are 96000, or 2 seconds at 48 kHz. The 20 stray bytes at the
    // end add nothing.
    EXPECT_EQ(c->StreamInfo.Duration, 2000u);
    EXPECT_EQ(U8(c->StreamInfo.Codec), "WavPack (Lossless)");

    // A rate outside the table: the kept RIFF header says what it was.
    std::string custom = WvBlock(88200, 88200, 15u << 23, 32) +
                         Riff("WAVE", WaveFmt(1, 1, 22050, 8) + Chunk("data", std::string(100, '\0')));
    // Rate index 15 means a rate outside the table. The block is a bare 32-byte header, so the
    // RIFF header follows it directly.
    c = Read<TQEKTagsContainerWavePack4>(custom);
    ASSERT_TRUE(c->Loaded);
    EXPECT_EQ(c->StreamInfo.SampleRate, 22050u);
    // The block's flags lack the mono bit, so the single channel also comes from the RIFF header.
    // 88200 samples at 22050 Hz are 4 seconds.
    EXPECT_EQ(c->StreamInfo.Channels, 1);
    EXPECT_EQ(c->StreamInfo.Duration, 4000u);
}

TEST(WavPack, LegacyFilesAreReadOnlyByTheOlderClass) {
    // The first 44 bytes are the RIFF, format and data chunk headers. The silence behind them is
    // cut off and replaced by bytes that stand for packed audio.
    const std::string legacy =
        Riff("WAVE", WaveFmt(1, 2, 44100, 16) + Chunk("data", std::string(5000, '\0'))).substr(0, 44) +
        std::string(5000, 'z');
    // The data chunk claims 5000 bytes of PCM, the file holds them compressed.
    EXPECT_FALSE(Read<TQEKTagsContainerWavePack4>(legacy)->Loaded);
    auto c = Read<TQEKTagsContainerWavePack>(legacy);
    ASSERT_TRUE(c->Loaded);
    EXPECT_EQ(c->StreamInfo.SampleRate, 44100u);
    // 5000 bytes at 44100 x 2 channels x 2 bytes a second are 28.3 ms.
    EXPECT_EQ(c->StreamInfo.Duration, 28u);
    // Such a file begins like an ordinary WAV file, so its content cannot tell this class that the
    // file belongs to it.
    EXPECT_FALSE(TQEKTagsContainerWavePack::ClassAttributes().Contains(tcaCanCheckByContent));
    EXPECT_TRUE(TQEKTagsContainerWavePack4::ClassAttributes().Contains(tcaCanCheckByContent));
}

// --- TAK ------------------------------------------------------------------------------------

TEST(TAK, StreamInformationFromTakFiles) {
    struct TCase {
        int Rate, Bits, Channels;
        int64_t Frames;
    };
    // The frame counts 44101 and 8003 are not whole seconds, so the duration has to be rounded:
    // 8003 frames at 8000 Hz are 1000.375 ms, expected as 1000.
    for (const TCase& k : {TCase{44100, 16, 2, 44101}, TCase{96000, 24, 1, 9600}, TCase{8000, 8, 2, 8003}}) {
        taktest::TakSpec spec;
        spec.rate = k.Rate;
        spec.bits = k.Bits;
        spec.channels = k.Channels;
        spec.frames = k.Frames;
        const std::string tak = taktest::MakeTak(spec).bytes;
        // The large cover makes the tag plainly visible in the stream size if it were counted as
        // audio.
        const std::string ape = ApeTag({{"Title", "TAK title"}, {"Cover", std::string(10000, 'c')}});
        auto c = Read<TQEKTagsContainerTAK>(tak + ape);
        ASSERT_TRUE(c->Loaded) << k.Rate;
        EXPECT_EQ(c->StreamInfo.SampleRate, Cardinal(k.Rate));
        EXPECT_EQ(c->StreamInfo.Channels, k.Channels);
        EXPECT_EQ(c->StreamInfo.BitDepth.ToInteger(), k.Bits);
        EXPECT_EQ(c->StreamInfo.Duration, Cardinal(std::llround(double(k.Frames) * 1000 / k.Rate)));
        EXPECT_EQ(c->StreamInfo.StreamSize, Int64(tak.size())) << "the tag is not audio";
        EXPECT_EQ(U8(c->APEv2()->GetTitle()), "TAK title");
        EXPECT_TRUE(c->StreamInfo.Codec.empty());
    }
    taktest::TakSpec spec;
    const std::string tak = taktest::MakeTak(spec).bytes;
    const std::string saved =
        Save<TQEKTagsContainerTAK>(tak, [](auto& c) { c.APEv2()->SetArtist(u"Artist"); });
    // The new tag goes behind the audio, so the old file stays as the beginning of the saved one.
    EXPECT_EQ(saved.substr(0, tak.size()), tak);
    EXPECT_EQ(U8(Read<TQEKTagsContainerTAK>(saved)->APEv2()->GetArtist()), "Artist");
    // Only the last letter of the four-byte signature differs.
    EXPECT_FALSE(Read<TQEKTagsContainerTAK>("tBaX" + tak.substr(4))->Loaded);
}

TEST(WavPack, AnUneditedId3v1TagStaysAndNoneIsAdded) {
    const std::string file = WvBlock(441000, 22050, 9u << 23) + WvBlock(0, 22050, 9u << 23);
    const std::string v1 = Id3v1("v1 title");
    // A Lyrics3 version 2 block: 000034 is the length from LYRICSBEGIN through "words" (11 + 10 +
    // 13), without the size itself and the end mark.
    const std::string lyrics = "LYRICSBEGININD0000210LYR00005words000034LYRICS200"s;
    // The APEv2 tag edited: the ID3v1 tag and its Lyrics3 block stay as they were.
    EXPECT_EQ(U8(Read<TQEKTagsContainerWavePack4>(file + ApeTag({{"Title", "Ape"}}) + lyrics + v1)
                     ->ID3v1()
                     ->GetLyrics()),
              "words");
    const std::string kept = Save<TQEKTagsContainerWavePack4>(file + ApeTag({{"Title", "Ape"}}) + lyrics + v1,
                                                              [](auto& c) { c.APEv2()->SetTitle(u"New"); });
    // The edited APEv2 tag may change its length, but the lyrics and the ID3v1 tag must still be
    // the last bytes, in this order.
    EXPECT_EQ(kept.substr(kept.size() - v1.size() - lyrics.size()), lyrics + v1);
    EXPECT_EQ(U8(Read<TQEKTagsContainerWavePack4>(kept)->APEv2()->GetTitle()), "New");
    // A file without one gets none.
    const std::string plain = Save<TQEKTagsContainerWavePack4>(file + ApeTag({{"Title", "Ape"}}),
                                                               [](auto& c) { c.APEv2()->SetTitle(u"New"); });
    // An ID3v1 tag is the last 128 bytes and begins with TAG. The length is tested first because
    // the subtraction would wrap on a shorter file.
    EXPECT_TRUE(plain.size() < 128 || plain.compare(plain.size() - 128, 3, "TAG") != 0);
    // The APEv2 footer is 32 bytes long, so its signature at this place shows that nothing follows
    // the tag.
    EXPECT_EQ(plain.substr(plain.size() - 32, 8), "APETAGEX");
}
