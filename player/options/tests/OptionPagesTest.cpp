// Every page against the real settings of the running player: loading and saving without a change
// leaves the main configuration's bytes as they were, each control reaches its key, and the
// rules of the pages (dependent controls, the single-playlist question, ranges, the zoom steps,
// the sort memo, the kinds of the file-types list).

#include "player/options/tests/OptionPagesTestSupport.h"

#include "player/app/ZOLV.PlaybackController.h"
#include "player/app/ZOLVPowerStateHelper.h"
#include "player/options/ZOLVOptionFrameAddFiles.h"
#include "player/options/ZOLVOptionFrameAlbumArtManager.h"
#include "player/options/ZOLVOptionFrameAssociations.h"
#include "player/options/ZOLVOptionFrameFace.h"
#include "player/options/ZOLVOptionFramePlayer.h"
#include "player/options/ZOLVOptionFramePlayerBehavior.h"
#include "player/options/ZOLVOptionFramePlaylistBehavior.h"
#include "player/options/ZOLVOptionFramePlaylistView.h"
#include "player/options/ZOLVOptionFrameRunningLine.h"
#include "player/options/ZOLVOptionFrameSortTemplates.h"
#include "player/options/ZOLVOptionFrameSystem.h"
#include "player/options/ZOLVOptionFrameTray.h"
#include "player/options/ZOLVOptionFrameVisual.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.FileInfo.Formatter.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.h"
#include "shared/playlists/ZOLV.Playlists.Settings.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"

