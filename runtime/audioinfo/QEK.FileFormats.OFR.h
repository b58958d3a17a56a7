#pragma once
// OptimFROG files behind an optional ID3v2 tag, with ID3v1 and APEv2 tags at the end: stream
// properties from the "OFR " header.
//
// Threading: one thread at a time.

#include "runtime/audioinfo/QEK.FileFormats.Common.h"

class TQEKTagsContainerOptimFROG : public TQEKTagsContainerCommon {
    ZOLV_CLASS(TQEKTagsContainerOptimFROG, TQEKTagsContainerCommon)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKTagsContainerOptimFROG";
    static UnicodeString ClassSupportsExts() { return u"*.ofr;*.ofs;"; }

protected:
    bool DoReadData(TStream* stream) override;
};
