#pragma once
// The base of every playlist entry: a file-information record with flags, a cached file-name
// hash and cached file dates. Playlist readers deliver entries of this class; the playlist's own
// entries derive from it.
//
// Threading: a record belongs to one thread at a time (readers fill it in a task, the playlist
// uses it on the main thread).

#include "platform/rtl/DateUtils.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"

// Bit values, tested by value.
enum TZOLVPlaylistItemFlag : Byte {
    pifSwitchedOn = 1,  // takes part in playback
    pifNotFound = 2,    // the file was missing at the last read of its information
    pifURL = 4,         // the name is an internet address
    pifVisible = 8,     // no group, or its group is expanded
    pifUnreadable = 16, // the file is there but no reader took it at the last read
};
using TZOLVPlaylistItemFlags = Byte;

class TZOLVPlaylistCustomItem : public TNUQCustomFileInfo {
    ZOLV_CLASS(TZOLVPlaylistCustomItem, TNUQCustomFileInfo)
public:
    // Switched on and visible, nothing cached.
    TZOLVPlaylistCustomItem();

    bool GetFlag(TZOLVPlaylistItemFlag flag) const { return (flags_ & flag) != 0; }
    void SetFlag(TZOLVPlaylistItemFlag flag, bool value);
    TZOLVPlaylistItemFlags GetFlags() const { return flags_; }

    // Read from the file (the audio source of a virtual address) on first use.
    TDateTime GetCreationDate();
    TDateTime GetModificationDate();
    Cardinal GetFileNameHash();

    // An unchanged name changes nothing; otherwise the name is stored in absolute form, pifURL
    // follows it and the cached hash and dates are dropped.
    void SetFileName(const UnicodeString& value) override;
    void Clear() override;

protected:
    void DoAssign(TNUQCustomFileInfo* source) override;
    virtual void FlagChanged(TZOLVPlaylistItemFlag flag) {}

private:
    TDateTime creationDate_ = -1.0;
    Cardinal fileNameHash_ = 0;
    TZOLVPlaylistItemFlags flags_ = pifSwitchedOn | pifVisible;
    TDateTime modificationDate_ = -1.0;
};
