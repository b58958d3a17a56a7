/*
 * Finds the entry to play next or before through nested searches. FindInPlaylists decides which
 * playlists to visit, FindPlayable walks one of them, and FindInPlaylist takes a single step. They
 * all write into the same TZOLVPlaybackQueueItem, so its content counts only when the call returns
 * true. No position is kept between calls: cursor, modes and play queue are read afresh from the
 * playlists and their controller.
 */
#include "player/app/ZOLV.PlaybackQueue.h"

#include "player/app/services/ZOLV.Services.Player.h"

ZOLV_CLASS_IMPL(TZOLVPlaybackQueue)

TZOLVPlaybackQueue::TZOLVPlaybackQueue(IZOLVPlaybackControllerService* extensions)
    : extensions_(extensions) {}

bool TZOLVPlaybackQueue::FindInPlaylist(TZOLVPlaylistStorage* playlist, TZOLVPlaylistItem* start,
                                        bool forward, TZOLVPlaylistNextTrackSearchMode mode,
                                        TZOLVPlaybackQueueItem* item) {
    // A true from the extension is final even when its item is empty: the search ends without
    // asking the playlist. FindNext decides only when no extension has answered.
    if (extensions_ != nullptr && extensions_->ExtensionGetItem(playlist, start, forward, mode, item))
        return item->GetItem() != nullptr;
    TZOLVPlaylistItem* found = playlist->FindNext(start, mode, forward);
    item->SetItem(found, found != nullptr ? playlist : nullptr);
    return found != nullptr;
}

bool TZOLVPlaybackQueue::FindPlayable(TZOLVPlaylistStorage* playlist, TZOLVPlaylistItem* start, bool forward,
                                      bool wrap, TZOLVPlaybackQueueItem* item,
                                      TZOLVPlaylistNextTrackSearchMode mode) {
    // Each step moves past one entry; an extension that keeps answering entries that cannot be
    // played must not hold the search forever.
    for (Integer steps = playlist->GetItemsCount() + 1; steps >= 0; --steps) {
        if (!FindInPlaylist(playlist, start, forward, mode, item)) break;
        TZOLVPlaylistItem* found = item->GetItem();
        if (found->CanBeAddedToPlayingQueue()) return true;
        // The next step must start at the refused entry; with the first mode kept, the search
        // could find the same entry again.
        start = found;
        mode = ntsmNextAfterItem;
    }
    // Drops a refused entry still in the item. The second pass has wrap off, so a playlist with
    // nothing playable ends after two passes.
    item->SetItem(nullptr, nullptr);
    return wrap && FindPlayable(playlist, nullptr, forward, false, item, ntsmGetFirst);
}

TZOLVPlaylistStorage* TZOLVPlaybackQueue::GetStartPlaylist(bool isUserNavigation) {
    TZOLVPlaylistController* controller = PlaylistController();
    TZOLVPlaylistStorage* playlist = nullptr;
    // Later choices override earlier ones: a valid playing playlist beats the active one, which
    // beats the first. Outside ppmJumpToNext an automatic step has only the playing playlist;
    // without it the result is nullptr and nothing follows.
    if (isUserNavigation || controller->PlaybackMode == ppmJumpToNext) {
        playlist = controller->GetStorageItem(0);
        if (controller->GetActiveStorage()) playlist = controller->GetActiveStorage();
    }
    if (controller->GetPlayingStorage() && controller->IsValid(controller->GetPlayingStorage()))
        playlist = controller->GetPlayingStorage();
    return playlist;
}

bool TZOLVPlaybackQueue::MayWrap(TZOLVPlaylistStorage* playlist, bool isUserNavigation) {
    TZOLVPlaylistController* controller = PlaylistController();
    switch (controller->PlaybackMode) {
    case ppmJumpToNext:
        // With several playlists a wrap would find an entry in the same one again, and
        // FindInPlaylists would not move on.
        return isUserNavigation && controller->GetStorageCount() == 1;
    case ppmRepeat:
        // An automatic step repeats a single entry only when RepeatSingleFilePlaylists is set; two
        // entries already pass, as 2 > 1.
        return isUserNavigation || controller->RepeatSingleFilePlaylists || playlist->GetItemsCount() > 1;
    default:
        return isUserNavigation;
    }
}

