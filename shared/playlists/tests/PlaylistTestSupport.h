/*
 * Lets a test load a playlist file and look at the result afterwards. Load passes a Receiver to
 * the format registry, and the reader's callbacks append to its vectors in the order of delivery;
 * how groups and items alternate is not kept. Storage tests register a StorageListener, pass a
 * QueueItem in the player's place, and call PumpUntil to let background tasks deliver on the main
 * thread. The test owns these helpers and must keep them alive while they are in use.
 */
#pragma once
// Helpers of the playlist tests: a receiver that records what a reader delivers, a listener that
// counts notices, and small file helpers on UTF-16 paths.

#include "shared/playlists/ZOLV.Playlists.IO.h"
#include "shared/playlists/ZOLV.Playlists.Storage.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.Threading.h"
#include "testing/TestSupport.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace plstest {

struct ReceivedItem {
    UnicodeString fileName;
    Integer index = -1;
    // Holds a reference, so the record can still be examined after the reader is gone. It is empty
    // when only names were asked for, and Record then returns null.
    ComPtr<INUQFileInfo> info;
    TNUQCustomFileInfo* Record() const { return info ? info->GetData() : nullptr; }
};

class Receiver : public TNoRefCountObject, public IZOLVPlaylistReceiver {
    ZOLV_INTERFACES(TNoRefCountObject, IZOLVPlaylistReceiver)
public:
    std::vector<ReceivedItem> items;
    std::vector<std::pair<UnicodeString, bool>> groups;
    std::vector<std::pair<TZOLVPlaylistMetaTag, UnicodeString>> meta;

    void PlaylistReceiveGroup(const UnicodeString& title, bool expanded) override {
        groups.emplace_back(title, expanded);
    }
    void PlaylistReceiveItem(const UnicodeString& fileName, Integer index, INUQFileInfo* info) override {
        items.push_back({fileName, index, ComPtr<INUQFileInfo>(info)});
    }
    void PlaylistReceiveMeta(TZOLVPlaylistMetaTag tag, const UnicodeString& text) override {
        meta.emplace_back(tag, text);
    }
    UnicodeString Meta(TZOLVPlaylistMetaTag tag) const {
        // Returns the first match; a missing tag and an empty value look alike, so tests that care
        // check the size of meta.
        for (const auto& m : meta)
            if (m.first == tag) return m.second;
        return {};
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> r;
        for (const auto& i : items)
            r.push_back(rtl::Utf16ToUtf8(i.fileName));
        return r;
    }
};

class StorageListener : public TNoRefCountObject, public IZOLVPlaylistStorageListener {
    ZOLV_INTERFACES(TNoRefCountObject, IZOLVPlaylistStorageListener)
public:
    std::vector<TZOLVPlaylistStorageChanges> notices;
    void StorageChanged(TZOLVPlaylistStorage*, TZOLVPlaylistStorageChanges changes, void*) override {
        notices.push_back(changes);
    }
};

// What the player plays next: an entry and who produced it.
class QueueItem : public TNoRefCountObject, public IZOLVPlaybackQueueItemEx {
    ZOLV_INTERFACES(TNoRefCountObject, IZOLVPlaybackQueueItemEx)
public:
    QueueItem(TZOLVPlaylistItem* e, TObject* o) : entry(e), owner(o) {}
    // Without an owner the answer is false even for a null object. Tests pass the playlist as
    // owner for its own advance and null for a pick by the user.
    bool CheckOwner(TObject* object) override { return owner && owner == object; }
    TZOLVPlaylistItem* GetItem() override { return entry; }
    bool GetItemIsLastInPlaylist() override { return false; }
    bool GetItemIsLastInQueue() override { return false; }
    Integer GetTag() override { return 0; }
    void SetItem(TZOLVPlaylistItem* e, TObject* o) override { entry = e, owner = o; }
    void SetTag(Integer) override {}
    void UnlinkOwner() override { owner = nullptr; }
    TZOLVPlaylistItem* entry;
    TObject* owner;
};

// Serves the main-thread calls of the tasks until the condition holds, for a minute at most.
template <class F> bool PumpUntil(F done) {
    // The condition is asked once more after the deadline, so work completed in the last round
    // still counts as success.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && std::chrono::steady_clock::now() < until)
        CheckSynchronize(10);
    return done();
}

inline UnicodeString U(const std::filesystem::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}
inline UnicodeString U(const std::string& s) {
    return rtl::Utf8ToUtf16(s);
}
inline std::string S(const UnicodeString& s) {
    return rtl::Utf16ToUtf8(s);
}

// Loads a playlist file through the registry with the given settings.
inline std::unique_ptr<Receiver> Load(const std::filesystem::path& file,
                                      TZOLVPlaylistReaderSettings settings = AllPlaylistReaderSettings()) {
    auto r = std::make_unique<Receiver>();
    // ASSERT_TRUE can't be used in a function that returns a value, so a failed load is reported
    // here and the test goes on with whatever the receiver got.
    EXPECT_TRUE(PlaylistFormatManager()->Load(U(file), r.get(), settings));
    return r;
}

inline std::filesystem::path DataDir() {
    return std::filesystem::path(ZOLV_TEST_SOURCE_DIR) / "data";
}

} // namespace plstest
