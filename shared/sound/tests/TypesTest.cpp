/*
 * Checks the stream format record, its Windows wave header forms, the search for a nearest format,
 * and the small sample, volume, buffer and naming routines around them. Expected values are mostly
 * worked out by hand from channels, sample size and rate, so a change in one derived field shows
 * up as a wrong number. Each test builds its own objects and none relies on another having run.
 * The one global state touched is the count of allocated buffer bytes, which is compared with its
 * value at the start of the check, not with zero.
 */
#include "shared/sound/JEB.Types.h"

#include "platform/rtl/Object.h"
#include "shared/sound/JEB.Data.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(StreamFormat, NullFormatAndConsistentFields) {
    // Zero channels or a zero rate gives the one null format, so these two compare equal although
    // their valid arguments differ.
    const auto noChannels = TJEBStreamFormat::Create(sf16, 0, 44100);
    const auto noRate = TJEBStreamFormat::Create(sf16, 2, 0);
    EXPECT_TRUE(noChannels == SoundOutNullFormat);
    EXPECT_TRUE(noRate == SoundOutNullFormat);
    EXPECT_TRUE(noChannels == noRate);

    const auto f = TJEBStreamFormat::Create(sf16, 2, 44100);
    // 2 channels of 2 bytes make a 4-byte frame, and 4 * 44100 gives the 176400 bytes per second
    // used below.
    EXPECT_EQ(f.FrameSize, 4);
    EXPECT_EQ(f.BytesPerSample, 2);
    EXPECT_DOUBLE_EQ(f.SecondsPerByte, 1.0 / 176400);
    EXPECT_EQ(f.SecondsToBytes(1.0), 176400);
    // This counts frames (half of 44100), while SamplesPerSecond counts every channel's samples: 2
    // * 44100 = 88200.
    EXPECT_EQ(f.SecondsToSamples(0.5), 22050);
    EXPECT_DOUBLE_EQ(f.BytesToSeconds(88200), 0.5);
    EXPECT_EQ(f.SamplesPerSecond(), 88200);
    EXPECT_EQ(f.ToString(), u"44100 Hz / 16 Bit / Stereo");
    EXPECT_TRUE(f != SoundOutNullFormat);
    EXPECT_TRUE(f != TJEBStreamFormat::Create(sf24, 2, 44100));
    EXPECT_EQ(TJEBStreamFormat::Create(sf24i32, 2, 48000).BytesPerSample, 4);

    // Halves of a frame go to the even count of frames.
    Integer size = 10;
    // The size is changed in place and may grow: 10 bytes are 2.5 frames and go down to 2, while 6
    // bytes are 1.5 and go up to 2. A caller needs room for the larger result.
    f.AlignBufferSize(size);
    EXPECT_EQ(size, 8);
    size = 6;
    f.AlignBufferSize(size);
    EXPECT_EQ(size, 8);
    size = 7;
    f.AlignBufferSize(size);
    EXPECT_EQ(size, 8);

    TJEBStreamFormat g;
    g.Initialize(24, 6, 96000);
    EXPECT_EQ(g.SampleFormat, sf24);
    EXPECT_EQ(g.FrameSize, 18);
    EXPECT_THROW(g.Initialize(20, 2, 44100), EZOLVOutSystemException);
    try {
        // FAIL ends the test when nothing is thrown; catching by hand gives access to the message
        // text.
        CreateSampleFormat(12);
        FAIL();
    } catch (const EZOLVOutSystemException& e) {
        EXPECT_EQ(e.Message(), u"Invalid Bits format: 12");
    }
    TJEBStreamFormat h;
    h.Initialize(f.ToWaveFormat());
    EXPECT_TRUE(h == f);
}

