// The main form's actions: every command of the player's user interface (skin buttons, menus,
// hotkeys, command-line switches) runs one of them. Most are bound to a core message; the rest
// run the form's own handlers, looked up by the action in one table. Also the slider providers
// of the sound effects, the hints that carry a state, the enabled and visible rules, and the
// popup menus with their items.

#include "player/mainform/ZOLVMain.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/MessageBox.h"
#include "platform/vcl/ShortCuts.h"
#include "player/app/ZOLV.PlaybackController.h"
#include "player/app/ZOLV.PlaybackQueue.h"
#include "player/app/ZOLVPlayerConfigs.h"
#include "player/app/services/ZOLV.Services.Player.h"
#include "player/effects/ZOLV.Dialogs.Equalizer.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.Shell.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/dialogs/ZOLV.DeviceManager.h"
#include "shared/dialogs/ZOLVApplicationUtils.h"
#include "shared/dialogs/ZOLVSendToDialog.h"
#include "shared/dialogs/ZOLVToolsHelper.h"
#include "shared/playlists/ZOLV.Playlists.FileLink.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"
#include "shared/skins/binding/RUK.Providers.Actions.h"
#include "shared/skins/binding/RUK.Providers.FileInfo.h"
#include "shared/skins/binding/RUK.Providers.Sliders.h"
#include "shared/skins/binding/RUK.Providers.Visual.h"
#include "shared/skins/forms/RUK.Scene.Forms.h"
#include "shared/skins/scene/RUK.Scene.Controls.Visuals.h"
#include "shared/sound/JEB.Filters.Equalizer.h"
#include "shared/sound/JEB.Player.h"

#include <cmath>

using zolvpls::FileManagerHasStatistics;
using zolvpls::FileSetMark;
using zolvpls::GetAudioSource;

namespace {

constexpr const char16_t* kActionsTitle = u"ZOLV3";
constexpr Integer kSortPatternTag = -1;

enum class Kind { Core, Flashing, Plain };

struct ActionDef {
    const char16_t* name;
    Cardinal message; // 0: a handler of the form
    Integer tag;
    Kind kind;
};

// The whole vocabulary, in the order of the form's action list.
constexpr ActionDef kActions[] = {
    {u"acPlayableFileShowFileInfo", cmd::QuickFileInfo, 0, Kind::Core},
    {u"acPlayerRepeatPartAB", cmd::TogglePartRepeat, 0, Kind::Core},
    {u"acMainAbout", cmd::About, 0, Kind::Core},
    {u"acOptions", cmd::Options, 0, Kind::Core},
    {u"acOptionPlugins", cmd::OptionsPlugins, 0, Kind::Core},
    {u"acMainExit", cmd::Exit, 0, Kind::Core},
    {u"acOptionShutdown", cmd::Shutdown, 0, Kind::Core},
    {u"acVisualNext", cmd::VisualNext, 0, Kind::Core},
    {u"acVisualPrev", cmd::VisualPrev, 0, Kind::Core},
    {u"acPlayerPlay", cmd::Play, 0, Kind::Core},
    {u"acPlayerPlayPause", cmd::PlayPause, 0, Kind::Core},
    {u"acPlaylistPlayPrevious", cmd::PreviousPlaylist, 0, Kind::Core},
    {u"acPlayerPause", cmd::Pause, 0, Kind::Core},
    {u"acPlayerStop", cmd::Stop, 0, Kind::Core},
    {u"acPlayerNextTrack", cmd::Next, 0, Kind::Core},
    {u"acPlayerPrevTrack", cmd::Prev, 0, Kind::Core},
    {u"acMainOpenFiles", cmd::OpenFiles, 0, Kind::Core},
    {u"acMainOpenFolder", cmd::OpenFolder, 0, Kind::Core},
    {u"acOpenFolder", cmd::OpenFolder, 0, Kind::Core},
    {u"acMainOpenPlaylist", cmd::OpenPlaylists, 0, Kind::Core},
    {u"acPlaylistSave", cmd::PlaylistSave, 0, Kind::Core},
    {u"acMainBookmarksManager", cmd::BookmarksManager, 0, Kind::Core},
    {u"acPlaylistReloadTags", cmd::PlaylistRescan, 0, Kind::Core},
    {u"acPlaylistShowPlayable", cmd::PlaylistJumpToPlaying, 0, Kind::Core},
    {u"acPlaylistDeleteAll", cmd::PlaylistDeleteAll, 0, Kind::Core},
    {u"acPlaylistDeleteNonExists", cmd::PlaylistDeleteNonExists, 0, Kind::Core},
    {u"acPlaylistDeleteNonSelected", cmd::PlaylistDeleteNonSelected, 0, Kind::Core},
    {u"acPlayableFileDeletePhysically", cmd::DeletePlayingFile, 0, Kind::Core},
    {u"acPlaylistDeleteSelected", cmd::PlaylistDeleteSelected, 0, Kind::Core},
    {u"acPlaylistDeleteSelectedPhysically", cmd::PlaylistDeleteSelectedFiles, 0, Kind::Core},
    {u"acPlaylistDeleteSwitchedOff", cmd::PlaylistDeleteNonActive, 0, Kind::Core},
    {u"acPlaylistDeleteSwitchedOffPhysically", cmd::PlaylistDeleteNonActiveFiles, 0, Kind::Core},
    {u"acPlaylistDeleteDuplicates", cmd::PlaylistDeleteDuplicates, 0, Kind::Core},
    {u"acPlaylistSortByArtist", cmd::PlaylistSortByArtist, 0, Kind::Core},
    {u"acPlaylistSortByTitle", cmd::PlaylistSortByTitle, 0, Kind::Core},
    {u"acPlaylistSortByFileName", cmd::PlaylistSortByFileName, 0, Kind::Core},
    {u"acPlaylistSortByDuration", cmd::PlaylistSortByDuration, 0, Kind::Core},
    {u"acPlaylistSortRandomize", cmd::PlaylistShuffle, 0, Kind::Core},
    {u"acPlaylistReverse", cmd::PlaylistReverse, 0, Kind::Core},
    {u"acMainAddFiles", cmd::PlaylistAddFiles, 0, Kind::Core},
    {u"acMainAddFolder", cmd::PlaylistAddFolder, 0, Kind::Core},
    {u"acMainAddPlaylist", cmd::PlaylistAddPlaylists, 0, Kind::Core},
    {u"acMainAddURL", cmd::PlaylistAddURL, 0, Kind::Core},
    {u"acSearchAdvanced", cmd::AdvancedSearch, 0, Kind::Core},
    {u"acPlaylistReloadFromPreimage", cmd::PlaylistReload, 0, Kind::Core},
    {u"acPlayerVolumeMute", prop::Mute, 0, Kind::Core},
    {u"acEqualizerSwitch", prop::EqualizerActive, 0, Kind::Core},
    {u"acPlayerRepeat", prop::Repeat, 0, Kind::Core},
    {u"acPlayerShuffle", prop::Shuffle, 0, Kind::Core},
    {u"acMainStayOnTop", prop::StayOnTop, 0, Kind::Core},
    {u"acPlayerRadioCapture", prop::RadioCapture, 0, Kind::Flashing},

    {u"acHelp", 0, 0, Kind::Core},
    {u"acMainMinimize", 0, 0, Kind::Core},
    {u"acMainOpenFolderInNewPlaylist", 0, 0, Kind::Core},
    {u"acMainDSPManager", 0, 0, Kind::Core},
    {u"acMainDSPManagerEQ", 0, 1, Kind::Core},
    {u"acMainDSPManagerCrossMixing", 0, 3, Kind::Core},
    {u"acFormsTogglePlaylistVisibility", 0, 0, Kind::Core},
    {u"acFormsToggleTrayControlVisibility", 0, 0, Kind::Core},
    {u"acPlayerVolumeUp", 0, 1, Kind::Core},
    {u"acPlayerVolumeDown", 0, -1, Kind::Core},
    {u"acPlayerSeekForward", 0, 1, Kind::Core},
    {u"acPlayerSeekBackward", 0, -1, Kind::Core},
    {u"acPlayerJumpToTime", 0, 0, Kind::Core},
    {u"acPlayerStopAtEnd", 0, 0, Kind::Core},
    {u"acVisualNormal", 0, 0, Kind::Core},
    {u"acVisualFullScreen", 0, 0, Kind::Core},
    {u"acPlaylistPlayFocusedItem", 0, 0, Kind::Core},
    {u"acPlaylistOpenFolderWithSelectedFile", 0, 0, Kind::Core},
    {u"acPlaylistFocusedItemShowQTE", 0, 0, Kind::Core},
    {u"acPlaylistCopySelectedToClipboard", 0, 0, Kind::Core},
    {u"acPlayableFileCopyFileToClipboard", 0, 0, Kind::Core},
    {u"acPlayableFileCopyInfoToClipboard", 0, 0, Kind::Core},
    {u"acPlayableFileToggleSwitchInPlaylist", 0, 0, Kind::Core},
    {u"acPlayableFileSendToLastPath", 0, 0, Kind::Core},
    {u"acPlayableFileSetMark0", 0, 0, Kind::Plain},
    {u"acPlayableFileSetMark1", 0, 1, Kind::Plain},
    {u"acPlayableFileSetMark2", 0, 2, Kind::Plain},
    {u"acPlayableFileSetMark3", 0, 3, Kind::Plain},
    {u"acPlayableFileSetMark4", 0, 4, Kind::Plain},
    {u"acPlayableFileSetMark5", 0, 5, Kind::Plain},
    {u"acPlaylistFileSetMark0", 0, 0, Kind::Plain},
    {u"acPlaylistFileSetMark1", 0, 1, Kind::Plain},
    {u"acPlaylistFileSetMark2", 0, 2, Kind::Plain},
    {u"acPlaylistFileSetMark3", 0, 3, Kind::Plain},
    {u"acPlaylistFileSetMark4", 0, 4, Kind::Plain},
    {u"acPlaylistFileSetMark5", 0, 5, Kind::Plain},
    {u"acPlaylistSaveAsTrackList", 0, 0, Kind::Core},
    {u"acPlaylistSelectAll", 0, 0, Kind::Core},
    {u"acPlaylistSelectNone", 0, 0, Kind::Core},
    {u"acPlaylistNew", 0, 0, Kind::Core},
    {u"acPlaylistClose", 0, 0, Kind::Core},
    {u"acPlaylistRename", 0, 0, Kind::Core},
    {u"acPlaylistCloseOthers", 0, 0, Kind::Core},
    {u"acPlaylistNext", 0, 1, Kind::Core},
    {u"acPlaylistPrev", 0, -1, Kind::Core},
    {u"acPlaylistManager", 0, 0, Kind::Core},
    {u"acPlaylistFindNewFiles", 0, 0, Kind::Core},
    {u"acPlaylistAddSelectedToBookmarks", 0, 0, Kind::Core},
    {u"acPlaylistAddSelectedToQueue", 0, 0, Kind::Core},
    {u"acPlaylistRemoveSelectedFromQueue", 0, 0, Kind::Core},
    {u"acPlaylistInsertToQueueBeginning", 0, 0, Kind::Core},
    {u"acPlaylistInsertAfterPlayingItem", 0, 0, Kind::Core},
    {u"acQueueClear", 0, 0, Kind::Core},
    {u"acQueueManager", 0, 0, Kind::Core},
    {u"acSearchQuick", 0, 0, Kind::Core},
    {u"acSendTo", 0, 0, Kind::Core},
    {u"acSendToTagEditor", 0, 0, Kind::Core},
    {u"acSendToAudioConverter", 0, 0, Kind::Core},
    {u"acUtilsTagEditor", 0, atkTagEditor, Kind::Core},
    {u"acUtilsAudioLibrary", 0, atkAudioLibrary, Kind::Core},
    {u"acUtilsAudioConverter", 0, atkAudioConverter, Kind::Core},
    {u"acOptionHotkeys", 0, 0, Kind::Core},
    {u"acOptionSkins", 0, 0, Kind::Core},
    {u"acOptionLangs", 0, 0, Kind::Core},
};

struct SliderDef {
    const char16_t* name;
    Cardinal property;
    float min, max, def;
};

constexpr SliderDef kSliders[] = {
    {u"prvBalance", prop::Balance, -1, 1, 0},  {u"prvChorus", prop::Chorus, 0, 1, 0},
    {u"prvEcho", prop::Echo, 0, 1, 0},         {u"prvEnhancer", prop::Enhancer, 1, 5, 1},
    {u"prvFlanger", prop::Flanger, 0, 1, 0},   {u"prvReverb", prop::Reverb, 0, 1, 0},
    {u"prvPitch", prop::Pitch, -10, 10, 0},    {u"prvSpeed", prop::Speed, 0.5f, 1.5f, 1},
    {u"prvTempo", prop::Tempo, 0.8f, 1.5f, 1}, {u"prvTrueBass", prop::TrueBass, 0, 2, 0},
};

// Actions whose names do not read as their captions: an abbreviation, or the area the name
// leaves out that the caption needs ("Manager" twice, "DSPManager EQ", "Show QTE").
struct TDefaultCaption {
    const char16_t* name;
    const char16_t* caption;
};
constexpr TDefaultCaption kDefaultCaptions[] = {
    {u"acMainDSPManager", u"DSP Manager"},
    {u"acMainDSPManagerEQ", u"Equalizer"},
    {u"acMainDSPManagerCrossMixing", u"Cross-Mixing"},
    {u"acPlaylistManager", u"Playlists Manager"},
    {u"acQueueManager", u"Queue Manager"},
    {u"acPlaylistFocusedItemShowQTE", u"Quick Tag Editor"},
    {u"acOptionLangs", u"Languages"},
    {u"acOptionPlugins", u"Plug-ins"},
    {u"acSearchAdvanced", u"Advanced Search"},
    {u"acSearchQuick", u"Quick Search"},
};

// The caption the form resource gives: the name without "ac" and its area, in words. The
// language file replaces it.
UnicodeString DefaultCaption(const UnicodeString& name) {
    for (const TDefaultCaption& c : kDefaultCaptions)
        if (name == c.name) return c.caption;
    UnicodeString rest = name.substr(2);
    for (const char16_t* area : {u"PlayableFile", u"Playlist", u"Player", u"Main", u"Options", u"Option",
                                 u"Visual", u"Forms", u"Queue", u"Search", u"Utils", u"Equalizer"}) {
        const UnicodeString a = area;
        if (rest.size() > a.size() && rest.compare(0, a.size(), a) == 0 && rest[a.size()] >= u'A' &&
            rest[a.size()] <= u'Z') {
            rest = rest.substr(a.size());
            break;
        }
    }
    UnicodeString text;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char16_t c = rest[i];
        const bool upper = c >= u'A' && c <= u'Z';
        const bool digit = c >= u'0' && c <= u'9';
        const bool prevLower = i > 0 && rest[i - 1] >= u'a' && rest[i - 1] <= u'z';
        if (i > 0 && ((upper && prevLower) || (digit && !(rest[i - 1] >= u'0' && rest[i - 1] <= u'9'))))
            text += u' ';
        text += c;
    }
    return text;
}

