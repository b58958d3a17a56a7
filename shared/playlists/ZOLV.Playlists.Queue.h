#pragma once
// The play queue: entries of any open playlist, in the order the user wants them played before
// playback goes on in the playlists. An entry may stand in it more than once. It belongs to the
// controller, which feeds it from the playlists' owner interface and tells it what starts to
// play. Saved with the configuration as "<playlist's short file name>=<entry index>" lines.
//
// Threading: main thread only.

#include "runtime/foundation/VUX.Classes.Observers.h"
#include "shared/playlists/ZOLV.Playlists.Storage.h"

#include <functional>
#include <vector>

class TVUXIniFile;

struct IZOLVPlaylistQueueListener : IUnknown {
    ZOLV_INTERFACE(IZOLVPlaylistQueueListener, "{4C6F1E2A-7B35-4D1E-9A0C-52E1B7D3F820}")
    // The queued entries changed.
    virtual void QueueChanged() = 0;
    // Anything changed, the enabled state included.
    virtual void QueueStateChanged() = 0;

protected:
    ~IZOLVPlaylistQueueListener() = default;
};

class TZOLVPlaylistQueue : public TVUXUnknownObject {
    ZOLV_CLASS(TZOLVPlaylistQueue, TVUXUnknownObject)
public:
    TZOLVPlaylistQueue();
    ~TZOLVPlaylistQueue() override;

    Integer GetItemCount() const { return items_->Count(); }
    TZOLVPlaylistItem* GetItem(Integer index) const { return items_->GetItem(index); }
    Integer IndexOf(const TZOLVPlaylistItem* entry) const { return items_->IndexOf(entry); }
    bool IsValid(Integer index) const { return items_->IsValid(index); }

    bool GetActive() const { return enabled_ && items_->Count() > 0; }
    bool GetEnabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool GetSaveQueue() const { return saveQueue_; }
    void SetSaveQueue(bool value) { saveQueue_ = value; }

    void Add(TZOLVPlaylistItem* entry, bool atBeginning = false);
    // At the beginning the entries stand at the front in their given order.
    void Add(TVUXList* entries, bool atBeginning = false);
    void Delete(Integer index);
    void Delete(TZOLVPlaylistItem* entry, bool firstOnly);
    void Delete(TVUXList* entries, bool firstOnly);
    void Delete(TZOLVPlaylistStorage* playlist);
    void Clear();
    void ChangePlace(Integer from, Integer to);

    // "[3+]": the position (1-based), "+" unless it is the last place of the entry.
    static UnicodeString FormatMarker(Integer index, bool last);
    // The marker of the entry's first place; empty when not queued.
    UnicodeString FormatMarker(const TZOLVPlaylistItem* entry) const;

    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    void ListenerAdd(IZOLVPlaylistQueueListener* listener);
    void ListenerRemove(IZOLVPlaylistQueueListener* listener);

    // The player started the item: the queue's first entry leaves when the queue produced it.
    void NotifyPlayableItemChanged(IZOLVPlaybackQueueItemEx* queueItem);

    // Absolute names as the common setting says.
    bool SaveAsPlaylist(const UnicodeString& fileName);
    bool SaveAsPlaylist(const UnicodeString& fileName, bool absolutePaths);

    // find: the open playlist with that short file name or name, or nil.
    using TFindPlaylist = std::function<TZOLVPlaylistStorage*(const UnicodeString& name)>;
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section, const TFindPlaylist& find);
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section);

private:
    void ItemsChanged(TObject* sender);
    void Changed(bool queueChanged, bool stateChanged);

    bool enabled_ = true;
    bool changePending_ = false;
    std::unique_ptr<TZOLVPlaylistItems> items_;
    TVUXObserverList<IZOLVPlaylistQueueListener*> listeners_;
    bool saveQueue_ = true;
    Integer updateCount_ = 0;
};