TEST(StreamFormat, WaveFormats) {
    const WAVEFORMATEX w = CreateWaveFormatEx(sf32Float, 2, 48000);
    // Tag 3 is IEEE float and tag 1 is plain PCM.
    EXPECT_EQ(w.wFormatTag, 3);
    EXPECT_EQ(w.nBlockAlign, 8);
    EXPECT_EQ(w.nAvgBytesPerSec, 384000u);
    EXPECT_EQ(w.wBitsPerSample, 32);
    EXPECT_EQ(w.cbSize, 0);
    EXPECT_EQ(CreateWaveFormatEx(sf16, 1, 8000).wFormatTag, 1);

    const auto x = TWaveFormatExtensible::Create(sf24i32, 6, 96000);
    // 0xFFFE marks the extensible header, whose extra fields take 22 bytes. The container size
    // (32) and the valid bits (24) are separate there.
    EXPECT_EQ(x.Format.wFormatTag, 0xFFFE);
    EXPECT_EQ(x.Format.cbSize, 22);
    EXPECT_EQ(x.Format.wBitsPerSample, 32);
    EXPECT_EQ(x.wValidBitsPerSample, 24);
    EXPECT_EQ(x.dwChannelMask, 0x3Fu);
    EXPECT_TRUE(x.SubFormat == KSDATAFORMAT_SUBTYPE_PCM);
    const auto y = TWaveFormatExtensible::Create(sf32Float, 3, 44100);
    EXPECT_EQ(y.dwChannelMask, 0u);
    EXPECT_TRUE(y.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    // Masks are sums of speaker bits: 0x33 is the front pair 0x3 plus the back pair 0x30. A count
    // without a layout here, such as 5, gets 0.
    const struct {
        Integer channels;
        DWORD mask;
    } masks[] = {{1, 0x4}, {2, 0x3}, {4, 0x33}, {6, 0x3F}, {8, 0xFF}, {5, 0}};
    for (const auto& m : masks)
        EXPECT_EQ(TWaveFormatExtensible::Create(sf16, m.channels, 44100).dwChannelMask, m.mask) << m.channels;
}

TEST(StreamFormat, NearestFormatScores) {
    const auto wanted = TJEBStreamFormat::Create(sf32Float, 2, 44100);
    TJEBStreamFormatList list;
    TJEBStreamFormat r;
    // On an empty list this overload returns false, while the one returning the format throws.
    EXPECT_FALSE(list.GetNearest(wanted, r));
    try {
        list.GetNearest(wanted);
        FAIL();
    } catch (const EZOLVOutSystemException& e) {
        EXPECT_EQ(e.Message(),
                  u"TJEBStreamFormatList.GetNearest failed for 44100 Hz / 32 Bit (Float) / Stereo");
    }
    list.Add(sf16, 2, 48000);
    list.Add(sf16, 2, 44100);
    list.Add(sf16, 2, 88200);
    // The exact rate wins over 88200, a whole multiple, though that was added later.
    EXPECT_TRUE(list.GetNearest(wanted) == TJEBStreamFormat::Create(sf16, 2, 44100));

    // Higher rate multiples, more channels, a higher format: each step of the score.
    const struct {
        TJEBStreamFormat a, b, expect;
    } cases[] = {
        {TJEBStreamFormat::Create(sf16, 2, 88200), TJEBStreamFormat::Create(sf16, 2, 22050),
         TJEBStreamFormat::Create(sf16, 2, 88200)},
        {TJEBStreamFormat::Create(sf32Float, 1, 44100), TJEBStreamFormat::Create(sf32Float, 6, 44100),
         TJEBStreamFormat::Create(sf32Float, 6, 44100)},
        {TJEBStreamFormat::Create(sf08, 2, 44100), TJEBStreamFormat::Create(sf16, 2, 44100),
         TJEBStreamFormat::Create(sf16, 2, 44100)},
    };
    for (const auto& c : cases) {
        TJEBStreamFormatList l;
        l.Add(c.a);
        l.Add(c.b);
        EXPECT_TRUE(l.GetNearest(wanted) == c.expect) << c.expect.ToString().size();
    }
    // Among equal scores the later item wins.
    TJEBStreamFormatList same;
    same.Add(sf16, 2, 48000);
    same.Add(sf24, 2, 48000);
    EXPECT_TRUE(same.GetNearest(TJEBStreamFormat::Create(sf32Int, 2, 48000)) ==
                TJEBStreamFormat::Create(sf24, 2, 48000));
    TJEBStreamFormatList copy;
    copy.Assign(list);
    EXPECT_EQ(copy.Count(), 3);
}

TEST(StreamFormat, NamesTextsAndSmallRoutines) {
    EXPECT_EQ(SampleFormatToString(sf24i32), u"24 Bit (i32)");
    EXPECT_EQ(SampleFormatToString(sf32Float), u"32 Bit (Float)");
    EXPECT_EQ(SampleRateToString(8000), u"8000 Hz");
    EXPECT_EQ(ChannelModeToString(docmSurround51), u"5.1 Surround");
    EXPECT_EQ(ChannelModeToInteger(docmSurround71), 8);
    // The number is the container's 32 bits, while the text above names the 24 that carry sound.
    EXPECT_EQ(SampleFormatToInteger(sf24i32), 32);
    EXPECT_FLOAT_EQ(CheckVolumeValue(1.5f), 1.0f);
    EXPECT_FLOAT_EQ(CheckVolumeValue(-0.5f), 0.0f);

    Byte b[3];
    // Includes both ends of the signed 24-bit range; negative values come back only if decoding
    // extends the sign.
    for (Integer v : {0, 1, -1, 8388607, -8388608, 123456, -654321}) {
        TJEBSample24::Encode(b, v);
        EXPECT_EQ(TJEBSample24::Decode(b), v);
    }
    // Fixes the byte order, which a round trip can't: low byte first gives 0x800001, or 8388609 -
    // 16777216 = -8388607.
    const Byte raw[3] = {0x01, 0x00, 0x80};
    EXPECT_EQ(TJEBSample24::Decode(raw), -8388607);

    const Integer before = SoundOutBufferAllocation.load();
    void* p = SoundOutBufferAlloc(1000);
    EXPECT_EQ(SoundOutBufferAllocation.load(), before + 1000);
    EXPECT_EQ(static_cast<Byte*>(p)[999], 0);
    // The size passed here is what leaves the counter, so it must match the allocation. The
    // pointer is nulled, which makes the second call below change nothing.
    SoundOutBufferFree(1000, p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(SoundOutBufferAllocation.load(), before);
    SoundOutBufferFree(1000, p);
    EXPECT_EQ(SoundOutBufferAllocation.load(), before);
}

// In a namespace of their own: the engine has a real TJEBEnhancer.
namespace valuenames {
class TJEBEnhancer : public TJEBDataTransmitter {
    ZOLV_CLASS(TJEBEnhancer, TJEBDataTransmitter)
};
// Spelled with a different case to show that the prefix match ignores case.
class TjebShort : public TJEBDataTransmitter {
    ZOLV_CLASS(TjebShort, TJEBDataTransmitter)
};
// Has no such prefix, so the name stays whole, including its T.
class TOther : public TJEBDataTransmitter {
    ZOLV_CLASS(TOther, TJEBDataTransmitter)
};
ZOLV_CLASS_IMPL(TJEBEnhancer)
ZOLV_CLASS_IMPL(TjebShort)
ZOLV_CLASS_IMPL(TOther)
} // namespace valuenames

TEST(StreamFormat, ValueNameDropsTheClassPrefix) {
    valuenames::TJEBEnhancer e;
    valuenames::TjebShort s;
    valuenames::TOther o;
    EXPECT_EQ(SoundOutGetValueName(&e), u"Enhancer");
    EXPECT_EQ(SoundOutGetValueName(&s), u"Short");
    EXPECT_EQ(SoundOutGetValueName(&o), u"TOther");
}
