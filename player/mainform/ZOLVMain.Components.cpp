// The main form's playlist window singletons, its sound providers and the playlist manager
// service: what the skin links by name and what plug-ins reach through the core.

#include "player/mainform/ZOLVMain.h"

#include "platform/vcl/ActnList.h"
#include "platform/vcl/Menus.h"
#include "player/app/ZOLV.Dialogs.Playlists.h"
#include "player/app/ZOLV.PlaybackController.h"
#include "player/app/services/ZOLV.Services.Playlists.h"
#include "player/dialogs/ZOLV.Dialogs.Bookmarks.h"
#include "player/effects/ZOLV.Providers.DSP.h"
#include "runtime/controls/VUX.DropTarget.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"
#include "shared/skins/binding/RUK.Providers.Equalizer.h"
#include "shared/skins/binding/RUK.Providers.Visual.h"
#include "shared/skins/scene/RUK.Controls.PlaylistExt.h"

namespace {

// The tools' drop actions in the order the view's positions take them.
TZOLVPlaylistViewDropToPosition DropPositionOfAction(Integer action) {
    switch (action) {
    case 0:
        return dtpCurrent;
    case 2:
        return dtpTop;
    case 3:
        return dtpRandomize;
    default:
        return dtpBottom;
    }
}

} // namespace

void TZOLVMainForm::CreatePlayerComponents() {
    // Made with their AfterConstruction, which the view needs to follow the active playlist.
    playlist_ = rtl::New<TRUKPlaylist>(this);
    playlist_->SetName(u"Playlist");
    playlist_->OnItemDblClick = TNotifyEvent(this, &TZOLVMainForm::PlaylistItemDblClick);
    playlist_->OnShowInfo = TZOLVPlaylistViewShowInfoEvent(this, &TZOLVMainForm::PlaylistShowInfo);
    playlist_->OnGetDropToIndex =
        TZOLVPlaylistViewDropToPositionEvent(this, &TZOLVMainForm::PlaylistGetDropToIndex);
    playlist_->OnUpdateStatistics = TNotifyEvent(this, &TZOLVMainForm::PlaylistUpdateStatistics);
    playlistSearch_ = rtl::New<TRUKSearchEdit>(this);
    playlistSearch_->SetName(u"PlaylistSearch");

    prvVisual_ = rtl::New<TRUKProviderVisual>(this);
    prvVisual_->SetName(u"prvVisual");
    prvVisual_->OnGetData = TRUKProviderVisualGetDataEvent(this, &TZOLVMainForm::VisualGetData);
    prvEqualizer_ = rtl::New<TRUKProviderEqualizer>(this);
    prvEqualizer_->SetName(u"prvEqualizer");
    rtl::New<TZOLVDSPPluginInfoProvider>(static_cast<TComponent*>(this))->SetName(u"DSPPluginInfo");
    ZOLVBookmarksProviderCreate(this);

    playlistManager_ = new TZOLVServicePlaylistManager(PlaylistController());
}

void TZOLVMainForm::FreePlayerComponents() {
    // The service listens to the controller: it goes while the controller still lives.
    delete playlistManager_;
    playlistManager_ = nullptr;
    if (playlist_) {
        playlist_->OnItemDblClick = nullptr;
        playlist_->OnShowInfo = nullptr;
        playlist_->OnGetDropToIndex = nullptr;
        playlist_->OnUpdateStatistics = nullptr;
    }
    if (prvVisual_) prvVisual_->OnGetData = nullptr;
}

void TZOLVMainForm::PlaylistItemDblClick(TObject*) {
    // The action when the form has one, so that its rules (enabled state) hold for the mouse too.
    if (auto* action = rtl::As<TBasicAction>(FindComponent(u"acPlaylistPlayFocusedItem"))) {
        action->Execute();
        return;
    }
    TZOLVPlaylistStorage* active = PlaylistController()->GetActiveStorage();
    if (!active) return;
    TZOLVPlaylistStorageFocusedObjectInfo info;
    active->GetFocusedObjectInfo(info);
    if (info.FocusedItem) PlaybackController()->PlayItem(info.FocusedItem, opsPlay, false, 0, true);
}

void TZOLVMainForm::PlaylistShowInfo(TObject*, TZOLVPlaylistItem* entry) {
    if (entry && ZOLVMainFormHooks().ShowItemInfo) ZOLVMainFormHooks().ShowItemInfo(entry);
}

void TZOLVMainForm::PlaylistGetDropToIndex(TVUXDropTarget*, TPoint p,
                                           TZOLVPlaylistViewDropToPosition& position, bool& allow) {
    const TZOLVPlaylistToolsSettings& tools = PlaylistTools();
    Integer action = tools.DragDropDefaultAction;
    const auto& choose = ZOLVMainFormHooks().ChooseDropAction;
    allow = !tools.DragDropShowConfirmation || !choose || choose(p, action);
    if (allow) position = DropPositionOfAction(action);
}

void TZOLVMainForm::PlaylistUpdateStatistics(TObject*) {
    // Selection and focus changes arrive here: the actions that depend on them follow.
    if (FindAction(u"acPlaylistPlayFocusedItem")) UpdatePlaylistStatistics();
    if (!playlistManager_ || !playlist_) return;
    const TZOLVPlaylistStorageContentInfoEx& info = playlist_->ContentInfo();
    playlistManager_->SetSummary({info.Selected.Count, info.All.Count});
}

void TZOLVMainForm::VisualGetData(TObject*, TZOLVVisualData& data) {
    if (TZOLVPlaybackController* controller = PlaybackControllerIfExists())
        controller->GetVisualData(data);
    else
        data = TZOLVVisualData{};
}

void TZOLVMainForm::PlaylistSearchContinue(bool forward) {
    if (playlistSearch_) playlistSearch_->SearchContinue(forward);
}

void TZOLVMainForm::FocusPlaylist() {
    if (playlist_ && playlist_->Visible()) playlist_->SetFocused(true);
}

void TZOLVMainForm::LoadRadioCatalogs() {
    TPopupMenu* menu = FindPopup(u"pmAdd");
    if (!menu) return;
    auto* item = rtl::As<TMenuItem>(FindComponent(u"miRadioCatalogs"));
    if (!item) {
        item = new TMenuItem(this);
        item->SetName(u"miRadioCatalogs");
        item->SetCaption(u"Radio catalogs");
        menu->Items()->Add(item);
    }
    item->Clear();
    TZOLVRadioCatalogHelper::LoadRadioCatalogs(item, nullptr);
}
