#pragma once
// The skins page's list: the installed skins (the built-in one first, under the empty file
// name), a cache of their details kept for the list's life, the search mask, and the scan
// thread that reads details of the skins shown.
//
// Threading story: the list, its items and the cache belong to the main thread. The scan thread
// gets, when it starts, the file names of the items not read yet; it reads each one's details
// into a details object of its own and hands it over through a synchronised call, in which the
// main thread takes the details into the cache, marks them read and asks for a repaint. Every
// change of the list stops the thread first (terminate, then a wait that keeps serving those
// calls), so the thread never sees a list that changes.

#include "platform/gdi/Gdi.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/skins/packages/RUK.Skins.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TZOLVSkinCachedInfo {
public:
    explicit TZOLVSkinCachedInfo(const UnicodeString& fileName);
    TZOLVSkinCachedInfo(const TZOLVSkinCachedInfo&) = delete;
    TZOLVSkinCachedInfo& operator=(const TZOLVSkinCachedInfo&) = delete;

    // As enumerated, no folder; empty for the built-in skin.
    const UnicodeString FileName;
    TRUKSkinDetails& Details() { return *details_; }
    // Takes the details read elsewhere.
    void SetDetails(std::unique_ptr<TRUKSkinDetails> details) { details_ = std::move(details); }
    // True once the details were read, also when reading failed.
    bool Queried = false;

private:
    std::unique_ptr<TRUKSkinDetails> details_;
};

// Whether every word of the mask (split at spaces, compared without regard to case) occurs in
// the text, each word taking the occurrence it found away from the others. An empty mask
// matches everything.
bool ZOLVSkinMaskMatches(const UnicodeString& mask, const UnicodeString& text);

class TZOLVSkinList;

class TZOLVSkinListScanThread : public TVUXThread {
    ZOLV_CLASS(TZOLVSkinListScanThread, TVUXThread)
public:
    TZOLVSkinListScanThread(TZOLVSkinList* list, std::vector<UnicodeString> fileNames);

protected:
    void Execute() override;

private:
    TZOLVSkinList* list_;
    const std::vector<UnicodeString> fileNames_;
};

// An item refers to its cached info (not owned).
struct TZOLVSkinListItem {
    TZOLVSkinCachedInfo* Info;
};

class TZOLVSkinList {
public:
    // The manager whose Enumerate and LoadSkinDetails serve the list (not owned).
    explicit TZOLVSkinList(TRUKSkinManager* manager);
    ~TZOLVSkinList();
    TZOLVSkinList(const TZOLVSkinList&) = delete;
    TZOLVSkinList& operator=(const TZOLVSkinList&) = delete;

    static constexpr Integer ItemHeight = 108;

    void Reload(const UnicodeString& mask);
    // Folder ignored; nothing selected when the name is not listed.
    void SelectSkin(const UnicodeString& fileName);
    // Removes the selected item (not the built-in skin) and selects its neighbour.
    void DeleteSkin();
    // Ignoring case; -1 when missing.
    Integer Find(const UnicodeString& fileName) const;
    // An item for the file name unless it is listed; it becomes the selected one.
    void AddSkin(const UnicodeString& fileName);
    bool GetCanDelete() const;
    TZOLVSkinCachedInfo* GetSelected() const;
    // The painter met an item whose details are not read: starts the scan thread unless the
    // list is under its update lock or a scan is still running.
    void SkinInfoNeeded();

    Integer Count() const { return static_cast<Integer>(items_.size()); }
    TZOLVSkinCachedInfo* Item(Integer index) const { return items_.at(std::size_t(index)).Info; }
    Integer ItemIndex() const { return itemIndex_; }
    void SetItemIndex(Integer index);

    // Terminates a running scan and waits for it.
    void StopScan();
    bool Scanning() const;
    // Waits for a running scan to finish its work (tests and shutdown paths).
    void WaitForScan();

    // The page's selection callback, the view's: the items changed, repaint (details read).
    std::function<void()> OnSelectionChange;
    std::function<void()> OnItemsChange;
    std::function<void()> OnRepaint;

private:
    friend class TZOLVSkinListScanThread;
    TZOLVSkinCachedInfo* CachedInfo(const UnicodeString& fileName);
    // On the main thread, from the scan thread's synchronised call.
    void DetailsRead(const UnicodeString& fileName, std::unique_ptr<TRUKSkinDetails> details);
    TRUKSkinManager* Manager() const { return manager_; }

    TRUKSkinManager* manager_;
    std::map<UnicodeString, std::unique_ptr<TZOLVSkinCachedInfo>> cache_;
    std::vector<TZOLVSkinListItem> items_;
    Integer itemIndex_ = -1;
    Integer updateLock_ = 0;
    std::unique_ptr<TZOLVSkinListScanThread> thread_;
};

// The list as the page shows it: one row of 108 pixels per skin, no header, drawn by the painter.
// It follows the list's items and selection and hands the user's selection back to it; a row
// whose details are not read yet asks the list for its scan.
class TZOLVSkinListView : public TVUXCustomListView {
    ZOLV_CLASS(TZOLVSkinListView, TVUXCustomListView)
public:
    TZOLVSkinListView(TComponent* owner, TZOLVSkinList* list);
    ~TZOLVSkinListView() override;
    // The rows again from the list (its items changed).
    void SyncItems();
    // The list's selection as the focused row.
    void SyncSelection();
    TZOLVSkinList* List() const { return list_; }
    // Keeps the selected row in sight.
    void MakeSelectedVisible();

private:
    void DrawLine(TCanvas* canvas, TRect& r, Integer row, TVUXListViewItem* item);
    void SelectItem(TObject* sender, TVUXListViewItem* item);

    TZOLVSkinList* list_;
    bool syncing_ = false;
};

class TZOLVSkinListPainter {
public:
    // The item as the list shows it: preview left (a "(no preview)" picture when it has none),
    // name, author and info beside it, a gradient line at the bottom.
    static void DrawSkinItem(HDC dc, const TRect& rect, TColor color, TZOLVSkinCachedInfo* info);
    // The 120 x 90 picture that stands in for a missing preview.
    static void MakeNoPreview(TVUXBitmap& bitmap);
};