// A language message, or the English text where the language has none.
UnicodeString Msg(Integer number, const char16_t* fallback) {
    UnicodeString text = LangGetMsg(number);
    return text.empty() ? UnicodeString(fallback) : text;
}

UnicodeString MsgPart(Integer number, Integer part, const char16_t* fallback) {
    const UnicodeString text = LangGetMsg(number);
    if (text.empty()) return LangExtractPart(fallback, part);
    return LangExtractPart(text, part);
}

UnicodeString OnOff(bool on) {
    return MsgPart(17, on ? 1 : 0, u"Off|On");
}

// The integer after the last delimiter (':' first, else a blank, else the whole text), cut off
// with its delimiter.
Integer TakeLastPart(UnicodeString& text) {
    std::size_t at = text.rfind(u':');
    if (at == UnicodeString::npos) at = text.rfind(u' ');
    const UnicodeString part = at == UnicodeString::npos ? text : text.substr(at + 1);
    text = at == UnicodeString::npos ? UnicodeString() : text.substr(0, at);
    return StrToIntDef(WideTrim(part), 0);
}

} // namespace

Integer ZOLVParseJumpToTime(const UnicodeString& input) {
    UnicodeString text = WideTrim(input);
    const Integer seconds = TakeLastPart(text);
    const Integer minutes = TakeLastPart(text);
    const Integer hours = StrToIntDef(WideTrim(text), 0);
    const Int64 total = Int64(hours) * 3600 + Int64(minutes) * 60 + seconds;
    if (total > 0x7FFFFFFF || total < -0x7FFFFFFF) return -1;
    return Integer(total);
}

// ---- The actions ----

TCustomAction* TZOLVMainForm::FindAction(const UnicodeString& name) const {
    for (Integer i = 0; i < actionList_->ActionCount(); ++i)
        if (auto* a = rtl::As<TCustomAction>(actionList_->Actions(i)))
            if (WideSameText(a->Name(), name)) return a;
    return nullptr;
}

