#pragma once
// True Audio files behind an optional ID3v2 tag, with ID3v1 and APEv2 tags at the end: stream
// properties from the "TTA1" header.
//
// Threading: one thread at a time.

#include "runtime/audioinfo/QEK.FileFormats.Common.h"

class TQEKTagsContainerTTA : public TQEKTagsContainerCommon {
    ZOLV_CLASS(TQEKTagsContainerTTA, TQEKTagsContainerCommon)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKTagsContainerTTA";
    static UnicodeString ClassSupportsExts() { return u"*.tta;"; }

protected:
    bool DoReadData(TStream* stream) override;
    // TTA files carry ID3v2 as often as APEv2: other readers take both.
    bool CanAddID3v2() const override { return true; }
};
