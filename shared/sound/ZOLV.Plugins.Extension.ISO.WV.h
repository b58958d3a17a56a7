#pragma once
// "*.iso.wv" images read as the WavPack file inside them: its tags, with the image's cue sheet
// and cover where the tags have none, so the cue sheet expander makes the image's tracks.
//
// Threading: one thread at a time, as every tags container.

#include "runtime/audioinfo/QEK.FileFormats.WV.h"

class TQEKTagsContainerWavePackISO : public TQEKTagsContainerWavePack {
    ZOLV_CLASS(TQEKTagsContainerWavePackISO, TQEKTagsContainerWavePack)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKTagsContainerWavePackISO";
    static UnicodeString ClassSupportsExts() { return u"*.iso.wv;*.wv;"; }
    TQEKTagsContainerAttributes GetAttributes() const override { return ClassAttributes(); }
    static TQEKTagsContainerAttributes ClassAttributes() {
        return {tcaReadOnly, tcaAlbumArtSupports, tcaCueSheetSupports, tcaLyricsSupports};
    }

    // False for a stream that is no image (a plain ".wv" file) or holds no ".wv" file.
    bool DataRead(TStream* stream) override;
};