void TZOLVMainForm::CreateActions() {
    for (const ActionDef& def : kActions) {
        TCustomAction* action = nullptr;
        switch (def.kind) {
        case Kind::Core:
            action = new TRUKAction(this);
            break;
        case Kind::Flashing:
            action = new TRUKFlashingAction(this);
            break;
        case Kind::Plain:
            action = new TAction(this);
            break;
        }
        action->SetName(def.name);
        action->SetTag(def.tag);
        action->SetCaption(DefaultCaption(def.name));
        action->SetActionList(actionList_);
        if (def.message == 0) action->OnExecute = TNotifyEvent(this, &TZOLVMainForm::ActionExecute);
    }
    for (Integer i = 0; i <= 5; ++i)
        FindAction(u"acPlaylistFileSetMark" + IntToStr(i))
            ->SetShortCut(ShortCut(Word(u'0' + i), TShiftState{ssCtrl}));
    for (const char16_t* name :
         {u"acPlayerRepeatPartAB", u"acPlayerPlay", u"acPlayerPause", u"acPlayerNextTrack",
          u"acPlayerPrevTrack", u"acMainStayOnTop", u"acPlayerVolumeMute", u"acPlayerShuffle",
          u"acPlayerRepeat", u"acPlayerRadioCapture", u"acEqualizerSwitch"})
        static_cast<TRUKAction*>(FindAction(name))->OnGetHint =
            TRUKGetHintEvent(this, &TZOLVMainForm::ActionGetHint);

    for (const SliderDef& def : kSliders) {
        auto* slider = new TRUKProviderSlider(this);
        slider->SetName(def.name);
        slider->OnGetFormattedValue =
            TRUKProviderSliderGetHintEvent(this, &TZOLVMainForm::ProviderGetFormattedValue);
        slider->OnGetHint = TRUKProviderSliderGetHintEvent(this, &TZOLVMainForm::ProviderGetHint);
    }

    auto on = [this](const char16_t* name, std::function<void(TCustomAction*)> handler) {
        handlers_[FindAction(name)] = std::move(handler);
    };
    TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
    auto dialog = [&hooks](TZOLVMainFormDialog d, Integer param) {
        return [&hooks, d, param](TCustomAction*) {
            if (hooks.ShowDialog) hooks.ShowDialog(d, param);
        };
    };
    on(u"acHelp", [](TCustomAction*) {
        const UnicodeString help = LangGetHelpFileName();
        if (WideFileExists(help)) ShellExecute(help);
    });
    on(u"acMainMinimize", [this](TCustomAction*) {
        minimizingByAction_ = true;
        struct Reset {
            TZOLVMainForm* f;
            ~Reset() { f->minimizingByAction_ = false; }
        } reset{this};
        const TRUKFormWindowState state = Placement() ? Placement()->GetState() : afwsNormal;
        if (hiddenToTray_)
            SetHiddenToTray(false);
        else if (state == afwsMinimized) {
            Show();
            Application->Restore();
        } else if (state == afwsToolbar)
            SetVisible(!GetVisible());
        else
            MinimizeToTray(true);
    });
    on(u"acMainOpenFolderInNewPlaylist", [&hooks](TCustomAction*) {
        if (!hooks.SelectFolders) return;
        TVUXStringList folders;
        if (!hooks.SelectFolders(LastDir, &folders) || folders.Count() == 0) return;
        LastDir = folders.First();
        TZOLVPlaylistStorage* target = PrepareTargetPlaylist(nullptr, ptkNewPlaylist, false);
        if (target)
            PlaylistController()->AddFiles(&folders, PlaylistTools().AutoPlayAfterAdd, target, -1, true);
    });
    for (const char16_t* name : {u"acMainDSPManager", u"acMainDSPManagerEQ", u"acMainDSPManagerCrossMixing"})
        on(name, [](TCustomAction* a) { CoreSend(cmd::DSPManager, a->Tag(), nullptr); });
    on(u"acFormsTogglePlaylistVisibility", [](TCustomAction*) {
        if (TRUKForm* f = rukForms().Find(u"PlaylistFrame")) f->SetVisible(!f->GetVisible());
    });
    on(u"acFormsToggleTrayControlVisibility", [&hooks](TCustomAction*) {
        if (hooks.SetTrayControlVisible)
            hooks.SetTrayControlVisible(!(hooks.TrayControlVisible && hooks.TrayControlVisible()));
    });
    for (const char16_t* name : {u"acPlayerVolumeUp", u"acPlayerVolumeDown"})
        on(name, [this](TCustomAction* a) { prvVolume_->SmallChange(a->Tag() > 0); });
    for (const char16_t* name : {u"acPlayerSeekForward", u"acPlayerSeekBackward"})
        on(name, [this](TCustomAction* a) { prvPlayerState_->SmallChange(a->Tag() > 0); });
    on(u"acPlayerJumpToTime", [this](TCustomAction*) { JumpToTime(); });
    on(u"acPlayerStopAtEnd", [](TCustomAction*) {
        SetCoreProperty(prop::StopAfterTrack, CoreProperty(prop::StopAfterTrack, 0) != 0 ? 0 : 1);
    });
    on(u"acVisualNormal", [](TCustomAction*) { SetCoreProperty(prop::FullScreenVisual, 0); });
    on(u"acVisualFullScreen", [](TCustomAction*) {
        SetCoreProperty(prop::FullScreenVisual, CoreProperty(prop::FullScreenVisual, 0) != 0 ? 0 : 1);
    });
    on(u"acPlaylistPlayFocusedItem", [this](TCustomAction*) {
        TZOLVPlaylistStorage* active = ActivePlaylist();
        if (!active) return;
        TZOLVPlaylistStorageFocusedObjectInfo info;
        active->GetFocusedObjectInfo(info);
        if (info.FocusedItem) PlaybackController()->PlayItem(info.FocusedItem, opsPlay, false, 0, true);
    });
    on(u"acPlaylistOpenFolderWithSelectedFile", [this, &hooks](TCustomAction*) {
        TZOLVPlaylistStorage* active = ActivePlaylist();
        if (!active) return;
        TZOLVPlaylistItem* entry = nullptr;
        if (GlobalHotkeyAction())
            entry = active->GetPlayingItem();
        else {
            TZOLVPlaylistStorageFocusedObjectInfo info;
            active->GetFocusedObjectInfo(info);
            entry = info.FocusedItem;
        }
        if (!entry) return;
        if (ShellJumpToFile(GetAudioSource(entry->GetFileName()))) return;
        const UnicodeString text = Msg(6, u"The file's folder could not be opened.");
        if (hooks.ShowWarning)
            hooks.ShowWarning(text);
        else
            Application->MessageBox(text, kActionsTitle, MB_OK | MB_ICONWARNING);
    });
    on(u"acPlaylistFocusedItemShowQTE", [this, &hooks](TCustomAction*) {
        TZOLVPlaylistStorage* active = ActivePlaylist();
        if (!active || !hooks.ShowQuickTagEditor) return;
        std::vector<TZOLVPlaylistItem*> entries = SelectedEntries(false);
        if (GlobalHotkeyAction()) entries.clear();
        if (entries.empty())
            if (TZOLVPlaylistItem* playing = active->GetPlayingItem()) entries.push_back(playing);
        if (!entries.empty()) hooks.ShowQuickTagEditor(entries);
    });
    on(u"acPlaylistCopySelectedToClipboard", [this](TCustomAction*) {
        if (TZOLVPlaylistStorage* active = ActivePlaylist()) active->CopySelectedToClipBoard();
    });
    on(u"acPlayableFileCopyFileToClipboard", [this](TCustomAction*) {
        if (!HasAudioStream()) return;
        const UnicodeString file = PlaybackController()->CurrentTrackInfo().GetFileName();
        if (!file.empty() && !IsUrlFileName(file))
            Clipboard()->SetFiles(std::vector<UnicodeString>{GetAudioSource(file)});
    });
    on(u"acPlayableFileCopyInfoToClipboard", [this](TCustomAction*) {
        if (!HasAudioStream()) return;
        Clipboard()->SetAsText(PlayingFileInfoProvider()->DataGetAsTextEx(fmtCopyInfoStr_));
    });
    on(u"acPlayableFileToggleSwitchInPlaylist", [this](TCustomAction*) {
        if (TZOLVPlaylistStorage* active = ActivePlaylist())
            if (TZOLVPlaylistItem* playing = active->GetPlayingItem())
                playing->SetFlag(pifSwitchedOn, !playing->GetFlag(pifSwitchedOn));
    });
    on(u"acPlayableFileSendToLastPath", [this, &hooks](TCustomAction*) {
        if (!HasAudioStream() || !hooks.SendToLastPath) return;
        const UnicodeString file = PlaybackController()->CurrentTrackInfo().GetFileName();
        if (!file.empty() && WideFileExists(GetAudioSource(file))) hooks.SendToLastPath(file);
    });
    for (Integer i = 0; i <= 5; ++i) {
        on((u"acPlayableFileSetMark" + IntToStr(i)).c_str(), [this](TCustomAction* a) {
            if (!HasAudioStream()) return;
            const UnicodeString file = PlaybackController()->CurrentTrackInfo().GetFileName();
            if (!file.empty()) FileSetMark(file, float(a->Tag()));
        });
        on((u"acPlaylistFileSetMark" + IntToStr(i)).c_str(), [this](TCustomAction* a) {
            if (TZOLVPlaylistStorage* active = ActivePlaylist()) active->MarkSetToSelected(float(a->Tag()));
        });
    }
    on(u"acPlaylistSaveAsTrackList", dialog(TZOLVMainFormDialog::TrackListExport, 0));
    on(u"acPlaylistSelectAll", [this](TCustomAction*) {
        if (TZOLVPlaylistStorage* active = ActivePlaylist()) active->Select(mpsmSelect);
    });
    on(u"acPlaylistSelectNone", [this](TCustomAction*) {
        if (TZOLVPlaylistStorage* active = ActivePlaylist()) active->Select(mpsmUnselect);
    });
    on(u"acPlaylistNew", [](TCustomAction*) {
        UnicodeString name;
        if (GetNewPlaylistName(name, PlaylistTools().PromptForNewPlaylistName))
            PlaylistController()->AddStorage(name, true);
    });
    on(u"acPlaylistClose", [](TCustomAction*) { PlaylistController()->CloseActiveStorage(); });
    on(u"acPlaylistRename", [this, &hooks](TCustomAction* a) {
        TZOLVPlaylistStorage* active = ActivePlaylist();
        if (!active || !hooks.InputText) return;
        UnicodeString name = active->GetName();
        if (hooks.InputText(a->Caption(), Msg(50, u"Playlist name:"), name) && !WideTrim(name).empty())
            active->SetName(WideTrim(name));
    });
    on(u"acPlaylistCloseOthers", [this, &hooks](TCustomAction*) {
        const UnicodeString text = Msg(21, u"Close all other playlists?");
        const bool yes = hooks.AskYesNo
                             ? hooks.AskYesNo(text, Caption())
                             : Application->MessageBox(text, Caption(),
                                                       MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) == IDYES;
        if (yes) PlaylistController()->CloseAnotherStorages();
    });
    for (const char16_t* name : {u"acPlaylistNext", u"acPlaylistPrev"})
        on(name, [this](TCustomAction* a) {
            TZOLVPlaylistController* c = PlaylistController();
            const Integer count = c->GetStorageCount();
            if (count == 0) return;
            const Integer index = ActivePlaylist() ? c->GetIndex(ActivePlaylist()) : -1;
            const Integer next = ((index < 0 ? 0 : index + a->Tag()) % count + count) % count;
            TZOLVPlaylistStorage* playlist = c->GetStorageItem(next);
            c->SetActiveStorage(playlist);
            if (GlobalHotkeyAction()) PlaybackController()->PlayStorage(playlist, -1, 0);
        });
    on(u"acPlaylistManager", dialog(TZOLVMainFormDialog::PlaylistsManager, 0));
    on(u"acPlaylistFindNewFiles", dialog(TZOLVMainFormDialog::FindNewFiles, 0));
    on(u"acPlaylistAddSelectedToBookmarks", [this, &hooks](TCustomAction*) {
        if (!hooks.AddToBookmarks) return;
        std::vector<TZOLVPlaylistItem*> entries = SelectedEntries(true);
        if (!entries.empty()) hooks.AddToBookmarks(entries);
    });
    auto withSelection = [this](const std::function<void(TZOLVPlaylistItems*)>& f) {
        return [this, f](TCustomAction*) {
            TZOLVPlaylistStorage* active = ActivePlaylist();
            if (!active) return;
            TZOLVPlaylistItems list(nullptr, false);
            active->GetSelection(&list);
            if (list.Count() > 0) f(&list);
        };
    };
    on(u"acPlaylistAddSelectedToQueue",
       withSelection([](TZOLVPlaylistItems* list) { PlaylistController()->Queue()->Add(list); }));
    on(u"acPlaylistRemoveSelectedFromQueue",
       withSelection([](TZOLVPlaylistItems* list) { PlaylistController()->Queue()->Delete(list, false); }));
    on(u"acPlaylistInsertToQueueBeginning",
       [](TCustomAction*) { PlaylistController()->InsertSelectedToQueueBeginning(); });
    on(u"acPlaylistInsertAfterPlayingItem", [this](TCustomAction*) {
        TZOLVPlaylistStorage* active = ActivePlaylist();
        if (!active) return;
        TZOLVPlaylistStorageFocusedObjectInfo info;
        active->GetFocusedObjectInfo(info);
        if (info.FocusedItem && PlaylistController()->CanInsertAfterCurrentItem(info.FocusedItem))
            PlaylistController()->InsertAfterCurrentItem(info.FocusedItem);
    });
    on(u"acQueueClear", [](TCustomAction*) { PlaylistController()->Queue()->Clear(); });
    on(u"acQueueManager", dialog(TZOLVMainFormDialog::QueueManager, 0));
    on(u"acSearchQuick", [&hooks](TCustomAction*) {
        if (hooks.QuickSearch) hooks.QuickSearch();
    });
    on(u"acSendTo", dialog(TZOLVMainFormDialog::SendTo, 0));
    auto sendTo = [this](TZOLVToolKind kind, TZOLVPlaylistGetFilesOptions options) {
        return [this, kind, options](TCustomAction*) {
            TZOLVPlaylistStorage* active = ActivePlaylist();
            if (!active) return;
            TVUXStringList files;
            active->GetFiles(&files, options);
            auto* list = new TStringList();
            for (Integer i = 0; i < files.Count(); ++i)
                list->Add(files.GetString(i));
            TZOLVTools::SendFilesTo(kind, list, true);
        };
    };
    on(u"acSendToTagEditor",
       sendTo(atkTagEditor, TZOLVPlaylistGetFilesOptions(gfoCheckExists | gfoCollapseVirtualFiles |
                                                         gfoExcludeURL | gfoSelected)));
    on(u"acSendToAudioConverter",
       sendTo(atkAudioConverter, TZOLVPlaylistGetFilesOptions(gfoCheckExists | gfoExcludeURL | gfoSelected)));
    for (const char16_t* name : {u"acUtilsTagEditor", u"acUtilsAudioLibrary", u"acUtilsAudioConverter"})
        on(name, [](TCustomAction* a) { TZOLVTools::Execute(TZOLVToolKind(a->Tag())); });
    on(u"acOptionHotkeys", dialog(TZOLVMainFormDialog::HotkeysPage, 0));
    on(u"acOptionSkins", dialog(TZOLVMainFormDialog::SkinsPage, 0));
    on(u"acOptionLangs", dialog(TZOLVMainFormDialog::LanguagesPage, 0));
}

