/*
 * Edits the album art manager's options: internet search, search in the file's folder, and the
 * cache. The manager is asked from the core on each use, and without one loading and saving do
 * nothing. Loading remembers what the controls show, so that saving can leave the size limit, the
 * masks and the cache age alone unless they were edited. Emptying the cache acts at once and does
 * not wait for a save.
 */
#include "player/options/ZOLVOptionFrameAlbumArtManager.h"

#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.h"

ZOLV_CLASS_IMPL(TZOLVOptionsFrameAlbumArtManager)

TZOLVOptionsFrameAlbumArtManager::TZOLVOptionsFrameAlbumArtManager(TComponent* owner)
    : TZOLVPlayerOptionsFrame(owner) {
    SetCaption(u"Album art");
    C1 = AddCategory(u"C1", u"Album art", 420);
    GB1 = AddGroup(C1, u"GB1", u"Search on the internet", TRect(12, 30, 458, 104), true);
    L2 = AddLabel(GB1, u"L2", u"Largest picture to take:", TRect(12, 28, 200, 44));
    // Counted in KB while the option is kept in bytes. The upper end, 1048576 KB, is 1073741824
    // bytes, which still fits a signed 32-bit integer.
    seMaxSize = AddSpin(GB1, u"seMaxSize", TRect(200, 24, 330, 48), 1, 1048576, u"%s KB", 16);
    L1 = ZOLVOptionsMake<TVUXValidationLabel>(this, GB1, u"L1", TRect(12, 50, 434, 68));
    L1->SetCaption(u"No internet search is installed.");
    GB3 = AddGroup(C1, u"GB3", u"Search in the file's folder", TRect(12, 110, 458, 254), true);
    meMask = ZOLVOptionsMake<TVUXMemo>(this, GB3, u"meMask", TRect(12, 24, 434, 136));
    meMask->OnChange =
        TNotifyEvent(static_cast<TZOLVPlayerOptionsFrame*>(this), &TZOLVPlayerOptionsFrame::ControlChanged);
    pmLegend = rtl::New<TVUXPopup>(static_cast<TComponent*>(this));
    pmLegend->SetName(u"pmLegend");
    for (const char16_t* macro : {u"%album%", u"%artist%", u"%filename%"})
        TMenuItemHelper::AddItem(pmLegend->Items(), macro,
                                 TNotifyEvent(this, &TZOLVOptionsFrameAlbumArtManager::LegendClick), 0);
    meMask->SetPopupMenu(pmLegend);
    GB2 = AddGroup(C1, u"GB2", u"Cache", TRect(12, 260, 458, 360), true);
    L4 = AddLabel(GB2, u"L4", u"Keep pictures for:", TRect(12, 28, 200, 44));
    // Never shown: it only carries the word "days" through translation, and LangChange puts it
    // into the spin box's format.
    L5 = AddLabel(GB2, u"L5", u"days", TRect(0, 0, 0, 0));
    L5->SetVisible(false);
    seObsolete = AddSpin(GB2, u"seObsolete", TRect(200, 24, 330, 48), 1, 360, u"%s days");
    L6 = AddLabel(GB2, u"L6", u"Size of the cache:", TRect(12, 62, 300, 78));
    B1 = ZOLVOptionsMake<TVUXButton>(this, GB2, u"B1", TRect(310, 56, 434, 81));
    B1->SetCaption(u"Empty the cache");
    B1->OnClick = TNotifyEvent(this, &TZOLVOptionsFrameAlbumArtManager::FlushClick);
    // Keeps the label without a size, so that each update starts from the bare text and sizes do
    // not pile up behind each other.
    cacheCaption_ = L6->Caption();
}

// Returns a borrowed pointer, or null without a core or a registered manager. The local reference
// is released on return, so callers must not release the result or keep it.
IZOLVAlbumArtManager* TZOLVOptionsFrameAlbumArtManager::Manager() {
    TZOLVCore* core = Core();
    if (!core) return nullptr;
    ComPtr<IZOLVAlbumArtManager> manager;
    if (FAILED(core->QueryInterface(IZOLVAlbumArtManager::IID, manager.ReleaseAndGetAddressOf())))
        return nullptr;
    // The core keeps it registered for as long as the page can ask.
    return manager.Get();
}

void TZOLVOptionsFrameAlbumArtManager::LangChange() {
    TZOLVPlayerOptionsFrame::LangChange();
    // Read after the base call, so that this caption and the one of L5 are in the new language.
    cacheCaption_ = L6->Caption();
    seObsolete->OptionsValue()->SetDisplayFormat(u"%s " + L5->Caption());
    UpdateCacheSize();
}

void TZOLVOptionsFrameAlbumArtManager::UpdateCacheSize() {
    IZOLVAlbumArtManager* m = Manager();
    L6->SetCaption(cacheCaption_ + u" " + SizeFormat(m ? m->CacheGetFileSize() : 0, true));
}

void TZOLVOptionsFrameAlbumArtManager::DoLoadConfig() {
    IZOLVAlbumArtManager* m = Manager();
    if (!m) return;
    const TZOLVAlbumArtManagerOptions* o = m->GetOptions();
    GB1->SetCheckBoxState(o->FindInInternet);
    // The division drops the rest: a limit of 2500 bytes shows as 2. SaveConfig writes only a
    // changed number, so the exact limit survives an unedited page.
    LoadSpin(seMaxSize, o->GetFindInInternetMaxFileSize() / 1024);
    L1->SetVisible(!m->HasProvidersInCategory(2));
    GB3->SetCheckBoxState(o->FindInFolder);
    // Stored masks are separated by ";" and shown one to a line: "a.jpg;b.jpg" fills two lines.
    loadedMasks_ = WideStringReplace(o->GetFindInFolderMasks(), u";", u"\r\n", TReplaceFlags{rfReplaceAll});
    meMask->GetLines()->SetText(loadedMasks_);
    // Read back because the memo adds a line end of its own; compared with the text put in, an
    // untouched memo would look edited.
    loadedMasks_ = meMask->GetLines()->GetText();
    GB2->SetCheckBoxState(o->Caching);
    LoadSpin(seObsolete, o->CachingMaxAge);
    UpdateCacheSize();
}

void TZOLVOptionsFrameAlbumArtManager::SaveConfig() {
    IZOLVAlbumArtManager* m = Manager();
    if (!m) return;
    TZOLVAlbumArtManagerOptions* o = m->GetOptions();
    o->FindInInternet = GB1->GetCheckBoxState();
    if (SpinChanged(seMaxSize)) o->SetFindInInternetMaxFileSize(SpinValue(seMaxSize) * 1024);
    o->FindInFolder = GB3->GetCheckBoxState();
    // The masks as they were stay unless edited (the memo gives every line an end).
    if (meMask->GetLines()->GetText() != loadedMasks_) o->SetFindInFolderMasks(meMask->GetLines()->GetText());
    o->Caching = GB2->GetCheckBoxState();
    // The spin box allows 1 to 360, so the cast to Word loses nothing.
    if (SpinChanged(seObsolete)) o->CachingMaxAge = Word(SpinValue(seObsolete));
}

void TZOLVOptionsFrameAlbumArtManager::FlushCache() {
    if (IZOLVAlbumArtManager* m = Manager()) m->CacheFlushAll();
    UpdateCacheSize();
}

// Puts the clicked macro in place of the memo's selection, then reports the change. The cast is
// unchecked, so only menu items may be wired to this handler.
void TZOLVOptionsFrameAlbumArtManager::LegendClick(TObject* sender) {
    meMask->SetSelText(static_cast<TMenuItem*>(sender)->Caption());
    ControlChanged(meMask);
}
