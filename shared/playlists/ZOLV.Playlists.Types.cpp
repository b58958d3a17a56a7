/*
 * Keeps an entry's flags and caches two file dates and the hash of its name. Each cache field
 * holds a marker until its getter is first called, and a rename puts the markers back, so later
 * calls follow the new name.
 */
#include "shared/playlists/ZOLV.Playlists.Types.h"

#include "platform/rtl/UpdateScope.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.HashUtils.h"
#include "shared/playlists/ZOLV.Playlists.FileLink.h"

ZOLV_CLASS_IMPL(TZOLVPlaylistCustomItem)

TZOLVPlaylistCustomItem::TZOLVPlaylistCustomItem() = default;

void TZOLVPlaylistCustomItem::SetFlag(TZOLVPlaylistItemFlag flag, bool value) {
    const TZOLVPlaylistItemFlags flags = value ? (flags_ | flag) : (flags_ & ~flag);
    // FlagChanged runs after the new value is stored, and not when nothing changes. Clearing
    // pifVisible in 9 gives 9 & ~8 = 1.
    if (flags == flags_) return;
    flags_ = flags;
    FlagChanged(flag);
}

TDateTime TZOLVPlaylistCustomItem::GetCreationDate() {
    // A negative date means it has not been read yet.
    if (creationDate_ < 0)
        creationDate_ = TVUXFileDateTimeHelper::GetCreationTime(zolvpls::GetAudioSource(GetFileName()));
    return creationDate_;
}

TDateTime TZOLVPlaylistCustomItem::GetModificationDate() {
    if (modificationDate_ < 0)
        modificationDate_ =
            TVUXFileDateTimeHelper::GetLastEditingTime(zolvpls::GetAudioSource(GetFileName()));
    return modificationDate_;
}

Cardinal TZOLVPlaylistCustomItem::GetFileNameHash() {
    // File names are case-sensitive here, so the hash is too.
    if (fileNameHash_ == 0) fileNameHash_ = ElfHash(GetFileName(), false);
    return fileNameHash_;
}

void TZOLVPlaylistCustomItem::SetFileName(const UnicodeString& value) {
    if (value == GetFileName()) return;
    const bool url = IsUrlFileName(value);
    const rtl::UpdateScope update(*this);
    if (url)
        flags_ |= pifURL;
    else
        flags_ &= ~pifURL;
    fileNameHash_ = 0;
    creationDate_ = -1.0;
    modificationDate_ = -1.0;
    // An internet address skips the expansion, which is meant for file paths.
    TNUQCustomFileInfo::SetFileName(url ? value : WideExpandFileName(value));
}

void TZOLVPlaylistCustomItem::Clear() {
    TNUQCustomFileInfo::Clear();
    fileNameHash_ = 0;
}

void TZOLVPlaylistCustomItem::DoAssign(TNUQCustomFileInfo* source) {
    TNUQCustomFileInfo::DoAssign(source);
    if (auto* other = dynamic_cast<TZOLVPlaylistCustomItem*>(source)) {
        SetFlag(pifSwitchedOn, other->GetFlag(pifSwitchedOn));
        // The fields are copied without the getters, so assigning reads no file dates; an unread
        // -1 is copied as such.
        creationDate_ = other->creationDate_;
        modificationDate_ = other->modificationDate_;
    }
}
