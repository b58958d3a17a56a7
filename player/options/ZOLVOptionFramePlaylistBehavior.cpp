/*
 * Edits how playlists are saved, opened, closed and scrolled. The values are spread over the
 * common playlist settings, the playlist tools, and the playlist controller with its queue, and
 * DoLoadConfig and SaveConfig must name the same owner for each control. Turning on
 * single-playlist mode is confirmed at the click, in DoControlChanged, but takes effect only in
 * SaveConfig. LangChange completes two captions that contain a placeholder, so it must run after
 * the labels exist.
 */
#include "player/options/ZOLVOptionFramePlaylistBehavior.h"

#include "platform/vcl/MessageBox.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/playlists/ZOLV.Playlists.Queue.h"
#include "shared/playlists/ZOLV.Playlists.Settings.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"

ZOLV_CLASS_IMPL(TZOLVOptionsFramePlaylistBehavior)

TZOLVOptionsFramePlaylistBehavior::TZOLVOptionsFramePlaylistBehavior(TComponent* owner)
    : TZOLVPlayerOptionsFrame(owner) {
    SetCaption(u"Playlists");
    C1 = AddCategory(u"C1", u"Playlists", 420);
    CB57 = AddCheck(C1, u"CB57", u"Single playlist mode", 12, 30);
    CB4 = AddCheck(C1, u"CB4", u"Save the default playlist", 12, 54);
    CB31 = AddCheck(C1, u"CB31", u"Save the play queue", 12, 78);
    CB3 = AddCheck(C1, u"CB3", u"Save absolute file names in playlist files", 12, 102);
    CB8 = AddCheck(C1, u"CB8", u"Ask for the name of a new playlist", 12, 126);
    CB2 = AddCheck(C1, u"CB2", u"Open bookmarks in a separate playlist", 12, 150);
    CB46 = AddCheck(C1, u"CB46", u"Close a playlist tab by double click", 12, 174);
    CB1 = AddCheck(C1, u"CB1", u"Delete a playlist's file when the playlist is closed", 12, 198);
    CB56 = AddCheck(C1, u"CB56", u"Confirm deleting files from disk", 12, 222);
    L17 = AddLabel(C1, u"L17", u"Scroll speed (lines):", TRect(12, 258, 240, 274));
    seScrollCustom = AddSpin(C1, u"seScrollCustom", TRect(250, 254, 350, 278), 1, 25, u"%s");
    L18 = AddLabel(C1, u"L18", u"Scroll speed with %s:", TRect(12, 290, 240, 306));
    seScrollAlt = AddSpin(C1, u"seScrollAlt", TRect(250, 286, 350, 310), 1, 25, u"%s");
    L19 = AddLabel(C1, u"L19", u"Scroll speed with %s:", TRect(12, 322, 240, 338));
    seScrollCtrl = AddSpin(C1, u"seScrollCtrl", TRect(250, 318, 350, 342), 1, 25, u"%s");
    // Kept in a replaceable member, so the question can be answered without a message box. The
    // window handle and title are read when the question is asked, not here. Any result other than
    // IDOK, such as closing the box, counts as a refusal.
    ConfirmSinglePlaylistMode = [this](const UnicodeString& caption, const UnicodeString& text) {
        const UnicodeString message = caption + u"\r\n\r\n" + text;
        return MessageBoxW(Handle(), reinterpret_cast<LPCWSTR>(message.c_str()),
                           reinterpret_cast<LPCWSTR>(Caption().c_str()),
                           MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) == IDOK;
    };
    // While the base constructor runs, a virtual call cannot reach this class's override, so the
    // placeholders are filled here, once L18 and L19 have been created.
    LangChange();
}

