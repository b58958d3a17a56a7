/*
 * Checks how MP3 files are read and saved, from single frame headers up to whole files with ID3v1,
 * ID3v2 and APEv2 tags. The header tests decode literal bytes. The file tests build a file in
 * memory or in a temporary directory, load it through the container and compare its fields with
 * values worked out from the frame sizes. Tests of saving look at the raw bytes as well as a
 * second load, so a change that reads back well but alters the audio still fails.
 */
#include "runtime/audioinfo/QEK.FileFormats.MP3.h"
#include "runtime/audioinfo/QEK.Tags.APEv2.h"
#include "runtime/audioinfo/QEK.Tags.ID3v1.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"

#include "TagsTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

using namespace tagtest;

namespace {

// Loads from a path and not from bytes, because the tests that use it call SaveChanges and then
// look at the file on disk. The result of Load is dropped; Loaded tells whether it worked.
std::unique_ptr<TQEKTagsContainerMP3> ReadFile(const std::filesystem::path& p) {
    auto c = std::make_unique<TQEKTagsContainerMP3>();
    c->Load(rtl::Utf8ToUtf16(p.string()), nullptr);
    return c;
}

// Rewriting a file in place keeps its inode number, while renaming a new file over it gives the
// path another one. Comparing the number before and after a save shows which way was taken.
ino_t Inode(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
}

} // namespace