bool TZOLVPlaybackQueue::FindInPlaylists(TZOLVPlaybackQueueItem* item, bool isUserNavigation, bool forward) {
    TZOLVPlaylistController* controller = PlaylistController();
    TZOLVPlaylistStorage* start = GetStartPlaylist(isUserNavigation);
    if (start == nullptr) return false;
    TZOLVPlaylistStorage* playlist = start;
    for (;;) {
        const TZOLVPlaylistNextTrackSearchMode mode = playlist == start ? ntsmNextAfterCursor : ntsmGetFirst;
        if (FindPlayable(playlist, nullptr, forward, MayWrap(playlist, isUserNavigation), item, mode))
            return true;
        const Integer count = controller->GetStorageCount();
        if (count == 0 || controller->PlaybackMode != ppmJumpToNext) return false;
        const Integer index = controller->GetIndex(playlist);
        // Adding count keeps the sum from going negative: with 3 playlists, back from index 0
        // gives (0 + 3 - 1) % 3 = 2. Meeting start again ends the round.
        playlist = controller->GetStorageItem((index + count + (forward ? 1 : -1)) % count);
        if (playlist == nullptr || playlist == start) return false;
    }
}

bool TZOLVPlaybackQueue::GetNext(ComPtr<TZOLVPlaybackQueueItem>& item, bool isUserNavigation) {
    item = rtl::New<TZOLVPlaybackQueueItem>();
    TZOLVPlaylistQueue* queue = PlaylistController()->Queue();
    bool found;
    if (queue->GetActive()) {
        item->SetItem(queue->GetItem(0), queue);
        item->SetIsLastInQueue(queue->GetItemCount() == 1);
        found = true;
    } else {
        found = FindInPlaylists(item.Get(), isUserNavigation, true);
    }
    if (found) item->SetIsLastInPlaylist(IsLastInPlaylist(item->GetItem()));
    return found;
}

bool TZOLVPlaybackQueue::GetPrev(ComPtr<TZOLVPlaybackQueueItem>& item, bool isUserNavigation) {
    item = rtl::New<TZOLVPlaybackQueueItem>();
    return FindInPlaylists(item.Get(), isUserNavigation, false);
}

bool TZOLVPlaybackQueue::IsLastInPlaylist(TZOLVPlaylistItem* entry) {
    if (entry == nullptr || entry->GetStorage() == nullptr) return false;
    ComPtr<TZOLVPlaybackQueueItem> probe(rtl::New<TZOLVPlaybackQueueItem>());
    // Runs the search GetNext uses, so an entry followed only by unplayable ones is the last.
    // Wrapping stays off, or the search could come round to the entry itself.
    return !FindPlayable(entry->GetStorage(), entry, true, false, probe.Get(), ntsmNextAfterItem);
}

ComPtr<TZOLVPlaybackQueueItem> TZOLVPlaybackQueue::WrapItem(TZOLVPlaylistItem* entry) {
    ComPtr<TZOLVPlaybackQueueItem> item(rtl::New<TZOLVPlaybackQueueItem>());
    item->SetItem(entry, nullptr);
    item->SetIsLastInPlaylist(IsLastInPlaylist(entry));
    return item;
}

bool TZOLVPlaybackQueue::GetPlaylistItem(TZOLVPlaylistStorage* playlist, Integer index,
                                         TZOLVPlaylistItem*& entry) {
    entry = nullptr;
    if (!PlaylistController()->IsValid(playlist)) return false;
    playlist->ContentNeeded();
    if (playlist->IsValid(index)) {
        entry = playlist->GetItem(index);
        return true;
    }
    // With 5 entries, index 5 or -2 fails here and entry stays null; only -1 goes on to the
    // playing entry.
    if (index != -1) return false;
    TZOLVPlaylistItem* playing = playlist->GetPlayingItem();
    if (playing != nullptr && playing->CanBeAddedToPlayingQueue()) {
        entry = playing;
        return true;
    }
    ComPtr<TZOLVPlaybackQueueItem> item(rtl::New<TZOLVPlaybackQueueItem>());
    if (!FindPlayable(playlist, nullptr, true, true, item.Get(), ntsmNextAfterCursor)) return false;
    entry = item->GetItem();
    return true;
}