void TZOLVMainForm::BindActionsToCoreMessages() {
    for (const ActionDef& def : kActions)
        if (def.message != 0)
            if (auto* action = rtl::As<TRUKCustomAction>(FindAction(def.name)))
                action->SetCoreMsgID(def.message);
    for (const SliderDef& def : kSliders) {
        auto* slider = rtl::As<TRUKProviderSlider>(FindComponent(def.name));
        if (!slider) continue;
        // The range first: the core's value is taken at once when the identifier is set.
        slider->SetPositionMin(-1000);
        slider->SetPositionMax(def.max);
        slider->SetPositionMin(def.min);
        slider->SetPositionDefault(def.def);
        slider->SetPositionSmallChange(0.01f);
        slider->SetCoreMsgID(def.property);
    }
}

void TZOLVMainForm::ActionExecute(TObject* sender) {
    auto it = handlers_.find(static_cast<TBasicAction*>(static_cast<TComponent*>(sender)));
    if (it != handlers_.end()) it->second(static_cast<TCustomAction*>(it->first));
}

bool TZOLVMainForm::GlobalHotkeyAction() {
    const auto& hook = ZOLVMainFormHooks().IsGlobalHotkeyAction;
    return hook && hook();
}

TZOLVPlaylistStorage* TZOLVMainForm::ActivePlaylist() {
    TZOLVPlaylistStorage* active = PlaylistController()->GetActiveStorage();
    return PlaylistController()->IsValid(active) ? active : nullptr;
}

std::vector<TZOLVPlaylistItem*> TZOLVMainForm::SelectedEntries(bool ofGlobalHotkey) {
    std::vector<TZOLVPlaylistItem*> entries;
    TZOLVPlaylistStorage* active = ActivePlaylist();
    if (!active) return entries;
    if (ofGlobalHotkey && GlobalHotkeyAction()) {
        if (TZOLVPlaylistItem* playing = active->GetPlayingItem()) entries.push_back(playing);
        return entries;
    }
    TZOLVPlaylistItems list(nullptr, false);
    active->GetSelection(&list);
    for (Integer i = 0; i < list.Count(); ++i)
        entries.push_back(list.GetItem(i));
    return entries;
}

void TZOLVMainForm::JumpToTime() {
    TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
    if (!HasAudioStream() || !hooks.InputText) return;
    TJEBPlayer& player = Player();
    const double duration = player.GetDuration();
    const double position = player.GetPosition();
    const TVUXFormatTimeParts parts{ftpMinutes, ftpSeconds};
    auto fmt = [&](double seconds) {
        return TVUXTimeFormat::Format(Int64(std::isfinite(seconds) && seconds > 0 ? seconds * 1000 : 0),
                                      parts);
    };
    TCustomAction* action = FindAction(u"acPlayerJumpToTime");
    UnicodeString caption = LangGet(u"ZOLV", action->Name(), UnicodeString());
    if (caption.empty()) caption = action->Caption();
    const UnicodeString prompt =
        Msg(51, u"Jump to time") + u" (" + fmt(position) + u" / " + fmt(duration) + u")";
    UnicodeString value = fmt(position);
    if (!hooks.InputText(caption, prompt, value)) return;
    const Integer seconds = ZOLVParseJumpToTime(value);
    if (seconds >= 0 && std::isfinite(duration) && seconds < duration) player.SetPosition(seconds);
}

// ---- Hints ----

void TZOLVMainForm::ActionGetHint(TObject* sender, UnicodeString& hint) {
    auto* action = rtl::As<TRUKAction>(static_cast<TComponent*>(sender));
    if (!action) return;
    const UnicodeString name = action->Name();
    auto is = [&](const char16_t* n) { return WideSameText(name, n); };
    if (is(u"acMainStayOnTop") || is(u"acPlayerVolumeMute") || is(u"acPlayerShuffle") ||
        is(u"acPlayerRepeat")) {
        hint = hint + u" [" + OnOff(action->Checked()) + u"]";
    } else if (is(u"acPlayerRadioCapture")) {
        hint = hint + u" [" + OnOff(action->Checked()) + u"]";
        if (action->Checked()) {
            const auto& describe = ZOLVMainFormHooks().RadioCaptureDescription;
            const UnicodeString about = describe ? describe() : UnicodeString();
            if (!about.empty()) hint += u"\r\n-----\r\n" + about;
        }
    } else if (is(u"acPlayerRepeatPartAB")) {
        const Integer state = action->StateIndex();
        hint = MsgPart(94, state, u"Repeat part: set point A|Repeat part: set point B|Repeat part: off");
        if (state == 2 && HasAudioStream()) {
            const TVUXFormatTimeParts parts{ftpHours, ftpMinutes, ftpSeconds, ftpMilliSeconds};
            const TJEBPartRepeatInfo& part = Player().PartRepeat();
            hint += u"\r\n" + TVUXTimeFormat::FormatEx(float(part.StartPosition), parts, u":", false) +
                    u" - " + TVUXTimeFormat::FormatEx(float(part.EndPosition), parts, u":", false);
        }
    } else if (is(u"acPlayerNextTrack") || is(u"acPlayerPrevTrack")) {
        TZOLVPlaybackController* controller = PlaybackControllerIfExists();
        if (!controller) return;
        ComPtr<TZOLVPlaybackQueueItem> item;
        const bool found = is(u"acPlayerNextTrack") ? controller->Queue().GetNext(item, true)
                                                    : controller->Queue().GetPrev(item, true);
        if (found && item)
            if (TZOLVPlaylistItem* entry = item->GetItem())
                hint += u"\r\n\"" + entry->GetMainLineText() + u"\"";
    } else if (is(u"acPlayerPlay")) {
        hint = Player().GetState() == opsPlay ? Msg(13, u"Restart") : Msg(12, u"Play");
    } else if (is(u"acPlayerPause")) {
        hint = Player().GetState() == opsPause ? Msg(12, u"Play") : Msg(14, u"Pause");
    } else if (is(u"acEqualizerSwitch")) {
        UnicodeString text = LangGet(u"ZOLV", u"N36", UnicodeString());
        if (text.empty()) text = u"Equalizer";
        hint = text + u" [" + OnOff(action->Checked()) + u"]";
    }
}

void TZOLVMainForm::ProviderGetFormattedValue(TObject* sender, UnicodeString& text, float position) {
    if (auto* slider = rtl::As<TRUKProviderSlider>(static_cast<TComponent*>(sender)))
        text = EffectValueText(slider->CoreMsgID(), position);
}

void TZOLVMainForm::ProviderGetHint(TObject* sender, UnicodeString& text, float position) {
    if (auto* slider = rtl::As<TRUKProviderSlider>(static_cast<TComponent*>(sender)))
        text = EffectHintText(slider->CoreMsgID(), position);
}

// ---- State updates ----