// The base runs first because it puts the language file's texts over the captions; in the other
// order a fresh "%s" would stay visible. "Scroll speed with %s:" becomes "Scroll speed with Alt:".
// A caption that was already filled has no placeholder left and stays as it is.
void TZOLVOptionsFramePlaylistBehavior::LangChange() {
    TZOLVPlayerOptionsFrame::LangChange();
    // The labels carry the key's name: the language's text with "%s" filled in.
    auto fill = [](TVUXLabel* label, const char16_t* key) {
        label->SetCaption(WideStringReplace(label->Caption(), u"%s", key, TReplaceFlags{}));
    };
    fill(L18, u"Alt");
    fill(L19, u"Ctrl");
}

void TZOLVOptionsFramePlaylistBehavior::DoLoadConfig() {
    TZOLVPlaylistCommonSettings* s = PlaylistCommonSettings();
    TZOLVPlaylistToolsSettings& tools = PlaylistTools();
    CB57->SetChecked(PlaylistController()->GetSinglePlaylistMode());
    CB4->SetChecked(s->GetSaveDefaultPlaylist());
    CB31->SetChecked(PlaylistController()->Queue()->GetSaveQueue());
    CB3->SetChecked(s->GetSaveAbsolutePaths());
    CB8->SetChecked(tools.PromptForNewPlaylistName);
    CB2->SetChecked(tools.OpenBookmarksInSeparatePlaylist);
    CB46->SetChecked(tools.CloseTabByDblClick);
    CB1->SetChecked(s->GetDeleteStorageOnClosing());
    CB56->SetChecked(PlaylistController()->PhysicalRemoveConfirmation);
    // The speed index is not the order on the page: 1 is plain scrolling, 0 is with Alt and 2 is
    // with Ctrl. SaveConfig uses the same mapping.
    LoadSpin(seScrollCustom, s->ViewerSettings()->GetScrollSpeed(1));
    LoadSpin(seScrollAlt, s->ViewerSettings()->GetScrollSpeed(0));
    LoadSpin(seScrollCtrl, s->ViewerSettings()->GetScrollSpeed(2));
}

bool TZOLVOptionsFramePlaylistBehavior::DoControlChanged(TObject* sender) {
    // Only switching CB57 on needs the question; switching it off, or changing another control,
    // counts as a modification straight away.
    if (sender != CB57 || !CB57->GetChecked()) return true;
    if (ConfirmSinglePlaylistMode(CB57->Caption(),
                                  ZOLVOptionsMsg(38, u"Every playlist but the active one will be closed.")))
        return true;
    // Cancelled: the box returns to unchecked, and the false result keeps this click from marking
    // the page modified.
    CB57->SetChecked(false);
    return false;
}

void TZOLVOptionsFramePlaylistBehavior::SaveConfig() {
    TZOLVPlaylistCommonSettings* s = PlaylistCommonSettings();
    TZOLVPlaylistToolsSettings& tools = PlaylistTools();
    s->SetSaveDefaultPlaylist(CB4->GetChecked());
    PlaylistController()->Queue()->SetSaveQueue(CB31->GetChecked());
    s->SetSaveAbsolutePaths(CB3->GetChecked());
    tools.PromptForNewPlaylistName = CB8->GetChecked();
    tools.OpenBookmarksInSeparatePlaylist = CB2->GetChecked();
    tools.CloseTabByDblClick = CB46->GetChecked();
    s->SetDeleteStorageOnClosing(CB1->GetChecked());
    PlaylistController()->PhysicalRemoveConfirmation = CB56->GetChecked();
    // Pairs each edit with its speed index so that one loop can save them. Unchanged edits are
    // skipped, so a stored speed of 40, shown as 25, survives a save.
    const std::pair<TVUXSpinEdit*, Integer> speeds[] = {
        {seScrollAlt, 0}, {seScrollCustom, 1}, {seScrollCtrl, 2}};
    for (const auto& [edit, index] : speeds)
        if (SpinChanged(edit)) s->ViewerSettings()->SetScrollSpeed(index, SpinValue(edit));
    // Last: turning it on closes every other playlist.
    PlaylistController()->SetSinglePlaylistMode(CB57->GetChecked());
}