TEST(MPEGFrames, HeaderTablesAndLengths) {
    struct Case {
        std::string bytes;
        bool valid;
        Cardinal bitrate, rate, length, samples;
    } cases[] = {
        {"\xFF\xFB\x90\x00"s, true, 128, 44100, 417, 1152},
        {"\xFF\xFB\x92\x00"s, true, 128, 44100, 418, 1152}, // padding
        {"\xFF\xF3\x90\xC0"s, true, 80, 22050, 261, 576},   // MPEG 2 layer III, mono
        {"\xFF\xE3\x48\xC0"s, true, 32, 8000, 288, 576},    // MPEG 2.5
        {"\xFF\xFD\x90\x00"s, true, 160, 44100, 522, 1152}, // layer II
        {"\xFF\xFF\x90\x00"s, true, 288, 44100, 312, 384},  // layer I: slots of 4 bytes
        {"\xFF\xF7\x90\x00"s, true, 144, 22050, 312, 384},  // MPEG 2 layer I: 384 samples too
        {"\xFF\xFB\x00\x00"s, false, 0, 0, 0, 0},           // free format
        {"\xFF\xFB\xF0\x00"s, false, 0, 0, 0, 0},           // bad bitrate
        {"\xFF\xFB\x9C\x00"s, false, 0, 0, 0, 0},           // reserved rate
        {"\xFF\xEB\x90\x00"s, false, 0, 0, 0, 0},           // reserved version
        {"\xFF\xF9\x90\x00"s, false, 0, 0, 0, 0},           // reserved layer
        {"\xFF\xFB\x90\x02"s, false, 0, 0, 0, 0},           // reserved emphasis
        {"\xFF\xFB\x90"s, false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TQEKMPEGHeader h;
        const bool ok =
            TQEKMPEGHeader::Decode(reinterpret_cast<const Byte*>(c.bytes.data()), c.bytes.size(), h);
        EXPECT_EQ(ok, c.valid);
        if (!ok) continue;
        EXPECT_EQ(h.Bitrate(), c.bitrate);
        EXPECT_EQ(h.SampleRate(), c.rate);
        EXPECT_EQ(h.FrameLength(), c.length);
        EXPECT_EQ(h.SamplesPerFrame(), c.samples);
    }
}

TEST(MPEGFrames, XingVbriAndLameHeaders) {
    std::string xing = "Xing\x00\x00\x00\x0F"s;
    QEKPutBE32(xing, 500);
    QEKPutBE32(xing, 123456);
    // The 100-byte seek table and the 4-byte quality field, both announced by flags 0x0F, lie
    // between the counts and the encoder name.
    xing += std::string(104, '\0');
    // The last three bytes pack two 12-bit numbers: 24 01 23 splits into 0x240 = 576 for the delay
    // and 0x123 = 291 for the padding.
    xing += "LAME3.100"s + std::string(12, '\0') + "\x24\x01\x23"s;
    TQEKMPEGFrameInfo info;
    ASSERT_TRUE(QEKMPEGReadVBRHeader(xing, 0, info));
    EXPECT_EQ(info.Frames, 500);
    EXPECT_EQ(info.VBRBytes, 123456u);
    EXPECT_TRUE(info.Lame.Present);
    EXPECT_EQ(info.Lame.Encoder, "LAME3.100");
    EXPECT_EQ(info.Lame.EncoderDelay, 576);
    EXPECT_EQ(info.Lame.EncoderPadding, 291);
    // Without the frames flag there is no frame count.
    info = {};
    // Flag 2 announces only the byte count, so the value 0x00010000 that follows must not be taken
    // for frames.
    ASSERT_TRUE(QEKMPEGReadVBRHeader("Xing\x00\x00\x00\x02\x00\x01\x00\x00"s, 0, info));
    EXPECT_EQ(info.Frames, 0);
    info = {};
    // The name and three 16-bit fields come first, then the byte count, then the frame count. Xing
    // has the two counts the other way round, so different numbers show a mix-up.
    std::string vbri = "VBRI\0\x01\0\0\0\x50"s;
    QEKPutBE32(vbri, 99999);
    QEKPutBE32(vbri, 777);
    ASSERT_TRUE(QEKMPEGReadVBRHeader(vbri, 0, info));
    EXPECT_EQ(info.Frames, 777);
    EXPECT_FALSE(QEKMPEGReadVBRHeader("VBRI\0\x01"s, 0, info));
}

TEST(MP3File, ConstantBitrateIsEstimatedFromTheFrames) {
    const std::string audio = MpegFrames(200);
    auto c = Read<TQEKTagsContainerMP3>(audio);
    ASSERT_TRUE(c->Loaded);
    EXPECT_FALSE(c->IsVBR);
    EXPECT_EQ(c->StreamInfo.Bitrate, 128u);
    EXPECT_EQ(c->StreamInfo.SampleRate, 44100u);
    EXPECT_EQ(c->StreamInfo.Channels, 2);
    EXPECT_EQ(c->StreamInfo.BitDepth.ToInteger(), 16);
    EXPECT_EQ(c->StreamInfo.StreamSize, Int64(audio.size()));
    // Kilobits per second are bits per millisecond: 200 frames of 417 bytes are 83400 bytes, and
    // 83400 * 8 / 128 = 5212.5, which llround takes to 5213.
    EXPECT_EQ(c->StreamInfo.Duration, Cardinal(std::llround(audio.size() * 8.0 / 128)));
}

TEST(MP3File, VariableBitrateWithoutHeaderIsSampled) {
    const std::string audio = MpegFrames(5, 9) + MpegFrames(300, 14);
    auto c = Read<TQEKTagsContainerMP3>(audio);
    ASSERT_TRUE(c->Loaded);
    EXPECT_TRUE(c->IsVBR);
    // A rate taken from the five leading 128 kbit/s frames alone, or from the later 320 kbit/s
    // frames alone, fails one of these strict bounds.
    EXPECT_GT(c->StreamInfo.Bitrate, 128u);
    EXPECT_LT(c->StreamInfo.Bitrate, 320u);
}

TEST(MP3File, XingFrameCountGivesTheDuration) {
    auto c = Read<TQEKTagsContainerMP3>(Tag(3, Frame(3, "TIT2", Latin1("T"))) + XingFile(10000, "Xing", 20));
    ASSERT_TRUE(c->Loaded);
    EXPECT_TRUE(c->IsVBR);
    // The header's count decides, not the file size: 10000 frames of 1152 samples at 44100 Hz last
    // 261224 ms.
    EXPECT_EQ(c->StreamInfo.Duration, Cardinal(std::llround(10000 * 1152 / 44100.0 * 1000)));
    EXPECT_EQ(c->FirstFrame().VBRKind, "Xing");
    // An Info header is the constant-bitrate form.
    auto info = Read<TQEKTagsContainerMP3>(XingFile(50, "Info"));
    ASSERT_TRUE(info->Loaded);
    EXPECT_FALSE(info->IsVBR);
    EXPECT_EQ(info->StreamInfo.Bitrate, 128u);
    EXPECT_EQ(info->StreamInfo.Duration, Cardinal(std::llround(50 * 1152 / 44100.0 * 1000)));
}

TEST(MP3File, FramesAreFoundBehindTagsAndJunk) {
    const std::string two =
        Tag(3, Frame(3, "TIT2", Latin1("First"))) + Tag(4, Frame(4, "TIT2", "\x03Second"s));
    auto c = Read<TQEKTagsContainerMP3>(two + MpegFrames(20));
    ASSERT_TRUE(c->Loaded);
    EXPECT_EQ(c->FirstFrame().FramePosition, Int64(two.size()));
    // Junk longer than one block scan, then a Xing frame: still found with its header.
    auto j = Read<TQEKTagsContainerMP3>(std::string(2500, '\x01') + XingFile(300));
    ASSERT_TRUE(j->Loaded);
    EXPECT_EQ(j->FirstFrame().FramePosition, 2500);
    EXPECT_TRUE(j->IsVBR);
}

TEST(MP3File, WhatIsNotMpegAudioIsRefused) {
    // In turn: another container's signature before good frames, a free-format header with no
    // frame behind it, good frames too far in for the search to reach, an empty file, and a lone
    // sync byte.
    for (const std::string& bytes :
         {"OggS\0\x02"s + MpegFrames(10), "\xFF\xFB\x00\x00"s + std::string(5000, '\0'),
          std::string(300000, '\0') + MpegFrames(10), ""s, "\xFF"s}) {
        EXPECT_FALSE(Read<TQEKTagsContainerMP3>(bytes)->Loaded) << bytes.size();
    }
}

TEST(MP3File, SavingKeepsTheApeTagAndTheAudio) {
    const auto dir = zolv::testing::MakeTempDir("mp3");
    const auto path = dir / "song.mp3";
    const std::string audio = MpegFrames(300);
    // Tag header 10, frame header 10, encoding byte 1 and "Old" 3 make 24 bytes, so the padding
    // brings the tag to exactly 4096 and the audio starts there.
    zolv::testing::WriteFileBytes(path, Tag(3, Frame(3, "TIT2", Latin1("Old")), 0, 4096 - 24) + audio +
                                            ApeTag({{"TITLE", "Ape title"}, {"MUSICBRAINZ_TRACKID", "id"}}) +
                                            Id3v1("v1"));
    const ino_t before = Inode(path);
    auto c = ReadFile(path);
    ASSERT_TRUE(c->Loaded);
    EXPECT_EQ(c->APEv2()->GetTitle(), u"Ape title");
    c->ID3v2()->SetTitle(u"New");
    c->APEv2()->SetArtist(u"Ape artist");
    ASSERT_TRUE(c->SaveChanges());
    EXPECT_EQ(Inode(path), before); // everything fitted: written in place
    const std::string bytes = zolv::testing::ReadFileBytes(path);
    EXPECT_EQ(bytes.substr(4096, audio.size()), audio);
    auto back = ReadFile(path);
    EXPECT_EQ(back->ID3v2()->GetTitle(), u"New");
    EXPECT_EQ(back->APEv2()->GetArtist(), u"Ape artist");
    EXPECT_EQ(back->APEv2()->CustomFields()->GetValue("MUSICBRAINZ_TRACKID"), "id");
    EXPECT_EQ(back->ID3v1()->GetTitle(), u"v1");
    EXPECT_EQ(c->FileSize, Int64(bytes.size()));

    // Art that does not fit the old space: a new file renamed over, the audio unchanged.
    c->ID3v2()->SetAlbumArt(QEKImageFromBytes("\xFF\xD8\xFF" + std::string(20000, 'j')));
    ASSERT_TRUE(c->SaveChanges());
    EXPECT_NE(Inode(path), before);
    auto moved = ReadFile(path);
    ASSERT_TRUE(moved->Loaded);
    const std::string after = zolv::testing::ReadFileBytes(path);
    EXPECT_EQ(after.substr(std::size_t(moved->ID3v2()->Size), audio.size()), audio);
    EXPECT_EQ(moved->ID3v2()->GetAlbumArt()->GetDataSize(), 20003);
}

TEST(MP3File, NoApeTagIsAddedToAFileWithoutOne) {
    const auto path = zolv::testing::MakeTempDir("mp3") / "plain.mp3";
    zolv::testing::WriteFileBytes(path, MpegFrames(50));
    auto c = ReadFile(path);
    ASSERT_TRUE(c->Loaded);
    c->ID3v2()->SetTitle(u"Title");
    // Setting an APE field on a file without such a tag works in memory, but the save leaves it
    // out.
    c->APEv2()->SetTitle(u"Not written");
    ASSERT_TRUE(c->SaveChanges());
    const std::string bytes = zolv::testing::ReadFileBytes(path);
    EXPECT_EQ(bytes.find("APETAGEX"), std::string::npos);
    // Nor an ID3v1 tag: the file ends with its audio.
    EXPECT_EQ(bytes.size(), 4096u + 417 * 50);
    EXPECT_EQ(bytes.substr(4096, 417 * 50), MpegFrames(50));
}

TEST(MP3File, AnId3v1TagOnlyWhereTheFileHadOneOrTheSettingAsks) {
    const std::string audio = MpegFrames(50);
    const std::string v1 = Id3v1("Old v1", "Artist v1", 3);
    // The six digits give the size of what precedes them: 11 for LYRICSBEGIN, 10 for the IND field
    // and 13 for the LYR field make 34.
    const std::string lyrics = "LYRICSBEGININD0000210LYR00005words000034LYRICS200"s;
    enum TAfter { None, AsBefore, Written };
    struct TCase {
        const char* Name;
        std::string Tail; // after the audio
        bool Setting;     // add an ID3v1 tag to files without one
        bool EditV1;      // the ID3v1 title edited, or only the ID3v2 one
        TAfter After;
    };
    const TCase cases[] = {
        {"no tag, v1 edited, setting off", "", false, true, None},
        {"no tag, v1 edited, setting on", "", true, true, Written},
        {"tag and Lyrics3, unedited", lyrics + v1, false, false, AsBefore},
        {"tag, unedited, setting on", v1, true, false, AsBefore},
        {"tag, edited", v1, false, true, Written},
    };
    for (const TCase& k : cases) {
        // The setting is static and outlives the container, so it is switched off again right
        // after the save, before an ASSERT can leave the test and let it reach other tests.
        TQEKTagID3v1::SetAddToFilesWithout(k.Setting);
        const std::string saved = Save<TQEKTagsContainerMP3>(audio + k.Tail, [&](TQEKTagsContainerMP3& c) {
            c.ID3v2()->SetTitle(u"Title");
            if (k.EditV1) c.ID3v1()->SetTitle(u"New v1");
        });
        TQEKTagID3v1::SetAddToFilesWithout(false);
        const std::size_t audioAt = saved.find(audio);
        ASSERT_NE(audioAt, std::string::npos) << k.Name;
        const std::string tail = saved.substr(audioAt + audio.size());
        if (k.After == None) {
            EXPECT_EQ(tail, "") << k.Name;
        }
        if (k.After == AsBefore) {
            EXPECT_EQ(tail, k.Tail) << k.Name;
        }
        if (k.After == Written) {
            // 128 bytes is one ID3v1 tag, so an edited tag must replace the old one and not follow
            // it.
            ASSERT_EQ(tail.size(), 128u) << k.Name;
            EXPECT_EQ(Read<TQEKTagsContainerMP3>(saved)->ID3v1()->GetTitle(), u"New v1") << k.Name;
        }
    }
}