void TZOLVMainForm::PlayerDependentActionsChanged() {
    UpdatePlayerActions();
}

void TZOLVMainForm::UpdatePlayerActions() {
    const bool stream = HasAudioStream();
    UnicodeString file;
    if (stream) file = PlaybackController()->CurrentTrackInfo().GetFileName();
    const bool remote = stream && IsUrlFileName(file);
    if (TCustomAction* a = FindAction(u"acPlayerRadioCapture")) {
        a->SetEnabled(remote);
        if (auto* flashing = rtl::As<TRUKFlashingAction>(a))
            flashing->SetFlashing(remote && CoreProperty(prop::RadioCapture, 0) != 0);
    }
    if (TCustomAction* a = FindAction(u"acPlayableFileCopyFileToClipboard")) a->SetEnabled(stream && !remote);
    const bool playing = PlaybackControllerIfExists() && Player().GetState() == opsPlay;
    if (auto* a = rtl::As<TRUKAction>(FindAction(u"acPlayerPlayPause"))) a->SetStateIndex(playing ? 1 : 0);
    if (auto* a = rtl::As<TRUKAction>(FindAction(u"acPlayerRepeatPartAB")))
        a->SetStateIndex(stream ? std::clamp(CoreProperty(prop::PartRepeat, 0), 0, 2) : 0);
}

void TZOLVMainForm::UpdateToolActions() {
    struct Tool {
        const char16_t* action;
        TZOLVToolKind kind;
        const char16_t* sendTo;
    };
    for (const Tool& t : {Tool{u"acUtilsTagEditor", atkTagEditor, u"acSendToTagEditor"},
                          Tool{u"acUtilsAudioLibrary", atkAudioLibrary, nullptr},
                          Tool{u"acUtilsAudioConverter", atkAudioConverter, u"acSendToAudioConverter"}}) {
        const bool installed = TZOLVTools::IsInstalled(t.kind);
        FindAction(t.action)->SetVisible(installed);
        if (t.sendTo) FindAction(t.sendTo)->SetVisible(installed);
    }
}

void TZOLVMainForm::UpdatePlaylistActions() {
    TZOLVPlaylistController* c = PlaylistController();
    TZOLVPlaylistStorage* active = ActivePlaylist();
    const bool editable = active && !active->GetReadOnly();
    FindAction(u"acPlaylistCloseOthers")->SetEnabled(c->CanCloseAnotherStorages());
    FindAction(u"acPlaylistFindNewFiles")->SetEnabled(editable);
    TCustomAction* reload = FindAction(u"acPlaylistReloadFromPreimage");
    reload->SetEnabled(editable && CoreCommandGetState(cmd::PlaylistReload));
    reload->SetVisible(active && !active->GetFilePreimage().empty());
    FindAction(u"acPlaylistClose")->SetEnabled(active && active->CanClose());
    if (TPopupMenu* sorting = FindPopup(u"pmSorting"))
        for (Integer i = 0; i < sorting->Items()->Count(); ++i)
            if (sorting->Items()->Items(i)->Tag() == kSortPatternTag)
                sorting->Items()->Items(i)->SetEnabled(editable);
    UpdatePlaylistStatistics();
}

void TZOLVMainForm::UpdatePlaylistStatistics() {
    TZOLVPlaylistStorage* active = ActivePlaylist();
    TZOLVPlaylistStorageContentInfoEx content;
    TZOLVPlaylistStorageFocusedObjectInfo focus;
    if (active) {
        active->GetContentInfo(content);
        active->GetFocusedObjectInfo(focus);
    }
    const bool selected = content.Selected.Count > 0;
    for (const char16_t* name :
         {u"acPlaylistCopySelectedToClipboard", u"acPlaylistAddSelectedToQueue",
          u"acPlaylistRemoveSelectedFromQueue", u"acPlaylistSelectNone", u"acPlaylistInsertToQueueBeginning",
          u"acSendTo", u"acSendToTagEditor", u"acSendToAudioConverter"})
        FindAction(name)->SetEnabled(selected);
    for (Integer i = 0; i <= 5; ++i)
        FindAction(u"acPlaylistFileSetMark" + IntToStr(i))->SetEnabled(selected);
    for (const char16_t* submenu : {u"miSendTo", u"miPlaylistMark"})
        if (auto* item = rtl::As<TMenuItem>(FindComponent(submenu))) item->SetEnabled(selected);
    FindAction(u"acPlaylistSelectAll")->SetEnabled(active && content.Selected.Count < content.All.Count);
    FindAction(u"acPlaylistReloadTags")
        ->SetEnabled(content.All.Count > 0 && CoreCommandGetState(cmd::PlaylistRescan));
    TZOLVPlaylistItem* focused = focus.FocusedItem;
    FindAction(u"acPlaylistPlayFocusedItem")->SetEnabled(focused != nullptr);
    FindAction(u"acPlaylistFocusedItemShowQTE")->SetEnabled(focused != nullptr);
    FindAction(u"acPlaylistOpenFolderWithSelectedFile")
        ->SetEnabled(focused != nullptr && !IsUrlFileName(focused->GetFileName()));
    FindAction(u"acPlaylistInsertAfterPlayingItem")
        ->SetEnabled(focused != nullptr && PlaylistController()->CanInsertAfterCurrentItem(focused));
    FindAction(u"acQueueClear")->SetEnabled(PlaylistController()->Queue()->GetItemCount() > 0);
}

// ---- Mouse ----

void TZOLVMainForm::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TZOLVCustomMainForm::MouseDown(button, shift, x, y);
    if (button != mbMiddle || shift.Contains(ssDouble)) return;
    const char16_t* name = MiddleClickCommand == 1   ? u"acPlayerPause"
                           : MiddleClickCommand == 2 ? u"acMainAddFiles"
                                                     : nullptr;
    if (name)
        if (TCustomAction* a = FindAction(name)) a->Execute();
}

void TZOLVMainForm::DblClick() {
    TZOLVCustomMainForm::DblClick();
    if (TCustomAction* a = FindAction(u"acMainMinimize")) a->Execute();
}

// ---- Popup menus ----

namespace {

TMenuItem* AddActionItem(TMenuItem* parent, TCustomAction* action) {
    auto* item = new TMenuItem(parent);
    item->SetAction(action);
    parent->Add(item);
    return item;
}

TMenuItem* AddNamedItem(TComponent* owner, TMenuItem* parent, const UnicodeString& name,
                        const UnicodeString& caption) {
    auto* item = new TMenuItem(owner);
    item->SetName(name);
    item->SetCaption(caption);
    parent->Add(item);
    return item;
}

} // namespace

