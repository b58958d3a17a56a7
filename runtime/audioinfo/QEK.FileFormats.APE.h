#pragma once
// Monkey's Audio files: the common ID3v1 / ID3v2 / APEv2 container with the stream properties
// from the file's descriptor and header (new layout from version 3980, the old one before).
//
// Threading: one thread at a time.

#include "runtime/audioinfo/QEK.FileFormats.Common.h"

class TQEKTagsContainerAPE : public TQEKTagsContainerCommon {
    ZOLV_CLASS(TQEKTagsContainerAPE, TQEKTagsContainerCommon)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKTagsContainerAPE";

    static UnicodeString ClassSupportsExts() { return u"*.ape;*.mac;"; }

protected:
    bool DoReadData(TStream* stream) override;
};
