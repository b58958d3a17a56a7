#pragma once
// Musepack files (stream versions 7 and 8) behind an optional ID3v2 tag, with ID3v1 and APEv2
// tags at the end. A stream version 8 file also carries its ReplayGain values in an "RG" packet,
// which is read into every tag and rewritten in place after the tags are saved.
//
// Threading: one thread at a time.

#include "runtime/audioinfo/QEK.FileFormats.Common.h"

class TQEKByteView;

// One (gain, peak) pair of a stream version 8 ReplayGain packet: the gain stored as
// (64.82 - dB) x 256, the peak as 256 x the decibels of the peak sample on the 16-bit scale;
// 0 stands for a value that was never computed.
class TMusePackReplayGainHelper {
public:
    TMusePackReplayGainHelper() = delete;
    static bool Read(TQEKByteView& v, float& gain, float& peak);
    static void Write(RawByteString& out, float gain, float peak);
};

class TQEKTagsContainerMusePack : public TQEKTagsContainerCommon {
    ZOLV_CLASS(TQEKTagsContainerMusePack, TQEKTagsContainerCommon)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKTagsContainerMusePack";

    static UnicodeString ClassSupportsExts() { return u"*.mpc;*.mp+;"; }
    bool DataWrite(TStream* stream) override;

protected:
    bool DoReadData(TStream* stream) override;

private:
    bool ReadSV7(TStream* stream, Int64& samples);
    bool ReadSV8(TStream* stream, Int64& samples);
};