void TZOLVMainForm::CreateMenus() {
    auto items = [this](const char16_t* menu, std::initializer_list<const char16_t*> names) {
        TMenuItem* root = FindPopup(menu)->Items();
        for (const char16_t* name : names) {
            if (name[0] == u'-')
                TMenuItemHelper::AddSeparator(root);
            else
                AddActionItem(root, FindAction(name));
        }
        FindPopup(menu)->OnPopup = TNotifyEvent(this, &TZOLVMainForm::MenuPopup);
    };
    items(u"pmUtilities", {u"acUtilsTagEditor", u"acUtilsAudioLibrary", u"acUtilsAudioConverter"});
    items(u"pmAdd", {u"acMainAddFiles", u"acMainAddFolder", u"acMainAddPlaylist", u"acMainAddURL"});
    items(u"pmDelete",
          {u"acPlaylistDeleteSelected", u"acPlaylistDeleteNonSelected", u"acPlaylistDeleteAll", u"-",
           u"acPlaylistDeleteNonExists", u"acPlaylistDeleteDuplicates", u"acPlaylistDeleteSwitchedOff", u"-",
           u"acPlaylistDeleteSelectedPhysically", u"acPlaylistDeleteSwitchedOffPhysically"});
    items(u"pmSorting",
          {u"-", u"acPlaylistSortByArtist", u"acPlaylistSortByTitle", u"acPlaylistSortByFileName",
           u"acPlaylistSortByDuration", u"-", u"acPlaylistSortRandomize", u"acPlaylistReverse"});
    {
        TMenuItem* options =
            AddNamedItem(this, FindPopup(u"pmSorting")->Items(), u"miSortingOptions", u"Pattern Options...");
        menuClicks_[options] = [] {
            if (ZOLVMainFormHooks().ShowDialog)
                ZOLVMainFormHooks().ShowDialog(TZOLVMainFormDialog::SortingPage, 0);
        };
        options->OnClick = TNotifyEvent(this, &TZOLVMainForm::MenuItemClick);
    }
    items(u"pmMisc",
          {u"acPlaylistSelectAll", u"acPlaylistSelectNone", u"-", u"acPlaylistCopySelectedToClipboard",
           u"acSearchQuick", u"acSearchAdvanced", u"-", u"acPlaylistSaveAsTrackList"});
    items(u"pmManagePlaylist",
          {u"acPlaylistNew", u"acPlaylistRename", u"acPlaylistClose", u"acPlaylistCloseOthers", u"-",
           u"acPlaylistSave", u"acMainOpenPlaylist", u"-", u"acPlaylistManager"});
    items(u"pmMainMenu",
          {u"acMainOpenFiles", u"acMainOpenFolder", u"acMainOpenFolderInNewPlaylist", u"acMainAddURL", u"-",
           u"acOptions", u"acOptionSkins", u"acOptionLangs", u"acOptionHotkeys", u"acOptionPlugins", u"-",
           u"acMainBookmarksManager", u"acQueueManager", u"acMainStayOnTop", u"-", u"acHelp", u"acMainAbout",
           u"-", u"acMainExit"});
    AddNamedItem(this, FindPopup(u"pmMainMenu")->Items(), u"miMainUtilities", u"Utilities")->SetMenuIndex(5);
    items(u"pmTray",
          {u"acPlayerPlay", u"acPlayerPause", u"acPlayerStop", u"acPlayerPrevTrack", u"acPlayerNextTrack",
           u"-", u"acPlayerRepeat", u"acPlayerShuffle", u"acPlayerVolumeMute", u"-"});
    {
        TMenuItem* root = FindPopup(u"pmTray")->Items();
        auto click = [this](TMenuItem* item, std::function<void()> f) {
            menuClicks_[item] = std::move(f);
            item->OnClick = TNotifyEvent(this, &TZOLVMainForm::MenuItemClick);
        };
        click(AddNamedItem(this, root, u"miTrayShowHide", u"Hide"),
              [] { SetCoreProperty(prop::HiddenToTray, CoreProperty(prop::HiddenToTray, 0) != 0 ? 0 : -1); });
        click(AddNamedItem(this, root, u"miTrayControl", u"Tray Control"), [] {
            TZOLVMainFormHooks& h = ZOLVMainFormHooks();
            if (h.SetTrayControlVisible)
                h.SetTrayControlVisible(!(h.TrayControlVisible && h.TrayControlVisible()));
        });
        click(AddNamedItem(this, root, u"miTraySuspendHotkeys", u"Suspend Global Hotkeys"), [] {
            TZOLVMainFormHooks& h = ZOLVMainFormHooks();
            if (h.SetGlobalHotkeysSuspended)
                h.SetGlobalHotkeysSuspended(!(h.GlobalHotkeysSuspended && h.GlobalHotkeysSuspended()));
        });
        click(AddNamedItem(this, root, u"N98", u"Volume..."), [] {
            if (ZOLVMainFormHooks().ShowVolumePopup) ZOLVMainFormHooks().ShowVolumePopup();
        });
        AddNamedItem(this, root, u"miTrayUtilities", u"Utilities");
        TMenuItemHelper::AddSeparator(root);
        AddActionItem(root, FindAction(u"acOptions"));
        AddActionItem(root, FindAction(u"acMainExit"));
    }
    items(u"pmDisplay", {});
    {
        // Over a visual display: the embedded visualizations and how they show.
        TMenuItem* root = FindPopup(u"pmDisplay")->Items();
        AddNamedItem(this, root, u"miDisplayVisualization", u"Visualization");
        TMenuItem* mode = AddNamedItem(this, root, u"miDisplayVisualMode", u"Visualization Mode");
        for (const char16_t* name :
             {u"acVisualNormal", u"acVisualFullScreen", u"acVisualNext", u"acVisualPrev"})
            AddActionItem(mode, FindAction(name));
        AddNamedItem(this, root, u"miDisplaySkins", u"Skins");
    }
    items(u"pmEqualizer", {u"acEqualizerSwitch", u"acMainDSPManagerEQ"});
    {
        TMenuItem* root = FindPopup(u"pmEqualizer")->Items();
        auto click = [this](TMenuItem* item, std::function<void()> f) {
            menuClicks_[item] = std::move(f);
            item->OnClick = TNotifyEvent(this, &TZOLVMainForm::MenuItemClick);
        };
        click(AddNamedItem(this, root, u"miEqualizerAutoPresets", u"Automatic Presets"), [] {
            TZOLVPlaybackControllerEqualizerInfo& eq = PlaybackController()->EqualizerInfo();
            eq.AutoLoad = !eq.AutoLoad;
        });
        click(AddNamedItem(this, root, u"miEqualizerLoad", u"Load Preset..."), [] {
            if (ZOLVMainFormHooks().ShowDialog)
                ZOLVMainFormHooks().ShowDialog(TZOLVMainFormDialog::EqualizerPresetsLoad, 0);
        });
        click(AddNamedItem(this, root, u"miEqualizerSave", u"Save Preset..."), [] {
            if (ZOLVMainFormHooks().ShowDialog)
                ZOLVMainFormHooks().ShowDialog(TZOLVMainFormDialog::EqualizerPresetsSave, 0);
        });
        click(AddNamedItem(this, root, u"miEqualizerPosition", u"Equalizer on the Left"), [] {
            TRUKForm* eq = rukForms().Find(u"EqualizerFrame");
            if (!eq || !eq->Placement()) return;
            TRUKFormPlacementPinnedToMaster* pinned = eq->Placement()->PinnedToMaster();
            pinned->SetPortDefaultHorz(pinned->PortDefaultHorz() == dhpLeft ? dhpRight : dhpLeft);
        });
        click(AddNamedItem(this, root, u"N83", u"Reset All Effects"),
              [] { PlaybackController()->Player().ResetEffects(); });
        click(AddNamedItem(this, root, u"N84", u"Reset Equalizer"), [] {
            PlaybackController()->Player().DSPManager().Equalizer()->ResetBands();
            PlaybackController()->EqualizerInfo().BandsChanged();
        });
    }
    items(u"pmQuickOptions", {});
    {
        TMenuItem* root = FindPopup(u"pmQuickOptions")->Items();
        auto radio = [this, root](const UnicodeString& name, const UnicodeString& caption,
                                  TZOLVPlaylistPlaybackMode mode) {
            TMenuItem* item = AddNamedItem(this, root, name, caption);
            item->SetRadioItem(true);
            item->SetGroupIndex(1);
            item->SetTag(Integer(mode));
            menuClicks_[item] = [mode] { PlaylistController()->PlaybackMode = mode; };
            item->OnClick = TNotifyEvent(this, &TZOLVMainForm::MenuItemClick);
        };
        radio(u"miModeNextPlaylist", u"Go to the Next Playlist", ppmJumpToNext);
        radio(u"miModeRepeatPlaylist", u"Repeat the Playlist", ppmRepeat);
        radio(u"miModeStopAtEnd", u"Stop at the End", ppmStopOnEnd);
        TMenuItem* single = AddNamedItem(this, root, u"miRepeatSingleFile", u"Repeat a Playlist of One File");
        menuClicks_[single] = [] {
            SetCoreProperty(prop::RepeatSingleFilePlaylists,
                            CoreProperty(prop::RepeatSingleFilePlaylists, 0) != 0 ? 0 : 1);
        };
        single->OnClick = TNotifyEvent(this, &TZOLVMainForm::MenuItemClick);
        TMenuItem* jump = AddNamedItem(this, root, u"miAutoJumpToNextTrack", u"Jump to the Next Track");
        menuClicks_[jump] = [] {
            TJEBPlayerSettings& s = PlaybackController()->Player().Settings();
            s.SetAutoJumpToNextTrack(!s.AutoJumpToNextTrack());
        };
        jump->OnClick = TNotifyEvent(this, &TZOLVMainForm::MenuItemClick);
        TMenuItemHelper::AddSeparator(root);
        AddNamedItem(this, root, u"miTrackRepeat", UnicodeString())->SetAction(FindAction(u"acPlayerRepeat"));
    }
    items(u"pmPlaylistTabs", {u"acPlaylistNew", u"acPlaylistRename", u"acPlaylistCloseOthers",
                              u"acPlaylistSave", u"acPlaylistClose"});
    {
        TMenuItem* root = FindPopup(u"pmPlaylistTabs")->Items();
        TMenuItem* personal =
            AddNamedItem(this, root, u"miPlaylistPersonalSettings", u"Personal Settings...");
        menuClicks_[personal] = [] {
            if (ZOLVMainFormHooks().ShowDialog)
                ZOLVMainFormHooks().ShowDialog(TZOLVMainFormDialog::PlaylistsManager, 1);
        };
        personal->OnClick = TNotifyEvent(this, &TZOLVMainForm::MenuItemClick);
        TMenuItem* readOnly = AddNamedItem(this, root, u"miPlaylistReadOnly", u"Read Only");
        menuClicks_[readOnly] = [this] {
            if (TZOLVPlaylistStorage* active = ActivePlaylist()) active->SetReadOnly(!active->GetReadOnly());
        };
        readOnly->OnClick = TNotifyEvent(this, &TZOLVMainForm::MenuItemClick);
        AddNamedItem(this, root, u"miPlaylistList", u"Playlists");
    }
    items(u"pmPlaylistMain",
          {u"acPlaylistPlayFocusedItem", u"acPlaylistFocusedItemShowQTE",
           u"acPlaylistOpenFolderWithSelectedFile", u"acPlaylistInsertAfterPlayingItem", u"-",
           u"acPlaylistAddSelectedToQueue", u"acPlaylistRemoveSelectedFromQueue",
           u"acPlaylistInsertToQueueBeginning", u"-", u"acPlaylistCopySelectedToClipboard", u"-",
           u"acPlaylistAddSelectedToBookmarks", u"acPlaylistReloadTags", u"-", u"acPlaylistDeleteSelected"});
    {
        TMenuItem* root = FindPopup(u"pmPlaylistMain")->Items();
        // Send to: the dialog, then the removable drives and the recent folders (rebuilt on every
        // opening), then the companion programs.
        TMenuItem* sendTo = AddNamedItem(this, root, u"miSendTo", u"Send To");
        Integer copy = 0;
        for (Integer i = 0; i < root->Count(); ++i)
            if (root->Items(i)->Action() == FindAction(u"acPlaylistCopySelectedToClipboard")) copy = i;
        sendTo->SetMenuIndex(copy + 1);
        AddActionItem(sendTo, FindAction(u"acSendTo"));
        AddNamedItem(this, sendTo, u"miSendToFolders", u"-");
        AddActionItem(sendTo, FindAction(u"acSendToTagEditor"));
        AddActionItem(sendTo, FindAction(u"acSendToAudioConverter"));
        // The switches of the selected entries.
        auto command = [this, root](const char16_t* name, const char16_t* caption, Cardinal id) {
            TMenuItem* item = AddNamedItem(this, root, name, caption);
            item->SetTag(Integer(id));
            item->SetMenuIndex(root->Count() - 2);
            menuClicks_[item] = [id] { CoreSend(id, 0, nullptr); };
            item->OnClick = TNotifyEvent(this, &TZOLVMainForm::MenuItemClick);
        };
        command(u"miSwitchOnSelected", u"Switch On", cmd::PlaylistSwitchOn);
        command(u"miSwitchOffSelected", u"Switch Off", cmd::PlaylistSwitchOff);
    }
    AddNamedItem(this, FindPopup(u"pmPlaylistMain")->Items(), u"miSendToPlaylist", u"Send to Playlist");
    {
        // Shown over a group instead of the entry items.
        TMenuItem* group = AddNamedItem(this, FindPopup(u"pmPlaylistMain")->Items(), u"miGroup", u"Group");
        group->SetMenuIndex(0);
        auto groupItem = [this, group](const UnicodeString& name, const UnicodeString& caption,
                                       std::function<void(TZOLVPlaylistStorage*, TZOLVPlaylistGroup*)> f) {
            TMenuItem* item = AddNamedItem(this, group, name, caption);
            menuClicks_[item] = [this, f] {
                TZOLVPlaylistStorage* active = ActivePlaylist();
                if (!active) return;
                auto* g = rtl::As<TZOLVPlaylistGroup>(active->GetFocusedObject());
                f(active, g && active->IsValid(g) ? g : nullptr);
            };
            item->OnClick = TNotifyEvent(this, &TZOLVMainForm::MenuItemClick);
        };
        groupItem(u"miGroupDelete", u"Delete Group", [](TZOLVPlaylistStorage* p, TZOLVPlaylistGroup* g) {
            if (g && !p->GetReadOnly()) g->Delete();
        });
        groupItem(u"miGroupFindNewFiles", u"Find New Files in Group",
                  [](TZOLVPlaylistStorage*, TZOLVPlaylistGroup*) {
                      if (ZOLVMainFormHooks().ShowDialog)
                          ZOLVMainFormHooks().ShowDialog(TZOLVMainFormDialog::FindNewFiles, 1);
                  });
        groupItem(u"miGroupMerge", u"Merge Group", [](TZOLVPlaylistStorage* p, TZOLVPlaylistGroup* g) {
            if (g && !p->GetReadOnly()) p->MergeGroup(g);
        });
        groupItem(u"miGroupMergeAll", u"Merge All Groups", [](TZOLVPlaylistStorage* p, TZOLVPlaylistGroup*) {
            if (!p->GetReadOnly()) p->MergeGroup(nullptr);
        });
        groupItem(u"miGroupExpandAll", u"Expand All",
                  [](TZOLVPlaylistStorage* p, TZOLVPlaylistGroup*) { p->ExpandCollapseAll(true); });
        groupItem(u"miGroupCollapseAll", u"Collapse All",
                  [](TZOLVPlaylistStorage* p, TZOLVPlaylistGroup*) { p->ExpandCollapseAll(false); });
        groupItem(u"miGroupSwitchOn", u"Switch On", [](TZOLVPlaylistStorage*, TZOLVPlaylistGroup* g) {
            if (g) g->SetSwitchState(true);
        });
        groupItem(u"miGroupSwitchOff", u"Switch Off", [](TZOLVPlaylistStorage*, TZOLVPlaylistGroup* g) {
            if (g) g->SetSwitchState(false);
        });
    }
    {
        TMenuItem* marks =
            AddNamedItem(this, FindPopup(u"pmPlaylistMain")->Items(), u"miPlaylistMark", u"Mark");
        for (Integer i = 0; i <= 5; ++i) {
            TMenuItem* item = AddActionItem(marks, FindAction(u"acPlaylistFileSetMark" + IntToStr(i)));
            item->SetRadioItem(true);
            item->SetGroupIndex(2);
        }
    }
    items(u"pmPlaylistList", {});
    items(u"pmStopOptions", {u"acPlayerStopAtEnd"});
    items(u"pmJump", {u"acPlayerJumpToTime", u"acPlayerSeekForward", u"acPlayerSeekBackward"});
    items(u"pmOpenVariants", {u"acMainOpenFiles", u"acMainOpenFolder", u"acMainOpenFolderInNewPlaylist"});
    static_cast<TRUKAction*>(FindAction(u"acPlayerRepeat"))->SetPopupMenu(FindPopup(u"pmQuickOptions"));
}

