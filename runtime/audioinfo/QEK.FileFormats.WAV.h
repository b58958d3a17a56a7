#pragma once
// WAVE files, read only: the stream properties and the RIFF INFO texts, and an ID3v2 tag that
// other programs keep in an "id3 " chunk.
//
// Threading: one thread at a time.

#include "runtime/audioinfo/QEK.Core.h"

class TQEKTagID3v2;

class TQEKTagWave : public TQEKTag {
    ZOLV_CLASS(TQEKTagWave, TQEKTag)
public:
    TQEKTagWave();
};

class TQEKTagsContainerWave : public TQEKTagsContainer {
    ZOLV_CLASS(TQEKTagsContainerWave, TQEKTagsContainer)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKTagsContainerWave";

    TQEKTagsContainerWave();

    bool DataRead(TStream* stream) override;
    TQEKTagsContainerAttributes GetAttributes() const override { return ClassAttributes(); }
    static TQEKTagsContainerAttributes ClassAttributes() { return {tcaReadOnly, tcaCanCheckByContent}; }
    static UnicodeString ClassSupportsExts() { return u"*.wav;"; }

    TQEKTagWave* Tag() const { return tag_; }
    TQEKTagID3v2* ID3v2() const { return id3v2_; }

private:
    TQEKTagWave* tag_;
    TQEKTagID3v2* id3v2_;
};
