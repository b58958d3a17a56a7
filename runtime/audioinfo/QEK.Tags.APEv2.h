#pragma once
// The APEv2 tag, stored at the end of a file before an optional ID3v1 tag (and Lyrics3 block).
// Items map onto the file-information record by key; every other item is kept as a custom field
// (name = key, data = value) with its item flags, and written back. Items of any size that fits
// the tag are read, so large lyrics and covers survive a save.
//
// Threading: like every tag, one thread at a time.

#include "runtime/audioinfo/QEK.Core.h"

#include <map>

class TQEKTagAPEv2 : public TQEKTag {
    ZOLV_CLASS(TQEKTagAPEv2, TQEKTag)
public:
    TQEKTagAPEv2();
    // Reads at once.
    explicit TQEKTagAPEv2(TStream* stream);

    void ReadData(TStream* stream);
    void ReadField(const RawByteString& key, const RawByteString& value);
    // Replaces the tag in front of the ID3v1 and Lyrics3 block (removes it when marked for
    // deletion), header and all. The new tag has a header and a footer.
    void WriteData(TStream* stream);

protected:
    void DoAssign(TNUQCustomFileInfo* source) override;

private:
    // The item flags of kept items as read (binary, link), by key.
    std::map<RawByteString, Cardinal> customFlags_;
};