void TZOLVMainForm::FillSendToFolders(TMenuItem* sendTo) {
    constexpr NativeInt folderTag = 2;
    for (Integer i = sendTo->Count() - 1; i >= 0; --i)
        if (sendTo->Items(i)->Tag() == folderTag) {
            menuClicks_.erase(sendTo->Items(i));
            delete sendTo->Items(i);
        }
    TMenuItem* line = rtl::As<TMenuItem>(FindComponent(u"miSendToFolders"));
    const Integer first = line->MenuIndex();
    Integer at = first;
    auto add = [&](const UnicodeString& caption, const UnicodeString& folder) {
        auto* item = new TMenuItem(sendTo);
        item->SetCaption(caption);
        item->SetHint(folder);
        item->SetTag(folderTag);
        menuClicks_[item] = [this, folder] { SendSelectionTo(folder); };
        item->OnClick = TNotifyEvent(this, &TZOLVMainForm::MenuItemClick);
        sendTo->Insert(at++, item);
    };
    for (const shell::MountedVolume& volume : DeviceManager()->RemovableVolumes()) {
        const UnicodeString mount = rtl::Utf8ToUtf16(volume.mountPoint);
        add(WideExtractFileName(mount) + u" (" + mount + u")", mount);
    }
    SendToHistory()->BuildMenu([&](const UnicodeString& caption, const UnicodeString& folder, NativeInt,
                                   const TNotifyEvent&) { add(caption, folder); },
                               folderTag, TNotifyEvent());
    // Between the dialog and the programs only when folders stand there.
    line->SetVisible(at > first);
}

void TZOLVMainForm::MenuItemClick(TObject* sender) {
    auto it = menuClicks_.find(sender);
    if (it != menuClicks_.end()) it->second();
}

namespace {

// The playlists as radio items of the menu (tag 1000 + index), each activating its playlist.
void FillPlaylistList(TMenuItem* root, TZOLVMainForm* form, std::map<TObject*, std::function<void()>>& clicks,
                      TNotifyEvent onClick) {
    for (Integer i = root->Count() - 1; i >= 0; --i) {
        clicks.erase(root->Items(i));
        delete root->Items(i);
    }
    (void)form;
    std::vector<TZOLVPlaylistMenuItem> entries;
    TZOLVPlaylistControllerHelper::BuildPlaylistListMenu(entries);
    for (const TZOLVPlaylistMenuItem& e : entries) {
        auto* item = new TMenuItem(root);
        item->SetCaption(e.Caption);
        item->SetRadioItem(true);
        item->SetChecked(e.Checked);
        item->SetDefault(e.Default);
        item->SetTag(e.Tag);
        const Integer index = e.Tag;
        clicks[item] = [index] {
            TZOLVPlaylistController* c = PlaylistController();
            if (c->IsValid(index)) c->SetActiveStorage(c->GetStorageItem(index));
        };
        item->OnClick = onClick;
        root->Add(item);
    }
}

} // namespace

