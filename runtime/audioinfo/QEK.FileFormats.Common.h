#pragma once
// The container of every format that may carry ID3v1, ID3v2 and APEv2 tags around its audio
// data (Monkey's Audio, Musepack, OptimFROG, TTA, WavPack). A format adds only its header parse
// (DoReadData), called with the stream right after the ID3v2 tag. An ID3v1 tag is written only
// where the file had one or the user's setting asks, and left as it was when nobody edited it.
//
// Threading: one thread at a time.

#include "runtime/audioinfo/QEK.Core.h"

class TQEKTagID3v1;
class TQEKTagID3v2;
class TQEKTagAPEv2;

class TQEKTagsContainerCommon : public TQEKTagsContainer {
    ZOLV_CLASS(TQEKTagsContainerCommon, TQEKTagsContainer)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKTagsContainerCommon";

    // Registers ID3v1, ID3v2 and APEv2, in this order.
    TQEKTagsContainerCommon();

    bool DataRead(TStream* stream) override;
    // The end of the file first (APEv2, then ID3v1), so that an ID3v2 tag that no longer fits
    // moves a file whose end is settled. An ID3v2 tag is updated where the file has one and added
    // only where the format takes one (CanAddID3v2); asked for on a format that does not, the
    // save is refused.
    bool DataWrite(TStream* stream) override;
    TQEKTagsContainerAttributes GetAttributes() const override { return ClassAttributes(); }
    static TQEKTagsContainerAttributes ClassAttributes();

    TQEKTagID3v1* ID3v1() const { return id3v1_; }
    TQEKTagID3v2* ID3v2() const { return id3v2_; }
    TQEKTagAPEv2* APEv2() const { return apev2_; }

protected:
    virtual bool DoReadData(TStream* stream) = 0;
    // Where the ID3v2 tag starts: at the start of the file in these formats.
    virtual Int64 FindID3v2(TStream*) { return 0; }
    // Whether the format's readers take an ID3v2 tag that was not there before (those of
    // Monkey's Audio, Musepack, OptimFROG and WavPack files do not: they expect APEv2).
    virtual bool CanAddID3v2() const { return false; }
    // The ID3v1 tag goes back only where the file had one, or where the user's setting adds one
    // (TQEKTagID3v1::SetAddToFilesWithout); one read and not edited stays as it is, with the
    // Lyrics3 block in front of it. Marked for deletion, it goes.
    void WriteID3v1(TStream* stream);
    void WriteID3v2(TStream* stream);

private:
    TQEKTagID3v1* id3v1_;
    TQEKTagID3v2* id3v2_;
    TQEKTagAPEv2* apev2_;
};
