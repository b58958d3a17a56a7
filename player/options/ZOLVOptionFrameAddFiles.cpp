/*
 * Shows and stores the choices for files that are opened, dropped or handed over by other
 * programs. The constructor builds the controls, DoLoadConfig fills them from the settings, and
 * SaveConfig writes them back, so a new option needs a line in each of the three. The values live
 * in two places: most are fields of PlaylistTools(), while the automatic re-reading and the
 * sorting of dropped lists go through the getters and setters of PlaylistCommonSettings().
 */
#include "player/options/ZOLVOptionFrameAddFiles.h"

#include "runtime/foundation/VUX.MUI.h"
#include "shared/playlists/ZOLV.Playlists.Settings.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"

ZOLV_CLASS_IMPL(TZOLVOptionsFrameAddFiles)

TZOLVOptionsFrameAddFiles::TZOLVOptionsFrameAddFiles(TComponent* owner) : TZOLVPlayerOptionsFrame(owner) {
    SetCaption(u"Adding files");
    C1 = AddCategory(u"C1", u"Adding files", 420);
    // Both boxes share this list, and the position of a text is the number that is stored: 0 new,
    // 1 current, 2 default playlist. Reordering it would change the meaning of settings already
    // saved.
    const std::vector<UnicodeString> targets = {u"Into a new playlist", u"Into the current playlist",
                                                u"Into the default playlist"};
    L1 = AddLabel(C1, u"L1", u"Opened files go:", TRect(12, 34, 200, 50));
    cbOpenFilesCommon = AddCombo(C1, u"cbOpenFilesCommon", TRect(210, 30, 458, 54), targets);
    CB6 = AddCheck(C1, u"CB6", u"Read the playlists' file information again automatically", 12, 60);
    CB9 = AddCheck(C1, u"CB9", u"Start playing after opening", 12, 84);
    CB15 = AddCheck(C1, u"CB15", u"Start playing after adding", 12, 108);
    // The position in this list is stored as DragDropDefaultAction, so "To the start" is saved as
    // 2; new choices belong at the end.
    RG4 = AddRadio(C1, u"RG4", u"Files dropped on a playlist go", TRect(12, 134, 458, 242),
                   {u"Where they are dropped", u"To the end", u"To the start", u"To random places"});
    CB1 = AddCheck(C1, u"CB1", u"Ask where dropped files go", 12, 248);
    CB59 = AddCheck(C1, u"CB59", u"Sort a dropped list", 12, 272);
    L2 = AddLabel(C1, u"L2", u"Files from other programs go:", TRect(12, 306, 200, 322));
    cbOpenFromApps = AddCombo(C1, u"cbOpenFromApps", TRect(210, 302, 458, 326), targets);
    CB47 = AddCheck(C1, u"CB47", u"A single file goes into the current playlist", 12, 332);
    CB19 = AddCheck(C1, u"CB19", u"Start playing after they come", 12, 356);
    CB2 = AddCheck(C1, u"CB2", u"", 12, 380);
    CB2->SetVisible(false);
}

void TZOLVOptionsFrameAddFiles::LangChange() {
    TZOLVPlayerOptionsFrame::LangChange();
    // Both boxes show the language list "OptionsFrameAddFiles.CBA".
    for (TVUXComboBox* box : {cbOpenFilesCommon, cbOpenFromApps})
        box->Localize(GetLangSection() + u".CBA");
}

void TZOLVOptionsFrameAddFiles::DoLoadConfig() {
    TZOLVPlaylistToolsSettings& t = PlaylistTools();
    TZOLVPlaylistCommonSettings* s = PlaylistCommonSettings();
    SelectIndex(cbOpenFilesCommon, t.ActionOnFilesOpen);
    CB6->SetChecked(s->GetAutoScanPlaylists());
    CB9->SetChecked(t.AutoPlayAfterOpen);
    CB15->SetChecked(t.AutoPlayAfterAdd);
    RG4->SetItemIndex(t.DragDropDefaultAction);
    CB1->SetChecked(t.DragDropShowConfirmation);
    CB59->SetChecked(s->GetSortDroppedList());
    SelectIndex(cbOpenFromApps, t.ActionOnFilesImport);
    CB47->SetChecked(t.ImportToCurrentWhenSingleFile);
    CB19->SetChecked(t.AutoPlayAfterImport);
}

// Writes each bound option whether or not it was edited, so the controls must have been loaded
// before this runs.
void TZOLVOptionsFrameAddFiles::SaveConfig() {
    TZOLVPlaylistToolsSettings& t = PlaylistTools();
    TZOLVPlaylistCommonSettings* s = PlaylistCommonSettings();
    // The present setting goes along as the value to fall back on when the box has no usable
    // choice; the other two index options below do the same.
    t.ActionOnFilesOpen = IndexOr(cbOpenFilesCommon->ItemIndex(), t.ActionOnFilesOpen);
    s->SetAutoScanPlaylists(CB6->GetChecked());
    t.AutoPlayAfterOpen = CB9->GetChecked();
    t.AutoPlayAfterAdd = CB15->GetChecked();
    t.DragDropDefaultAction = IndexOr(RG4->ItemIndex(), t.DragDropDefaultAction);
    t.DragDropShowConfirmation = CB1->GetChecked();
    s->SetSortDroppedList(CB59->GetChecked());
    t.ActionOnFilesImport = IndexOr(cbOpenFromApps->ItemIndex(), t.ActionOnFilesImport);
    t.ImportToCurrentWhenSingleFile = CB47->GetChecked();
    t.AutoPlayAfterImport = CB19->GetChecked();
}