void TZOLVMainForm::MenuPopup(TObject* sender) {
    auto* menu = rtl::As<TPopupMenu>(static_cast<TComponent*>(sender));
    if (!menu) return;
    const UnicodeString name = menu->Name();
    auto is = [&](const char16_t* n) { return WideSameText(name, n); };
    auto find = [this](const char16_t* n) { return rtl::As<TMenuItem>(FindComponent(n)); };
    TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
    const TNotifyEvent click(this, &TZOLVMainForm::MenuItemClick);
    if (is(u"pmMainMenu")) {
        FindAction(u"acHelp")->SetVisible(WideFileExists(LangGetHelpFileName()));
        CopySubMenu(find(u"miMainUtilities"), FindPopup(u"pmUtilities")->Items());
    } else if (is(u"pmTray")) {
        const bool toolbar = Placement() && Placement()->GetState() == afwsToolbar;
        TMenuItem* showHide = find(u"miTrayShowHide");
        showHide->SetCaption(hiddenToTray_ ? Msg(8, u"Show") : Msg(7, u"Hide"));
        showHide->SetEnabled(!toolbar);
        find(u"miTrayControl")->SetChecked(hooks.TrayControlVisible && hooks.TrayControlVisible());
        find(u"miTraySuspendHotkeys")
            ->SetChecked(hooks.GlobalHotkeysSuspended && hooks.GlobalHotkeysSuspended());
        find(u"miTraySuspendHotkeys")->SetVisible(bool(hooks.SetGlobalHotkeysSuspended));
        CopySubMenu(find(u"miTrayUtilities"), FindPopup(u"pmUtilities")->Items());
    } else if (is(u"pmDisplay")) {
        const bool overVisual = rtl::As<TRUKVisualDisplay>(menu->PopupComponent()) != nullptr;
        find(u"miDisplayVisualization")->SetVisible(overVisual);
        find(u"miDisplayVisualMode")->SetVisible(overVisual);
        if (overVisual) prvVisual_->BuildMenu(find(u"miDisplayVisualization"));
        const bool fullScreen = CoreProperty(prop::FullScreenVisual, 0) != 0;
        FindAction(u"acVisualFullScreen")->SetChecked(fullScreen);
        FindAction(u"acVisualNormal")->SetChecked(!fullScreen);
        TMenuItem* skins = find(u"miDisplaySkins");
        for (Integer i = skins->Count() - 1; i >= 0; --i) {
            menuClicks_.erase(skins->Items(i));
            delete skins->Items(i);
        }
        if (hooks.ListSkins)
            for (const TZOLVMainFormHooks::SkinEntry& skin : hooks.ListSkins()) {
                auto* item = new TMenuItem(skins);
                item->SetCaption(skin.FileName.empty() ? Msg(43, u"Built-in skin") : skin.Name);
                item->SetRadioItem(true);
                item->SetChecked(skin.Current);
                item->SetDefault(skin.Current);
                const UnicodeString file = skin.FileName;
                menuClicks_[item] = [file] {
                    if (ZOLVMainFormHooks().LoadSkin) ZOLVMainFormHooks().LoadSkin(file);
                };
                item->OnClick = click;
                skins->Add(item);
            }
        skins->SetVisible(skins->Count() > 0);
    } else if (is(u"pmEqualizer")) {
        TZOLVPlaybackController* c = PlaybackControllerIfExists();
        find(u"miEqualizerAutoPresets")->SetChecked(c && c->EqualizerInfo().AutoLoad);
        TRUKForm* eq = rukForms().Find(u"EqualizerFrame");
        TRUKFormPlacementPinnedToMaster* pinned =
            eq && eq->Placement() ? eq->Placement()->PinnedToMaster() : nullptr;
        TMenuItem* position = find(u"miEqualizerPosition");
        position->SetVisible(pinned && pinned->Pinned());
        position->SetChecked(pinned && pinned->PortDefaultHorz() == dhpLeft);
    } else if (is(u"pmSorting")) {
        TMenuItem* root = menu->Items();
        for (Integer i = root->Count() - 1; i >= 0; --i)
            if (root->Items(i)->Tag() == kSortPatternTag) {
                menuClicks_.erase(root->Items(i));
                delete root->Items(i);
            }
        TZOLVPlaylistStorage* active = ActivePlaylist();
        const bool editable = active && !active->GetReadOnly();
        Integer at = 0;
        UnicodeString patterns = PlaylistTools().SortPatterns;
        while (!patterns.empty()) {
            const std::size_t bar = patterns.find(u'|');
            UnicodeString pattern = WideTrim(patterns.substr(0, bar));
            patterns = bar == UnicodeString::npos ? UnicodeString() : patterns.substr(bar + 1);
            if (pattern.empty()) continue;
            UnicodeString caption = pattern;
            const std::size_t open = pattern.find(u'<'), close = pattern.find(u'>');
            if (open != UnicodeString::npos && close != UnicodeString::npos && close > open)
                caption = pattern.substr(open + 1, close - open - 1);
            auto* item = new TMenuItem(root);
            item->SetCaption(caption);
            item->SetHint(pattern);
            item->SetTag(kSortPatternTag);
            item->SetEnabled(editable);
            menuClicks_[item] = [this, pattern] {
                if (TZOLVPlaylistStorage* a = ActivePlaylist())
                    if (!a->GetReadOnly()) a->SortByTemplate(pattern);
            };
            item->OnClick = click;
            root->Insert(at++, item);
        }
    } else if (is(u"pmQuickOptions")) {
        TZOLVPlaylistController* c = PlaylistController();
        TMenuItem* trackRepeat = find(u"miTrackRepeat");
        const bool fromRepeat = menu->PopupComponent() == FindAction(u"acPlayerRepeat");
        trackRepeat->SetVisible(fromRepeat);
        const bool repeatOn = fromRepeat && FindAction(u"acPlayerRepeat")->Checked();
        for (const char16_t* n : {u"miModeNextPlaylist", u"miModeRepeatPlaylist", u"miModeStopAtEnd"}) {
            TMenuItem* item = find(n);
            item->SetEnabled(!repeatOn);
            item->SetChecked(item->Tag() == Integer(c->PlaybackMode));
        }
        TMenuItem* single = find(u"miRepeatSingleFile");
        single->SetEnabled(!repeatOn && c->PlaybackMode == ppmRepeat);
        single->SetChecked(CoreProperty(prop::RepeatSingleFilePlaylists, 0) != 0);
        TMenuItem* jump = find(u"miAutoJumpToNextTrack");
        jump->SetVisible(!fromRepeat);
        jump->SetChecked(Player().Settings().AutoJumpToNextTrack());
    } else if (is(u"pmPlaylistTabs")) {
        const bool plain = menu->PopupComponent() == nullptr;
        for (const char16_t* n :
             {u"acPlaylistRename", u"acPlaylistCloseOthers", u"acPlaylistSave", u"acPlaylistClose"})
            for (Integer i = 0; i < menu->Items()->Count(); ++i)
                if (menu->Items()->Items(i)->Action() == FindAction(n))
                    menu->Items()->Items(i)->SetVisible(plain);
        find(u"miPlaylistPersonalSettings")->SetVisible(plain);
        TMenuItem* readOnly = find(u"miPlaylistReadOnly");
        readOnly->SetVisible(plain);
        TZOLVPlaylistStorage* active = ActivePlaylist();
        readOnly->SetChecked(active && active->GetReadOnly());
        FillPlaylistList(find(u"miPlaylistList"), this, menuClicks_, click);
    } else if (is(u"pmPlaylistList")) {
        FillPlaylistList(menu->Items(), this, menuClicks_, click);
    } else if (is(u"pmPlaylistMain")) {
        UpdatePlaylistStatistics();
        TZOLVPlaylistStorage* active = ActivePlaylist();
        TZOLVPlaylistStorageFocusedObjectInfo focus;
        if (active) active->GetFocusedObjectInfo(focus);
        const float mark = focus.FocusedItem ? focus.FocusedItem->GetMark() : 0;
        TMenuItem* marks = find(u"miPlaylistMark");
        marks->SetVisible(FileManagerHasStatistics());
        for (Integer i = 0; i < marks->Count(); ++i)
            marks->Items(i)->SetChecked(Integer(std::lround(mark)) == marks->Items(i)->Tag());
        const bool editable = active && !active->GetReadOnly();
        FindAction(u"acPlaylistDeleteSelected")
            ->SetEnabled(editable && CoreCommandGetState(cmd::PlaylistDeleteSelected));
        // Over a group: its submenu instead of the entry's folder and insert-after-current.
        auto* group = active ? rtl::As<TZOLVPlaylistGroup>(active->GetFocusedObject()) : nullptr;
        if (group && !active->IsValid(group)) group = nullptr;
        find(u"miGroup")->SetVisible(group != nullptr);
        for (Integer i = 0; i < menu->Items()->Count(); ++i) {
            TMenuItem* item = menu->Items()->Items(i);
            if (item->Action() == FindAction(u"acPlaylistOpenFolderWithSelectedFile") ||
                item->Action() == FindAction(u"acPlaylistInsertAfterPlayingItem"))
                item->SetVisible(group == nullptr);
        }
        if (group) {
            find(u"miGroupDelete")->SetEnabled(editable);
            find(u"miGroupFindNewFiles")->SetEnabled(editable);
            bool anyExpanded = false, anyCollapsed = false;
            for (Integer i = 0; i < active->Groups()->Count(); ++i) {
                const bool expanded = active->Groups()->GetItem(i)->GetExpanded();
                anyExpanded = anyExpanded || expanded;
                anyCollapsed = anyCollapsed || !expanded;
            }
            find(u"miGroupExpandAll")->SetVisible(anyCollapsed);
            find(u"miGroupCollapseAll")->SetVisible(anyExpanded);
            // Merging joins groups of one key that stand apart: nothing to do where the
            // playlist merges them itself or has no groups.
            TZOLVPlaylistSettings* settings = active->Settings();
            const bool merging = settings && settings->GetGroupSettings(psbGroupMode) &&
                                 !settings->GetGroupSettings(psbMergeGroups);
            find(u"miGroupMerge")->SetVisible(merging);
            find(u"miGroupMerge")->SetEnabled(editable);
            find(u"miGroupMergeAll")->SetEnabled(editable);
            const TZOLVPlaylistGroupSwitchState state = group->GetSwitchStateEx();
            find(u"miGroupSwitchOn")->SetVisible(state != gssChecked);
            find(u"miGroupSwitchOff")->SetVisible(state != gssUnchecked);
        }
        for (const char16_t* n : {u"miSwitchOnSelected", u"miSwitchOffSelected"})
            find(n)->SetVisible(CoreCommandGetState(Cardinal(find(n)->Tag())));
        FillSendToFolders(find(u"miSendTo"));
        // Send to playlist: a new one, then every other open playlist.
        TMenuItem* sendTo = find(u"miSendToPlaylist");
        for (Integer i = sendTo->Count() - 1; i >= 0; --i) {
            menuClicks_.erase(sendTo->Items(i));
            delete sendTo->Items(i);
        }
        TZOLVPlaylistStorageContentInfoEx content;
        if (active) active->GetContentInfo(content);
        sendTo->SetEnabled(content.Selected.Count > 0);
        sendTo->SetVisible(!PlaylistController()->GetSinglePlaylistMode());
        auto send = [this](TZOLVPlaylistStorage* target) {
            TZOLVPlaylistStorage* source = ActivePlaylist();
            if (!source) return;
            if (!target) {
                UnicodeString name;
                if (!GetNewPlaylistName(name, PlaylistTools().PromptForNewPlaylistName)) return;
                target = PlaylistController()->AddStorage(name, false);
            }
            if (!PlaylistController()->IsValid(target) || target == source) return;
            TVUXStringList files;
            source->GetFiles(&files, TZOLVPlaylistGetFilesOptions(gfoFileInfo | gfoSelected));
            target->AddNoExpand(&files, 0, -1);
        };
        const UnicodeString newCaption = LangGet(u"ZOLV", u"SentToNewPLS");
        auto* fresh = new TMenuItem(sendTo);
        fresh->SetCaption(newCaption.empty() ? UnicodeString(u"New Playlist") : newCaption);
        menuClicks_[fresh] = [send] { send(nullptr); };
        fresh->OnClick = click;
        sendTo->Add(fresh);
        TMenuItemHelper::AddSeparator(sendTo);
        TZOLVPlaylistController* c = PlaylistController();
        for (Integer i = 0; i < c->GetStorageCount(); ++i) {
            TZOLVPlaylistStorage* target = c->GetStorageItem(i);
            if (target == active) continue;
            auto* item = new TMenuItem(sendTo);
            item->SetCaption(target->GetName());
            menuClicks_[item] = [send, target] { send(target); };
            item->OnClick = click;
            sendTo->Add(item);
        }
    }
}
