/*
 * Keeps the queued entries in items_ and tells listeners when the entries or the enabled state
 * change. Edits go to items_, whose OnChanged leads through ItemsChanged to Changed; that notifies
 * the listeners or, while updateCount_ is above zero, only marks the change for the last
 * EndUpdate. Playback shortens the queue from the front through NotifyPlayableItemChanged.
 * ConfigSave stores an entry as its playlist's short name and its index there, so ConfigLoad can
 * restore only entries whose playlist the caller's lookup finds.
 */
#include "shared/playlists/ZOLV.Playlists.Queue.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/playlists/ZOLV.Playlists.IO.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVPlaylistQueue)

TZOLVPlaylistQueue::TZOLVPlaylistQueue() : items_(std::make_unique<TZOLVPlaylistItems>(this, false)) {
    items_->OnChanged = TNotifyEvent(this, &TZOLVPlaylistQueue::ItemsChanged);
}

TZOLVPlaylistQueue::~TZOLVPlaylistQueue() {
    // items_ is destroyed after listeners_, the reverse of their declaration, so a change raised
    // while the items go must no longer reach Changed.
    items_->OnChanged = nullptr;
    listeners_.Clear();
}

void TZOLVPlaylistQueue::ItemsChanged(TObject*) {
    Changed(true, true);
}

void TZOLVPlaylistQueue::Changed(bool queueChanged, bool stateChanged) {
    // Set even inside an update, where it is all that remains of the change: which of the two
    // flags was given is lost, and EndUpdate reports both.
    changePending_ = true;
    if (updateCount_ > 0) return;
    listeners_.Notify([&](IZOLVPlaylistQueueListener* l) {
        if (queueChanged) l->QueueChanged();
        if (stateChanged) l->QueueStateChanged();
    });
    changePending_ = false;
}

void TZOLVPlaylistQueue::EndUpdate() {
    // A call without a matching BeginUpdate is ignored, so the count cannot fall below zero.
    if (updateCount_ > 0 && --updateCount_ == 0 && changePending_) Changed(true, true);
}

void TZOLVPlaylistQueue::SetEnabled(bool value) {
    if (value == enabled_) return;
    enabled_ = value;
    Changed(false, true);
}

void TZOLVPlaylistQueue::Add(TZOLVPlaylistItem* entry, bool atBeginning) {
    if (!entry) return;
    if (atBeginning)
        items_->Insert(0, entry);
    else
        items_->Add(entry);
}

void TZOLVPlaylistQueue::Add(TVUXList* entries, bool atBeginning) {
    if (!entries) return;
    if (atBeginning) {
        // Runs backwards because each entry is put in front of the one before: for A, B it inserts
        // B, then A, and the queue starts A, B.
        for (Integer i = entries->Count() - 1; i >= 0; --i)
            Add(static_cast<TZOLVPlaylistItem*>(entries->Get(i)), true);
    } else {
        for (Integer i = 0; i < entries->Count(); ++i)
            Add(static_cast<TZOLVPlaylistItem*>(entries->Get(i)), false);
    }
}

void TZOLVPlaylistQueue::Delete(Integer index) {
    if (IsValid(index)) items_->Delete(index);
}

void TZOLVPlaylistQueue::Delete(TZOLVPlaylistItem* entry, bool firstOnly) {
    const rtl::UpdateScope update(this);
    const Integer first = items_->IndexOf(entry);
    if (first < 0) return;
    items_->Delete(first);
    if (firstOnly) return;
    // Later places of the entry have moved down by one, so the last of them may now stand at first
    // itself. Going down keeps the indexes still to be visited valid: A, B, A becomes B, A and
    // then B.
    for (Integer i = items_->Count() - 1; i >= first; --i)
        if (items_->GetItem(i) == entry) items_->Delete(i);
}

void TZOLVPlaylistQueue::Delete(TVUXList* entries, bool firstOnly) {
    if (!entries) return;
    const rtl::UpdateScope update(this);
    // With firstOnly, an entry that is listed twice loses its first two places.
    for (Integer i = 0; i < entries->Count(); ++i)
        Delete(static_cast<TZOLVPlaylistItem*>(entries->Get(i)), firstOnly);
}

void TZOLVPlaylistQueue::Delete(TZOLVPlaylistStorage* playlist) {
    const rtl::UpdateScope update(this);
    for (Integer i = items_->Count() - 1; i >= 0; --i)
        if (items_->GetItem(i)->GetStorage() == playlist) items_->Delete(i);
}

void TZOLVPlaylistQueue::Clear() {
    // Clearing an empty queue sends no notice.
    if (items_->Count() > 0) items_->Clear();
}

void TZOLVPlaylistQueue::ChangePlace(Integer from, Integer to) {
    if (!IsValid(from) || !IsValid(to) || from == to) return;
    items_->Move(from, to);
    Changed(true, true);
}

UnicodeString TZOLVPlaylistQueue::FormatMarker(Integer index, bool last) {
    return u"[" + IntToStr(index + 1) + (last ? u"" : u"+") + u"]";
}

