#pragma once
// WavPack files behind an optional ID3v2 tag, with ID3v1 and APEv2 tags at the end. Version 4
// and later files are found by their first "wvpk" block; the older class also reads a legacy
// file that starts as a RIFF WAVE header.
//
// Threading: one thread at a time.

#include "runtime/audioinfo/QEK.FileFormats.Common.h"

class TQEKTagsContainerWavePack4 : public TQEKTagsContainerCommon {
    ZOLV_CLASS(TQEKTagsContainerWavePack4, TQEKTagsContainerCommon)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKTagsContainerWavePack4";
    static UnicodeString ClassSupportsExts() { return u"*.wv;"; }

    // The stream properties from the block header at the stream's position.
    bool ReadVersion4(TStream* stream);

protected:
    bool DoReadData(TStream* stream) override;
    // The first "wvpk" within 4096 bytes of the stream's position, with the stream there.
    static bool FindBlock(TStream* stream);
};

class TQEKTagsContainerWavePack : public TQEKTagsContainerWavePack4 {
    ZOLV_CLASS(TQEKTagsContainerWavePack, TQEKTagsContainerWavePack4)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKTagsContainerWavePack";
    TQEKTagsContainerAttributes GetAttributes() const override { return ClassAttributes(); }
    static TQEKTagsContainerAttributes ClassAttributes() {
        return {tcaAlbumArtSupports, tcaCueSheetSupports, tcaLyricsSupports};
    }

protected:
    bool DoReadData(TStream* stream) override;
};
