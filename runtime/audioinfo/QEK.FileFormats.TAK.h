#pragma once
// TAK files: stream properties from the STREAMINFO metadata block, an APEv2 tag at the end.
//
// Threading: one thread at a time.

#include "runtime/audioinfo/QEK.Core.h"

class TQEKTagAPEv2;

class TQEKTagsContainerTAK : public TQEKTagsContainer {
    ZOLV_CLASS(TQEKTagsContainerTAK, TQEKTagsContainer)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKTagsContainerTAK";

    TQEKTagsContainerTAK();

    bool DataRead(TStream* stream) override;
    bool DataWrite(TStream* stream) override;
    TQEKTagsContainerAttributes GetAttributes() const override { return ClassAttributes(); }
    static TQEKTagsContainerAttributes ClassAttributes() {
        return {tcaCanCheckByContent, tcaAlbumArtSupports, tcaCueSheetSupports, tcaLyricsSupports};
    }
    static UnicodeString ClassSupportsExts() { return u"*.tak;"; }

    TQEKTagAPEv2* APEv2() const { return apev2_; }

private:
    TQEKTagAPEv2* apev2_;
};