UnicodeString TZOLVPlaylistQueue::FormatMarker(const TZOLVPlaylistItem* entry) const {
    const Integer first = items_->IndexOf(entry);
    if (first < 0) return {};
    bool again = false;
    // Stops at the second place found, which is enough to decide the "+". In A, B, A the marker of
    // A is "[1+]" and that of B is "[2]".
    for (Integer i = first + 1; i < items_->Count() && !again; ++i)
        again = items_->GetItem(i) == entry;
    return FormatMarker(first, !again);
}

void TZOLVPlaylistQueue::ListenerAdd(IZOLVPlaylistQueueListener* listener) {
    if (listener) listeners_.Add(listener);
}

void TZOLVPlaylistQueue::ListenerRemove(IZOLVPlaylistQueueListener* listener) {
    listeners_.Remove(listener);
}

void TZOLVPlaylistQueue::NotifyPlayableItemChanged(IZOLVPlaybackQueueItemEx* queueItem) {
    if (!queueItem || !queueItem->CheckOwner(this)) return;
    // The queue may have been edited since it handed out the item, so the front entry is removed
    // only if it is still the one that started.
    if (items_->Count() == 0 || queueItem->GetItem() != items_->First()) return;
    // Unlinked before the deletion, because deleting can run the listeners at once.
    queueItem->UnlinkOwner();
    items_->Delete(0);
}

bool TZOLVPlaylistQueue::SaveAsPlaylist(const UnicodeString& fileName) {
    return SaveAsPlaylist(fileName, PlaylistCommonSettings()->GetSaveAbsolutePaths());
}

bool TZOLVPlaylistQueue::SaveAsPlaylist(const UnicodeString& fileName, bool absolutePaths) {
    std::unique_ptr<TZOLVCustomPlaylistFormatWriter> writer;
    if (!PlaylistFormatManager()->CreateWriter(fileName, absolutePaths, writer)) return false;
    // Entries are written in queue order, with -1 in place of a playback index.
    for (Integer i = 0; i < items_->Count(); ++i)
        writer->WriteItem(items_->GetItem(i), -1);
    return writer->Finish();
}

void TZOLVPlaylistQueue::ConfigSave(TVUXIniFile* ini, const UnicodeString& section) {
    const UnicodeString storage = section + u"_Storage";
    // Both sections are emptied first, so entries of an earlier, longer queue cannot remain, nor
    // any when the queue is not to be saved.
    ini->ClearSection(section);
    ini->ClearSection(storage);
    ini->WriteBool(section, u"Enabled", enabled_);
    ini->WriteBool(section, u"SaveQueue", saveQueue_);
    if (!saveQueue_) return;
    UnicodeString text;
    for (Integer i = 0; i < items_->Count(); ++i) {
        TZOLVPlaylistItem* entry = items_->GetItem(i);
        TZOLVPlaylistStorage* playlist = entry->GetStorage();
        // Without a playlist there is no name to find the entry by later.
        if (!playlist) continue;
        if (!text.empty()) text += u"\r\n";
        text += playlist->GetFileNameShort() + u"=" + IntToStr(entry->GetAbsoluteIndex());
    }
    if (!text.empty()) ini->SetSectionData(storage, text);
}

void TZOLVPlaylistQueue::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section,
                                    const TFindPlaylist& find) {
    // Done before the update below opens, so a change of the enabled state is reported separately
    // from the entries.
    SetEnabled(ini->ReadBool(section, u"Enabled", true));
    saveQueue_ = ini->ReadBool(section, u"SaveQueue", true);
    if (!saveQueue_ || !find) return;
    TVUXStringList lines;
    lines.SetText(ini->GetSectionData(section + u"_Storage"));
    const rtl::UpdateScope update(this);
    TZOLVPlaylistStorage* previous = nullptr;
    for (Integer i = 0; i < lines.Count(); ++i) {
        const UnicodeString line = lines.GetString(i);
        // The position counts from 1, so 0 (no sign) and 1 (no name) are both skipped. For
        // "Jazz=12" it is 5: the name is the first 4 characters, and the number starts at offset
        // 5.
        const Integer eq = WidePos(u'=', line);
        if (eq <= 1) continue;
        const UnicodeString name = line.substr(0, eq - 1);
        const Integer index = StrToIntDef(WideTrim(line.substr(eq)), -1);
        // Neighbouring lines often name the same playlist, so the last one found is reused. After
        // a failed lookup previous is nil and find is asked again.
        TZOLVPlaylistStorage* playlist =
            previous && WideSameText(previous->GetFileNameShort(), name) ? previous : find(name);
        previous = playlist;
        if (!playlist) continue;
        // The playlist's entries have to be loaded before the index can be checked against their
        // count.
        playlist->ContentNeeded();
        // The playlist may have become shorter since the save, and an unreadable number arrives as
        // -1; both are skipped. Entries are added behind those already queued, which are not
        // cleared here.
        if (index >= 0 && index < playlist->GetItemsCount()) items_->Add(playlist->GetItem(index));
    }
}
