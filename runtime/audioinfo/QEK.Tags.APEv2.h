#pragma once
// The APEv2 tag, stored at the end of a file before an optional ID3v1 tag (and Lyrics3 block).
// Items map onto the file-information record by key; every other item is kept as a custom field
// (name = key, data = value) with its item flags, and written back. Items of any size that fits
// the tag are read, so large lyrics and covers survive a save.
//
// Items go back as they were read (key as spelled, flags, value, order) unless the user edited
// what they stand for: an edited value replaces the first item it was read from, in its place
// and under its key (a cover keeps its embedded file name), and values that had no item yet are
// added at the end. Several values of an item (apart by zero bytes), or of several items of one
// field, show joined by "; ". A tag nobody edited is not rewritten; a file without a tag gets
// one only when there is something to write.
//
// Threading: like every tag, one thread at a time.

#include "runtime/audioinfo/QEK.Core.h"

#include <map>
#include <memory>
#include <vector>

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

    // What an item read stands for.
    enum class TItemKind : Byte {
        Text,
        BPM,
        Mark,
        AlbumGain,
        AlbumPeak,
        TrackGain,
        TrackPeak,
        Cover,
        Custom
    };
    struct TItem {
        RawByteString Key;
        Cardinal Flags = 0;
        RawByteString Value;
        TItemKind Kind = TItemKind::Custom;
        Integer Index = -1; // the record's text of a Text item
    };
    const std::vector<TItem>& Items() const { return items_; }

protected:
    void DoAssign(TNUQCustomFileInfo* source) override;

private:
    // The item flags of kept items as read (binary, link), by key.
    std::map<RawByteString, Cardinal> customFlags_;
    std::vector<TItem> items_;
    std::shared_ptr<const TNUQFileInfoCustomFields> customAsRead_;
    // A digest of the item bytes read, to tell the tag still in its file.
    std::size_t readDigest_ = 0;
};