namespace optionpagestest {
namespace {

using OptionPagesTest = OptionPagesFixture;

// Sets a control as the user would (a click, a choice, typed text).
void UserSets(TComponent* control, const std::string& value) {
    // The text form serves only the edit and memo branches; the others read the value as "1" or as
    // a number.
    const UnicodeString text = U(value);
    // The first cast that fits decides, so a class derived from another one tested in this chain
    // has to be tested before it.
    if (auto* radio = dynamic_cast<TZOLVOptionsRadioGroup*>(control)) {
        // The value is the index of the button to press. `std::stoi` throws on text that is not a
        // number, so a mistyped row of a case table stops its test instead of choosing button 0.
        radio->Button(std::stoi(value))->Click();
    } else if (auto* group = dynamic_cast<TVUXGroupBox*>(control)) {
        // A group box takes its state directly, so setting the state it already has raises no
        // failure here; the caller has to notice that nothing changed.
        group->SetCheckBoxState(value == "1");
    } else if (auto* box = dynamic_cast<TVUXCheckBox*>(control)) {
        // A click toggles, so it is made only when the box differs from the wanted state. Without
        // the comparison, asking for "1" on a checked box would uncheck it.
        if (box->GetChecked() != (value == "1")) box->Click();
    } else if (auto* spin = dynamic_cast<TVUXSpinEdit*>(control)) {
        spin->SetValue(Variant(Integer(std::stoi(value))));
    } else if (auto* combo = dynamic_cast<TVUXComboBox*>(control)) {
        combo->SetItemIndexWithNotify(std::stoi(value), true);
    } else if (auto* slider = dynamic_cast<TVUXSlider*>(control)) {
        slider->SetPosition(std::stoi(value));
    } else if (auto* edit = dynamic_cast<TVUXEdit*>(control)) {
        edit->SetText(text);
    } else if (auto* memo = dynamic_cast<TVUXMemo*>(control)) {
        // The memo takes its whole text at once; the `\r\n` pairs in the value separate its lines.
        memo->GetLines()->SetText(text);
    } else {
        // `FAIL()` returns from this function only, which is why it has to be void. The calling
        // test is marked as failed but goes on after the call.
        FAIL() << "no way to set " << S(control->Name());
    }
}

} // namespace

// Load and save of every page without a change: the file is the same to the byte.
TEST_F(OptionPagesTest, LoadingAndSavingWithoutAChangeLeavesTheConfigurationBytesAsTheyWere) {
    LoadNonDefaults();
    const std::string before = SavedBytes();
    // This makes sure the non-default file really was loaded. If every key stood at its default, a
    // page that writes defaults over the user's values would go unnoticed.
    ASSERT_NE(Text(before).find("PlaybackMode=1"), std::string::npos);
    // The pages are kept as functions and not as objects, so each is opened inside the loop, after
    // the reference bytes were taken, and a write made during loading is caught as well.
    const std::vector<std::pair<const char*, std::function<TZOLVPlayerOptionsFrame*()>>> pages = {
        {"player", [this] { return Page<TZOLVOptionsFramePlayer>(); }},
        {"behaviour", [this] { return Page<TZOLVOptionsFramePlayerBehavior>(); }},
        {"playlists", [this] { return Page<TZOLVOptionsFramePlaylistBehavior>(); }},
        {"adding files", [this] { return Page<TZOLVOptionsFrameAddFiles>(); }},
        {"playlist view", [this] { return Page<TZOLVOptionsFramePlaylistView>(); }},
        {"sorting", [this] { return Page<TZOLVOptionsFrameSort>(); }},
        {"interface", [this] { return Page<TZOLVOptionsFrameFace>(); }},
        {"visualization", [this] { return Page<TZOLVOptionsFrameVisual>(); }},
        {"running line", [this] { return Page<TZOLVOptionsFrameRunningLine>(); }},
        {"tray", [this] { return Page<TZOLVOptionsFrameTray>(); }},
        {"album art", [this] { return Page<TZOLVOptionsFrameAlbumArtManager>(); }},
        {"system", [this] { return Page<TZOLVOptionsFrameSystem>(); }},
        {"file types", [this] { return Page<TZOLVOptionsFrameAssociations>(); }},
    };
    // All pages are compared with the same first snapshot and the configuration is not reloaded
    // between them. A change made by one page can therefore show up again under the names after
    // it; the first name reported is the one to look at.
    for (const auto& [name, open] : pages) {
        TZOLVPlayerOptionsFrame* page = open();
        page->SaveConfig();
        const std::string after = SavedBytes();
        EXPECT_TRUE(after == before) << name << Diff(before, after);
    }
    EXPECT_FALSE(fs::exists(xdg_ / "config/autostart")) << "nothing of the desktop's was written";
    EXPECT_FALSE(fs::exists(xdg_ / "data/applications"));
}

// Each control, changed as the user would, reaches its key.
TEST_F(OptionPagesTest, EachControlReachesItsKey) {
    // One row is one user action and the key it must change. `value` is in the form `UserSets`
    // reads (an index, "0" or "1", a number or text), while `expected` is the raw string in the
    // configuration, which may use another unit or encoding.
    struct Case {
        std::function<TZOLVPlayerOptionsFrame*(OptionPagesTest&)> page;
        const char* control;
        const char* value;
        const char* section;
        const char* key;
        const char* expected; // "-": the key is gone (the default of a section that drops defaults)
    };
    const auto player = [](OptionPagesTest& t) -> TZOLVPlayerOptionsFrame* {
        return t.Page<TZOLVOptionsFramePlayer>();
    };
    const auto behaviour = [](OptionPagesTest& t) -> TZOLVPlayerOptionsFrame* {
        return t.Page<TZOLVOptionsFramePlayerBehavior>();
    };
    // The question about the single-playlist mode is answered with yes here, before any control is
    // touched. Otherwise the row that checks CB57 would depend on a dialog.
    const auto playlists = [](OptionPagesTest& t) -> TZOLVPlayerOptionsFrame* {
        auto* p = t.Page<TZOLVOptionsFramePlaylistBehavior>();
        p->ConfirmSinglePlaylistMode = [](const UnicodeString&, const UnicodeString&) { return true; };
        return p;
    };
    const auto adding = [](OptionPagesTest& t) -> TZOLVPlayerOptionsFrame* {
        return t.Page<TZOLVOptionsFrameAddFiles>();
    };
    const auto view = [](OptionPagesTest& t) -> TZOLVPlayerOptionsFrame* {
        return t.Page<TZOLVOptionsFramePlaylistView>();
    };
    const auto sorting = [](OptionPagesTest& t) -> TZOLVPlayerOptionsFrame* {
        return t.Page<TZOLVOptionsFrameSort>();
    };
    const auto face = [](OptionPagesTest& t) -> TZOLVPlayerOptionsFrame* {
        return t.Page<TZOLVOptionsFrameFace>();
    };
    const auto visual = [](OptionPagesTest& t) -> TZOLVPlayerOptionsFrame* {
        return t.Page<TZOLVOptionsFrameVisual>();
    };
    const auto running = [](OptionPagesTest& t) -> TZOLVPlayerOptionsFrame* {
        return t.Page<TZOLVOptionsFrameRunningLine>();
    };
    const auto tray = [](OptionPagesTest& t) -> TZOLVPlayerOptionsFrame* {
        return t.Page<TZOLVOptionsFrameTray>();
    };
    const auto albumart = [](OptionPagesTest& t) -> TZOLVPlayerOptionsFrame* {
        return t.Page<TZOLVOptionsFrameAlbumArtManager>();
    };
    const auto system = [](OptionPagesTest& t) -> TZOLVPlayerOptionsFrame* {
        return t.Page<TZOLVOptionsFrameSystem>();
    };
    // Some rows differ between control and key. The `SettingsData` numbers are each one bit away
    // from 1311: `cbGroupMode` off takes 2 (1309), `cbShowNumbers` off takes 8 (1303),
    // `cbMergeGroups` on adds 2048 (3359). Zoom position 22 is 0.8 + 22 × 0.1 = 3. `seMaxSize` 1
    // is stored as 1024, since the page shows KB. `cbVisualDisplay` 0 is stored as -1, the index
    // less one. In `SortPatterns` each line break becomes `|`, so an empty line between two
    // templates gives `||`.
    const Case cases[] = {
        {player, "moBox", "1", "Player", "MiddleClickCommand", "1"},
        {player, "seSeekInc", "9", "System", "SeekInc", "9"},
        {player, "seVolumeInc", "11", "System", "VolumeInc", "11"},
        {player, "edCpyInfoFmt", "%A", "Player", "FmtCopyInfoStr", "%A"},
        {behaviour, "RG1", "0", "System", "AutoPlayOnStartAction", "0"},
        {behaviour, "RG3", "1", "ZOLVSoundOut", "RepeatMode", "1"},
        {behaviour, "RG3", "0", "ZOLVSoundOut", "ShuffleMode", "0"},
        {behaviour, "CB58", "1", "ZOLVSoundOut", "AutoJumpToNextTrack", "-"},
        {behaviour, "RG2", "2", "Playlist.Manager", "PlaybackMode", "2"},
        {behaviour, "CB7", "0", "Playlist.Manager", "RepeatSingleFilePlaylists", "0"},
        {behaviour, "CB32", "0", "Player", "AutoLoadEqualizerPresets", "0"},
        {behaviour, "CB48", "1", "ZOLVSoundOut", "SavePlayerStateWhenNavigate", "1"},
        {behaviour, "CB22", "0", "ZOLVSoundOut", "StopOnRemovePlayingItem", "0"},
        {playlists, "CB57", "1", "Playlist.Storage", "SinglePlaylistMode", "1"},
        {playlists, "CB4", "1", "Playlist.Manager", "SaveDefaultPlaylist", "-"},
        {playlists, "CB31", "1", "Playlist.Queue", "SaveQueue", "1"},
        {playlists, "CB3", "1", "Playlist.Manager", "SaveAbsoluteFileNames", "-"},
        {playlists, "CB8", "1", "Playlist.Manager", "PromptToNewPlaylistName", "1"},
        {playlists, "CB2", "0", "Playlist.Manager", "OpenBookmarksInSeparatePlaylist", "0"},
        {playlists, "CB46", "0", "Playlist.Manager", "CloseTabByDblClick", "0"},
        {playlists, "CB1", "0", "Playlist.Manager", "DeleteStorageOnClosing", "-"},
        {playlists, "CB56", "1", "Playlist.Manager", "PhysicalRemoveConfirmation", "1"},
        {playlists, "seScrollCustom", "6", "Playlist.Manager", "ScrollSpeedNormal", "6"},
        {playlists, "seScrollAlt", "7", "Playlist.Manager", "ScrollSpeedFast", "7"},
        {playlists, "seScrollCtrl", "25", "Playlist.Manager", "ScrollSpeedVeryFast", "25"},
        {adding, "cbOpenFilesCommon", "2", "Playlist.Manager", "ActionOnFilesOpen", "2"},
        {adding, "CB6", "0", "Playlist.Manager", "AutoScanPlaylists", "0"},
        {adding, "CB9", "1", "Playlist.Manager", "AutoPlayAfterOpen", "1"},
        {adding, "CB15", "0", "Playlist.Manager", "AutoPlayAfterAdd", "0"},
        {adding, "RG4", "1", "Playlist.Manager", "DragDropDefaultAction", "1"},
        {adding, "CB1", "1", "Playlist.Manager", "DragDropShowConfirmation", "1"},
        {adding, "CB59", "1", "Playlist.Manager", "SortDroppedList", "-"},
        {adding, "cbOpenFromApps", "1", "Playlist.Manager", "ActionOnFilesImport", "1"},
        {adding, "CB47", "0", "Playlist.Manager", "ImportToCurrentWhenSingleFile", "0"},
        {adding, "CB19", "1", "Playlist.Manager", "AutoPlayAfterImport", "1"},
        {view, "CB50", "1", "Playlist.Manager", "ShowInfoAboutSelectedFiles", "-"},
        {view, "tbZoom", "22", "Playlist.Manager", "Zoom", "3"},
        {view, "edFormatLine1", "%R", "Playlist.Manager", "FormatMainLine", "%R"},
        {view, "edFormatLine2", "%G", "Playlist.Manager", "FormatSecondLine", "%G"},
        {view, "edGroupTemplate", "%G", "Playlist.Manager", "GroupFormatLine", "%G"},
        {view, "cbGroupMode", "0", "Playlist.Manager", "SettingsData", "1309"},
        {view, "cbMergeGroups", "1", "Playlist.Manager", "SettingsData", "3359"},
        {view, "cbAbsoluteNumeration", "0", "Playlist.Manager", "SettingsData", "1310"},
        {view, "cbShowDuration", "0", "Playlist.Manager", "SettingsData", "1307"},
        {view, "cbShowNumbers", "0", "Playlist.Manager", "SettingsData", "1303"},
        {view, "cbShowSwitches", "0", "Playlist.Manager", "SettingsData", "1295"},
        {view, "cbShow2ndLine", "1", "Playlist.Manager", "SettingsData", "1343"},
        {view, "cbShowExpandBtns", "1", "Playlist.Manager", "SettingsData", "1823"},
        {view, "cbShowMarks", "0", "Playlist.Manager", "SettingsData", "287"},
        {sorting, "meSortTemplates", "<A> %A\r\n\r\n<B> %B", "Playlist.Manager", "SortPatterns",
         "<A> %A||<B> %B"},
        {face, "CB52", "0", "Skins", "DockEngineFormMagnet", "0"},
        {face, "CB35", "0", "Skins", "UseTabCtrlAnimateScrolling", "0"},
        {face, "CB30", "0", "Skins", "FadingEffect", "0"},
        {face, "CB5", "1", "Skins", "UseSpectrumAnimation", "1"},
        {face, "CB28", "0", "Skins", "UseVisualDisplayAnimation", "0"},
        {face, "CB1", "1", "Skins", "AllowPerPixelTransparency", "1"},
        {face, "CB3", "0", "Skins", "DockEnginePinnedToMasterAnimation", "0"},
        {face, "CB4", "1", "Skins", "DockEngineToolBarAnimation", "1"},
        {face, "CB42", "1", "Skins", "AlphaBlendAnimation", "1"},
        {face, "CB38", "1", "Skins", "AlphaBlendDisableIfActive", "1"},
        {face, "CB39", "0", "Skins", "AlphaBlendDisableIfHover", "0"},
        {face, "AlphaBlendSlider", "40", "Skins", "AlphaBlend", "40"},
        {visual, "CB68", "1", "Player", "VisualSmoothStretch", "1"},
        {visual, "CB71", "0", "Player", "VisualAutoSwitch", "0"},
        {visual, "seVisChangeTime", "60", "Player", "VisualAutoSwitchInterval", "60"},
        {visual, "cbVisualDisplay", "0", "Player", "FullScreenMonitorNumber", "-1"},
        {running, "edRunStrFmt", "%A", "Player", "FmtRunStr", "%A"},
        {running, "edRunStrRadioFmt", "%F", "Player", "FmtRunStrRadio", "%F"},
        {running, "rsShow", "4", "Skins", "RunStrShowing", "4"},
        {running, "rsRun", "1", "Skins", "RunStrRunning", "1"},
        {running, "CB75", "1", "Skins", "RunStrCyclic", "1"},
        {running, "seRunStr", "200", "Skins", "RunStrInterval", "200"},
        {tray, "CB1", "1", "TraySettings", "MinimizeToTray", "1"},
        {tray, "CB2", "0", "System", "HideToTrayOnStart", "0"},
        {tray, "CB5", "0", "TraySettings", "AlwaysShowIcon", "0"},
        {tray, "CB4", "1", "TraySettings", "ShowStatusOnIcon", "1"},
        {tray, "CB13", "1", "TraySettings", "ShowFileInfo", "1"},
        {tray, "seTrayDelay", "5000", "TraySettings", "ShowFileInfoDelay", "5000"},
        {tray, "cbTrayOC", "0", "TraySettings", "CmdOC", "0"},
        {tray, "cbTrayDC", "8", "TraySettings", "CmdDC", "8"},
        {tray, "cbTrayMC", "4", "TraySettings", "CmdMC", "4"},
        {albumart, "GB1", "0", "AlbumArtManager", "FindInInternet", "-"},
        {albumart, "seMaxSize", "1", "AlbumArtManager", "FindInInternetMaxFileSize", "1024"},
        {albumart, "GB3", "1", "AlbumArtManager", "FindInFolder", "-"},
        {albumart, "meMask", "*a*\r\n*b*\r\n", "AlbumArtManager", "FindInFolderMasks", "*a*;*b*;"},
        {albumart, "GB2", "1", "AlbumArtManager", "Caching", "-"},
        {albumart, "seObsolete", "360", "AlbumArtManager", "CachingMaxAge", "360"},
        {system, "CB18", "0", "System", "BlockDesktopLocking", "0"},
        {system, "GB2", "1", "System", "TaskBarShowButton", "1"},
        {system, "CB2", "1", "System", "TaskBarShowFileInfo", "1"},
        {system, "CB3", "0", "System", "TaskBarScrollFileInfo", "0"},
        {system, "CB4", "1", "win7taskbar", "ShowPlayingProgress", "1"},
        {system, "CB7", "1", "win7taskbar", "ShowPlayingProgressCanBeIndeterminate", "1"},
    };
    // Each case starts from a freshly loaded file, so the rows don't depend on their order and a
    // new one can go in anywhere.
    for (const Case& c : cases) {
        LoadNonDefaults();
        const std::string before = SavedBytes();
        TZOLVPlayerOptionsFrame* page = c.page(*this);
        // Controls are found by their component name, so renaming one on a page breaks its row.
        // The assertion ends the whole test, and the rows after it are not run.
        TComponent* control = page->FindComponent(U(c.control));
        ASSERT_NE(control, nullptr) << c.control;
        UserSets(control, c.value);
        // The key is looked at only after the save, so a row covers both halves: the page noticing
        // the control's change and writing it out.
        page->SaveConfig();
        const std::string after = SavedBytes();
        // The bytes must differ, or a row whose value equals the loaded one would pass without the
        // control being connected to anything. A new row therefore needs a value other than the
        // one in the non-default file.
        EXPECT_TRUE(after != before) << c.control;
        UnicodeString value;
        // Presence is asked for separately from the value, because an absent key and a key with an
        // empty string are different results. An absent one is turned into "-" to match the table.
        const bool present = GlobalConfig()->ReadStringEx(U(c.section), U(c.key), value);
        EXPECT_EQ(present ? S(value) : std::string("-"), c.expected)
            << S(page->ClassName()) << " " << c.control;
    }
}

// The applied settings also act at once where they should: the desktop's autostart entry and the
// program link follow the system page, the tray control's window its box.
TEST_F(OptionPagesTest, TheSystemAndTrayPagesActOnTheDesktopAtOnce) {
    LoadNonDefaults();
    auto* system = Page<TZOLVOptionsFrameSystem>();
    // The label is compared with the application's own flag and not with a fixed value, so the
    // check holds whichever state the application is in.
    EXPECT_EQ(system->L4->Visible(), Application->MainFormOnTaskBar())
        << "TaskBarShowButton is off in the file";
    // Both boxes start unchecked, so one click each turns them on. The helpers are asked only
    // after `SaveConfig`, which carries the choice out.
    system->CB60->Click();
    system->CB40->Click();
    system->SaveConfig();
    EXPECT_TRUE(TZOLVIntegrationHelper::IsAutoRunEnabled());
    // The entry is looked for below the fixture's `xdg_` directory, so the helper's answer is
    // confirmed by a file on disk.
    EXPECT_TRUE(fs::exists(xdg_ / "config/autostart/ZOLV3.desktop"));
    EXPECT_TRUE(TZOLVIntegrationHelper::IsAppPathRegistered());
    system = Page<TZOLVOptionsFrameSystem>();
    EXPECT_TRUE(system->CB60->GetChecked() && system->CB40->GetChecked()) << "read back from the desktop";
    // The second pair of clicks unchecks both boxes, and the save has to remove what the first
    // save made.
    system->CB60->Click();
    system->CB40->Click();
    system->SaveConfig();
    EXPECT_FALSE(fs::exists(xdg_ / "config/autostart/ZOLV3.desktop"));
    // `symlink_status` looks at the link itself. A plain `exists` follows it and would report a
    // leftover link with a missing target as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(xdg_ / "home/.local/bin/ZOLV3")));

    // The dependent boxes: the file text's scrolling only with the text, all only with the button.
    system->GB2->SetCheckBoxState(false);
    // The negated "or" passes only when all four boxes are disabled; a single enabled one fails
    // it.
    EXPECT_FALSE(system->CB2->Enabled() || system->CB3->Enabled() || system->CB4->Enabled() ||
                 system->CB7->Enabled());
    // The group is switched on again first, so that CB3 being disabled below can come only from
    // CB2 and not from the group.
    system->GB2->SetCheckBoxState(true);
    system->CB2->SetChecked(false);
    // The handler is called by hand, so the check does not rest on `SetChecked` reporting a change
    // made by code.
    system->ControlChanged(system->CB2);
    // CB2 governs CB3 but not itself: were it disabled when unchecked, the user could not check it
    // again.
    EXPECT_TRUE(system->CB2->Enabled());
    EXPECT_FALSE(system->CB3->Enabled());

    // This local stands in for the main form's tray control. The hooks are set before the page is
    // opened, so both its loading and its saving work on the same variable.
    bool trayControl = false;
    ZOLVMainFormHooks().TrayControlVisible = [&] { return trayControl; };
    ZOLVMainFormHooks().SetTrayControlVisible = [&](bool v) { trayControl = v; };
    auto* tray = Page<TZOLVOptionsFrameTray>();
    // The control starts hidden, so one click asks for it to be shown, and the save passes true to
    // the hook.
    tray->CB3->Click();
    tray->SaveConfig();
    EXPECT_TRUE(trayControl);
    EXPECT_FALSE(tray->seTrayDelay->Enabled()) << "ShowFileInfo is off in the file";
}

TEST_F(OptionPagesTest, PlaybackRulesRepeatWinsOverShuffleAndRangesHold) {
    LoadNonDefaults();
    // Both modes are switched on before the page opens. The page has one radio group for them and
    // can show only one choice, so this is the state that forces it to pick.
    PlaybackController()->SetShuffleMode(true);
    PlaybackController()->SetRepeatMode(true);
    auto* page = Page<TZOLVOptionsFramePlayerBehavior>();
    EXPECT_EQ(page->RG3->ItemIndex(), 1) << "repeat";
    // Saving without touching anything settles the conflict in the controller too: the group
    // writes both modes from its single choice, so shuffle goes off.
    page->SaveConfig();
    EXPECT_TRUE(PlaybackController()->GetRepeatMode());
    EXPECT_FALSE(PlaybackController()->GetShuffleMode());
    // The single-file repeat is for the repeat mode of playlists only.
    EXPECT_TRUE(page->CB7->Enabled());
    // The loaded file has `PlaybackMode=1`, for which CB7 is enabled; button 0 is another mode and
    // disables it. The check mark has to survive, so that going back to the first mode restores
    // the user's choice.
    page->RG2->Button(0)->Click();
    EXPECT_FALSE(page->CB7->Enabled());
    EXPECT_TRUE(page->CB7->GetChecked()) << "keeps its value";

    auto* player = Page<TZOLVOptionsFramePlayer>();
    // Values outside the range are pulled to its nearest end and not refused: 0 becomes 1, 25
    // becomes 20, and 12 lies between and stays.
    for (auto [typed, kept] : {std::pair{0, 1}, std::pair{25, 20}, std::pair{12, 12}}) {
        player->seSeekInc->SetValue(Variant(typed));
        EXPECT_EQ(player->seSeekInc->Value().AsInteger(), kept) << typed;
    }
    // The edit's context menu is the macro legend: a chosen macro goes in where the caret is.
    auto* legend = dynamic_cast<TVUXPopup*>(player->edCpyInfoFmt->PopupMenu());
    ASSERT_NE(legend, nullptr);
    // The count is asserted before items 0 and 1 are used, so a short menu ends the test here and
    // not with a bad index.
    ASSERT_GE(legend->Items()->Count(), 10);
    // A caption holds the macro, a tab and its meaning. Only the macro goes into the edit, as the
    // click on item 1 shows by adding just `%T`.
    EXPECT_EQ(S(legend->Items()->Items(0)->Caption()), "%R\tArtist");
    player->edCpyInfoFmt->SetText(u"x");
    // The caret is put behind the `x`, so the result tells where the macro went: at the start it
    // would give `%Tx`, and replacing the text would give `%T`.
    player->edCpyInfoFmt->SetSelection(WideMakeSelection(1, 0));
    legend->Items()->Items(1)->Click();
    EXPECT_EQ(S(player->edCpyInfoFmt->Text()), "x%T");
    player->edCpyInfoFmt->SetText(u"%R - %T");
    EXPECT_FALSE(S(player->lbCpyInfoFmt->Caption()).empty()) << "the preview follows";
    // The expected text comes from the formatter itself, so the test checks that the page uses it
    // and does not break when the sample data changes.
    EXPECT_EQ(player->lbCpyInfoFmt->Caption(), FormatFileInfoPreview(u"%R - %T", false));
}

TEST_F(OptionPagesTest, CancellingTheSinglePlaylistQuestionLeavesTheBoxAndThePageUnchanged) {
    LoadNonDefaults();
    auto* page = Page<TZOLVOptionsFramePlaylistBehavior>();
    // This holds the last question as caption, `|` and text. It stays empty as long as nothing was
    // asked, which the last part of the test uses.
    UnicodeString asked;
    // The callback captures the answer by reference, so changing this variable later changes the
    // reply without setting the callback again.
    bool answer = false;
    page->ConfirmSinglePlaylistMode = [&](const UnicodeString& caption, const UnicodeString& text) {
        asked = caption + u"|" + text;
        return answer;
    };
    // Opening the page may have recorded events of its own; clearing here makes the counts below
    // cover the clicks alone.
    recorder->Clear();
    page->CB57->Click();
    // A refused click must leave no trace: the box is unchecked again and the page does not report
    // itself as modified, so there is nothing to apply.
    EXPECT_FALSE(page->CB57->GetChecked());
    EXPECT_EQ(recorder->Count(evt::OptionsPageModified), 0);
    EXPECT_EQ(S(asked), "Single playlist mode|Every playlist but the active one will be closed.");
    answer = true;
    page->CB57->Click();
    EXPECT_TRUE(page->CB57->GetChecked());
    // The count runs from the clearing above, so 1 means that the accepted click reported one
    // change and the refused one none.
    EXPECT_EQ(recorder->Count(evt::OptionsPageModified), 1);
    // Unchecking asks nothing.
    asked.clear();
    // CB57 is checked by now, so this click turns the mode off, which closes no playlists and
    // needs no consent.
    page->CB57->Click();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(S(page->L18->Caption()), "Scroll speed with Alt:");
    EXPECT_EQ(S(page->L19->Caption()), "Scroll speed with Ctrl:");
}

TEST_F(OptionPagesTest, TheZoomStepsTheSortMemoAndTheViewsDependentBoxes) {
    struct Zoom {
        Integer position;
        float zoom;
        const char* label;
    };
    // One step is 0.1 and position 0 is 0.8, so position 2 gives 0.8 + 0.2 = 1.0 and position 22
    // gives 0.8 + 2.2 = 3.0.
    for (const Zoom& z : {Zoom{0, 0.8f, "80 %"}, Zoom{2, 1.0f, "100 %"}, Zoom{22, 3.0f, "300 %"}}) {
        EXPECT_FLOAT_EQ(TZOLVOptionsFramePlaylistView::ZoomOfPosition(z.position), z.zoom);
        // The way back must hit the position exactly, although 0.8 has no exact float form. Being
        // one step off would move the slider each time a saved zoom is loaded.
        EXPECT_EQ(TZOLVOptionsFramePlaylistView::PositionOfZoom(z.zoom), z.position);
        auto* view = Page<TZOLVOptionsFramePlaylistView>();
        view->tbZoom->SetPosition(z.position);
        EXPECT_EQ(S(view->lbZoomCurrent->Caption()), z.label);
    }
    auto* view = Page<TZOLVOptionsFramePlaylistView>();
    // This test does not load the non-default file, so it assumes no starting state. It compares
    // the dependent control with the box after the click, which holds in either direction.
    view->cbShowNumbers->Click();
    EXPECT_EQ(view->cbAbsoluteNumeration->Enabled(), view->cbShowNumbers->GetChecked());
    view->cbGroupMode->Click();
    EXPECT_EQ(view->edGroupTemplate->Enabled(), view->cbGroupMode->GetChecked());
    EXPECT_EQ(view->cbMergeGroups->Enabled(), view->cbGroupMode->GetChecked());

    // The `|` ends a line and does not merge with its neighbour, so `||` yields an empty line
    // between the two templates: three lines in all. Dropping the empty one would lose the user's
    // spacing on the next save.
    TStringList lines;
    TZOLVOptionsFrameSort::SplitPatterns(u"<A> %A||<B> %B", &lines);
    ASSERT_EQ(lines.Count(), 3);
    EXPECT_EQ(S(lines.Strings(1)), "");
    EXPECT_EQ(S(TZOLVOptionsFrameSort::JoinPatterns(&lines)), "<A> %A||<B> %B");
}

TEST_F(OptionPagesTest, LayeredDrawingSwitchesItsControlsOffAndTheyKeepTheirValues) {
    LoadNonDefaults();
    auto* face = Page<TZOLVOptionsFrameFace>();
    EXPECT_FALSE(face->CB1->GetChecked());
    // The casts give the list's elements one common type, without which the type of the braced
    // list could not be deduced from different control classes.
    for (TControl* c : {static_cast<TControl*>(face->CB3), static_cast<TControl*>(face->CB4),
                        static_cast<TControl*>(face->CB39), static_cast<TControl*>(face->AlphaBlendSlider)})
        EXPECT_FALSE(c->Enabled()) << S(c->Name());
    // CB39 is disabled but still checked. Clearing a control when it is switched off would lose
    // the setting on the next save.
    EXPECT_TRUE(face->CB39->GetChecked());
    EXPECT_EQ(S(face->AlphaBlendLabel->Caption()), "Transparency: [30 %]");
    // CB1 was unchecked, so this click turns layered drawing on and must release the dependent
    // controls at once, without a save.
    face->CB1->Click();
    EXPECT_TRUE(face->CB3->Enabled() && face->AlphaBlendSlider->Enabled());
    face->AlphaBlendSlider->SetPosition(100);
    // The label runs against the slider: the top position, 100, is fully opaque and reads 0 %.
    EXPECT_EQ(S(face->AlphaBlendLabel->Caption()), "Transparency: [0 %]");
}

TEST_F(OptionPagesTest, TheMonitorBoxListsTheMainWindowsMonitorAndEachMonitor) {
    const std::vector<UnicodeString> items = TZOLVOptionsFrameVisual::MonitorItems();
    // The extra entry is the one for the main window's monitor at index 0. It shifts the rest by
    // one, so monitor n stands at index n + 1.
    ASSERT_EQ(Integer(items.size()), ScreenHelper()->GetMonitorCount() + 1);
    EXPECT_EQ(S(items[0]), "The monitor of the main window");
    // `rfind` with position 0 tests for a prefix only. What follows the colon depends on the
    // machine and is left open.
    EXPECT_EQ(S(items[1]).rfind("Monitor 1 (primary): ", 0), 0u) << S(items[1]);
    LoadNonDefaults();
    auto* page = Page<TZOLVOptionsFrameVisual>();
    // The shift by one at work: the stored number 0 selects item 1, while item 0 would be stored
    // as -1.
    EXPECT_EQ(page->cbVisualDisplay->ItemIndex(), 1) << "monitor 0";
    EXPECT_TRUE(page->seVisChangeTime->Enabled());
    // CB71 is checked in the file, so the click turns automatic switching off, and the interval
    // has no meaning without it.
    page->CB71->Click();
    EXPECT_FALSE(page->seVisChangeTime->Enabled());
}

TEST_F(OptionPagesTest, EmptyingTheAlbumArtCacheHappensAtOnce) {
    LoadNonDefaults();
    auto* page = Page<TZOLVOptionsFrameAlbumArtManager>();
    // By the factor of 1024 between page and key, 200 here stands for 204800 in the file.
    EXPECT_EQ(page->seMaxSize->Value().AsInteger(), 200) << "shown in KB";
    // Each mask has its own line and the last one ends with a line break too, matching the closing
    // `;` of the stored form.
    EXPECT_EQ(S(page->meMask->GetLines()->GetText()), "*cover*\r\n*front*\r\n");
    EXPECT_EQ(page->seObsolete->OptionsValue()->DisplayFormat(), u"%s days");
    EXPECT_EQ(S(page->L6->Caption()).rfind("Size of the cache: ", 0), 0u);
    ComPtr<IZOLVAlbumArtManager> manager;
    // The query is asserted because the manager is used directly below; the `ComPtr` gives its
    // reference back when the test ends.
    ASSERT_EQ(Core()->QueryInterface(IZOLVAlbumArtManager::IID, manager.ReleaseAndGetAddressOf()), S_OK);
    // Without an internet provider the page says so.
    EXPECT_EQ(page->L1->Visible(), !manager->HasProvidersInCategory(2));
    // No `SaveConfig` follows, so the new label shows that the button acts by itself. It is
    // compared with the size the manager reports after the click, so the test does not assume that
    // an emptied cache measures zero.
    page->B1->Click();
    EXPECT_EQ(S(page->L6->Caption()),
              "Size of the cache: " + S(SizeFormat(manager->CacheGetFileSize(), true)));
}

// The file types' list: kinds checked together, types sharing a MIME type together, and applying
// makes the choices the user's defaults.
TEST_F(OptionPagesTest, TheFileTypesListChecksKindsAndSharedTypesTogetherAndApplies) {
    // `update-mime-database` rebuilds the shared MIME database after type definitions change, so
    // the registration tested here depends on the machine having it.
    ZOLV_REQUIRE_TOOL("update-mime-database");
    auto* page = Page<TZOLVOptionsFrameAssociations>();
    // The number of types is asserted because the loop below and the `ItemOfType` calls index up
    // to it. Adding a file type means changing the 47 here, the loop's bound and perhaps the audio
    // count.
    ASSERT_EQ(page->lvFileTypes->GetCount(), 47);
    EXPECT_FALSE(page->CB41->GetCheckBoxState());
    EXPECT_FALSE(page->lvFileTypes->Enabled()) << "not registered";
    EXPECT_EQ(S(page->cbIconsLib->Text()), "zolv_icons.so");
    EXPECT_EQ(S(page->lbIconLibInfo->Caption()), "ZOLV3 file types,\r\nZOLV3");
    EXPECT_GE(page->ilIconsLibrary->Count(), 9);
    EXPECT_GE(page->ItemOfType(18)->ImageIndex(), 0) << "MP3 has an icon";
    EXPECT_EQ(page->lvFileTypes->GroupList()->Count(), 3);

    // Switching registration on only opens the list for choosing; the desktop is asked after the
    // save further down.
    page->CB41->SetCheckBoxState(true);
    EXPECT_TRUE(page->lvFileTypes->Enabled());
    page->CB1->Click();
    Integer audio = 0;
    // Items are fetched by their index in `FileTypes()`, not by their place in the list, so the
    // grouping of the view doesn't matter to the count.
    for (Integer i = 0; i < 47; ++i)
        if (FileTypes()[std::size_t(i)].Kind == ftkAudio && page->ItemOfType(i)->Checked()) ++audio;
    EXPECT_EQ(audio, 37);
    // Choosing the audio kind must leave the other kind's box alone.
    EXPECT_FALSE(page->CB2->GetChecked());
    page->ItemOfType(5)->SetChecked(false); // FLAC: FLA goes with it
    EXPECT_FALSE(page->ItemOfType(4)->Checked());
    // A kind's box is checked only while all its types are, so unchecking a single format clears
    // it.
    EXPECT_FALSE(page->CB1->GetChecked());
    // Checking FLAC again must bring FLA back as well; otherwise CB1 could not return to checked
    // on the next line.
    page->ItemOfType(5)->SetChecked(true);
    EXPECT_TRUE(page->CB1->GetChecked());
    EXPECT_TRUE(page->PageModified());

    page->SaveConfig();
    EXPECT_TRUE(TZOLVFileAssociationHelper::IsRegistered());
    // The desktop's own record is read, not the page's state, so this proves that the choice was
    // applied under the MIME type.
    EXPECT_EQ(S(zolvshell::UserDefault(u"audio/flac")), "ZOLV3.desktop");
    EXPECT_EQ(S(zolvshell::UserDefault(u"audio/x-mpegurl")), "") << "playlists were not chosen";
    // A save clears the modified mark, as the page and the desktop agree again.
    EXPECT_FALSE(page->PageModified());

    // Unregistering takes every association back.
    page = Page<TZOLVOptionsFrameAssociations>();
    // The page is opened anew, so its check marks come from the desktop's associations.
    EXPECT_TRUE(page->CB41->GetCheckBoxState() && page->ItemOfType(5)->Checked());
    page->CB41->SetCheckBoxState(false);
    page->SaveConfig();
    EXPECT_FALSE(TZOLVFileAssociationHelper::IsRegistered());
    // An empty result means no default is recorded for the user, so the entry was removed and not
    // just left pointing at an unregistered program.
    EXPECT_EQ(S(zolvshell::UserDefault(u"audio/flac")), "");
}

} // namespace optionpagestest
