// The main form's actions: every command of the player's user interface (skin buttons, menus,
// hotkeys, command-line switches) runs one of them. Most are bound to a core message; the rest
// run the form's own handlers, one table of {name, handler} checked when the form is made (a name
// that is not an action fails at once). Also the slider providers of the sound effects, the hints
// that carry a state and the enabled and visible rules. The popup menus: ZOLVMain.Menus.cpp.

#include "player/mainform/ZOLVMain.h"
#include "player/mainform/ZOLVMain.Texts.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/SysUtils.h"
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

using zolvpls::FileSetMark;
using zolvpls::GetAudioSource;

namespace {

// Title of the plain message box used when the form has no ShowWarning hook.
constexpr const char16_t* kActionsTitle = u"ZOLV3";

// Chooses the class CreateActions makes: TRUKAction, TRUKFlashingAction or TAction. Core is also
// used for rows without a core message, so the kind does not tell whether the form handles the
// action itself; a message of 0 does.
enum class Kind { Core, Flashing, Plain };

// One action of the form. A row with a message is bound to the core in BindActionsToCoreMessages;
// a row with 0 needs an entry in ActionHandlers, otherwise running it does nothing.
struct ActionDef {
    const char16_t* name;
    Cardinal message; // 0: a handler of the form
    // The handler's argument where several actions share one: a direction (1 or -1), a mark from 0
    // to 5, a tool kind, or the value sent with the DSP manager command.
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

// A slider provider over one core property, with its range and default in the property's own
// units, so prvSpeed runs from 0.5 to 1.5 and rests at 1.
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
    // The exceptions come first and must match exactly, including case; a name found here skips
    // the splitting below.
    for (const TDefaultCaption& c : kDefaultCaptions)
        if (name == c.name) return c.caption;
    // Cuts two characters without testing them: every name in kActions starts with "ac".
    UnicodeString rest = name.substr(2);
    for (const char16_t* area : {u"PlayableFile", u"Playlist", u"Player", u"Main", u"Options", u"Option",
                                 u"Visual", u"Forms", u"Queue", u"Search", u"Utils", u"Equalizer"}) {
        const UnicodeString a = area;
        // The area is removed only when a capital follows it, so something is left to show.
        // "acOptions" stays "Options" because nothing follows "Options" and an "s" follows
        // "Option", while "acOptionHotkeys" becomes "Hotkeys".
        if (rest.size() > a.size() && rest.compare(0, a.size(), a) == 0 && rest[a.size()] >= u'A' &&
            rest[a.size()] <= u'Z') {
            // One area at most is removed: "acPlaylistPlayPrevious" loses "Playlist" and keeps
            // "PlayPrevious".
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
        // A blank goes before a capital that follows a small letter and before the first digit of
        // a number. Runs of capitals stay whole: "AddURL" gives "Add URL", "RepeatPartAB" gives
        // "Repeat Part AB" and "SetMark0" gives "Set Mark 0".
        if (i > 0 && ((upper && prevLower) || (digit && !(rest[i - 1] >= u'0' && rest[i - 1] <= u'9'))))
            text += u' ';
        text += c;
    }
    return text;
}

UnicodeString OnOff(bool on) {
    // Part 0 is the off text and part 1 the on text, both in the language message and in the
    // fallback.
    return zolvmain::MsgPart(17, on ? 1 : 0, u"Off|On");
}

// The integer after the last delimiter (':' first, else a blank, else the whole text), cut off
// with its delimiter.
Integer TakeLastPart(UnicodeString& text) {
    // Searching from the end peels the text from the right: "1:02:03" returns 3 and leaves "1:02".
    // A blank counts only when no colon is left, so "1 02:03" also splits into 1, 2 and 3.
    std::size_t at = text.rfind(u':');
    if (at == UnicodeString::npos) at = text.rfind(u' ');
    const UnicodeString part = at == UnicodeString::npos ? text : text.substr(at + 1);
    // Without a delimiter the whole text is used up, so the next call sees an empty string and
    // returns 0. That is how missing minutes or hours become 0.
    text = at == UnicodeString::npos ? UnicodeString() : text.substr(0, at);
    // A part that is not a number counts as 0 instead of failing.
    return StrToIntDef(WideTrim(part), 0);
}

} // namespace

namespace zolvmain {

// A language message, or the English text where the language has none.
UnicodeString Msg(Integer number, const char16_t* fallback) {
    // An empty answer counts as a missing message, so a message that is blank in the language file
    // also shows the fallback.
    UnicodeString text = LangGetMsg(number);
    return text.empty() ? UnicodeString(fallback) : text;
}

// The fallback is cut by the same function as the message, so it must hold its parts in the same
// order, separated by "|".
UnicodeString MsgPart(Integer number, Integer part, const char16_t* fallback) {
    const UnicodeString text = LangGetMsg(number);
    if (text.empty()) return LangExtractPart(fallback, part);
    return LangExtractPart(text, part);
}

} // namespace zolvmain

// Reads seconds, minutes and hours from the right, so the units follow from the number of parts:
// "90" is 90, "5:30" is 330 and "1:02:03" is 3600 + 120 + 3 = 3723. Parts above 59 are accepted as
// they are. Returns -1 when the total does not fit.
Integer ZOLVParseJumpToTime(const UnicodeString& input) {
    UnicodeString text = WideTrim(input);
    const Integer seconds = TakeLastPart(text);
    const Integer minutes = TakeLastPart(text);
    // Whatever is left after two parts is the hours; it is empty, and so 0, for shorter input.
    const Integer hours = StrToIntDef(WideTrim(text), 0);
    // Summed in 64 bits because the hours alone can pass the 32-bit range: 600000 hours are
    // 2160000000 seconds, above 2147483647, and give -1.
    const Int64 total = Int64(hours) * 3600 + Int64(minutes) * 60 + seconds;
    if (total > 0x7FFFFFFF || total < -0x7FFFFFFF) return -1;
    return Integer(total);
}

// ---- The actions ----

TCustomAction* TZOLVMainForm::FindAction(const UnicodeString& name) const {
    // Looks through the action list, ignoring case, and returns null for an unknown name. Much of
    // this code uses the result unchecked, which holds only for names in kActions and after
    // CreateActions has run.
    for (Integer i = 0; i < actionList_->ActionCount(); ++i)
        if (auto* a = rtl::As<TCustomAction>(actionList_->Actions(i)))
            if (WideSameText(a->Name(), name)) return a;
    return nullptr;
}

// Makes all actions first, then the shortcuts, hints, sliders and handlers. The later steps find
// actions through the action list, so they cannot move ahead of the first loop. Nothing is
// connected to the core here; BindActionsToCoreMessages does that.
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
        // From here on FindAction and RequireAction can see the action.
        action->SetActionList(actionList_);
        // Rows with a core message get no handler, as SetCoreMsgID connects them later. The others
        // share ActionExecute, which tells them apart by the sender.
        if (def.message == 0) action->OnExecute = TNotifyEvent(this, &TZOLVMainForm::ActionExecute);
    }
    // Ctrl+0 to Ctrl+5 set the mark of the same number on the selected entries. The virtual key
    // codes of the digit keys equal their character codes, so adding i to '0' gives the key.
    for (Integer i = 0; i <= 5; ++i)
        RequireAction(u"acPlaylistFileSetMark" + IntToStr(i))
            ->SetShortCut(ShortCut(Word(u'0' + i), TShiftState{ssCtrl}));
    // These hints depend on the current state, and each name has its branch in ActionGetHint. The
    // cast below is unchecked, so a name of Kind::Plain must not be added: it is a TAction, not a
    // TRUKAction.
    for (const char16_t* name :
         {u"acPlayerRepeatPartAB", u"acPlayerPlay", u"acPlayerPause", u"acPlayerNextTrack",
          u"acPlayerPrevTrack", u"acMainStayOnTop", u"acPlayerVolumeMute", u"acPlayerShuffle",
          u"acPlayerRepeat", u"acPlayerRadioCapture", u"acEqualizerSwitch"})
        static_cast<TRUKAction*>(RequireAction(name))->OnGetHint =
            TRUKGetHintEvent(this, &TZOLVMainForm::ActionGetHint);

    for (const SliderDef& def : kSliders) {
        // Named and owned by the form, which is how BindActionsToCoreMessages finds it again
        // through FindComponent.
        auto* slider = new TRUKProviderSlider(this);
        slider->SetName(def.name);
        // All sliders share the two handlers; they tell the effects apart by the slider's core
        // identifier.
        slider->OnGetFormattedValue =
            TRUKProviderSliderGetHintEvent(this, &TZOLVMainForm::ProviderGetFormattedValue);
        slider->OnGetHint = TRUKProviderSliderGetHintEvent(this, &TZOLVMainForm::ProviderGetHint);
    }

    // The form's own handlers: each names an action of the list above.
    for (const ActionHandler& handler : ActionHandlers())
        handlers_[RequireAction(handler.name)] = handler.run;
}

// The second half of the set-up: ties the objects made by CreateActions to their core messages and
// properties. Objects that are not found are skipped, so calling it before CreateActions would
// bind nothing.
void TZOLVMainForm::BindActionsToCoreMessages() {
    // Rows with message 0 are left alone; they run through ActionExecute.
    for (const ActionDef& def : kActions)
        if (def.message != 0)
            if (auto* action = rtl::As<TRUKCustomAction>(FindAction(def.name)))
                action->SetCoreMsgID(def.message);
    for (const SliderDef& def : kSliders) {
        auto* slider = rtl::As<TRUKProviderSlider>(FindComponent(def.name));
        if (!slider) continue;
        // The range first: the core's value is taken at once when the identifier is set.
        slider->SetPositionMin(-1000);
        // With the minimum at -1000, any maximum in the table lies above it, and the real minimum
        // then goes in below that maximum. So neither step turns the range upside down, whatever
        // range the slider had before.
        slider->SetPositionMax(def.max);
        slider->SetPositionMin(def.min);
        slider->SetPositionDefault(def.def);
        // One step for all sliders in the property's units, so it is coarse or fine depending on
        // the range: prvBalance has 200 steps from -1 to 1, prvPitch 2000 from -10 to 10.
        slider->SetPositionSmallChange(0.01f);
        slider->SetCoreMsgID(def.property);
    }
}

// The shared OnExecute of the actions without a core message. It finds the handler by the action's
// address, and an action without an entry does nothing.
void TZOLVMainForm::ActionExecute(TObject* sender) {
    // The casts are unchecked: this handler may be attached only to actions, as CreateActions
    // does.
    auto it = handlers_.find(static_cast<TBasicAction*>(static_cast<TComponent*>(sender)));
    if (it != handlers_.end()) it->second(*this, static_cast<TCustomAction*>(it->first));
}

// Tells whether the running action was started by a global hotkey; without the hook the answer is
// false. Handlers that ask it then work on the playing item instead of the selection or focus, or
// also start playback.
bool TZOLVMainForm::GlobalHotkeyAction() {
    const auto& hook = ZOLVMainFormHooks().IsGlobalHotkeyAction;
    return hook && hook();
}

// Returns the active playlist only if the controller confirms it as valid, otherwise null, so
// callers have to test the result.
TZOLVPlaylistStorage* TZOLVMainForm::ActivePlaylist() {
    TZOLVPlaylistStorage* active = PlaylistController()->GetActiveStorage();
    return PlaylistController()->IsValid(active) ? active : nullptr;
}

// The entries a command works on. With ofGlobalHotkey set and a global hotkey running, that is
// just the playing item of the active playlist, or nothing if it has none; the selection is not
// used as a substitute. In other cases it is the selection, in the order GetSelection gives it.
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
    // Copies bare pointers out of the local list. They refer to the playlist's own items, so use
    // them before items can be removed.
    for (Integer i = 0; i < list.Count(); ++i)
        entries.push_back(list.GetItem(i));
    return entries;
}

// Asks for a time and moves the playing track there. It needs an open stream and the InputText
// hook, and does nothing without either.
void TZOLVMainForm::JumpToTime() {
    TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
    if (!HasAudioStream() || !hooks.InputText) return;
    TJEBPlayer& player = Player();
    const double duration = player.GetDuration();
    const double position = player.GetPosition();
    const TVUXFormatTimeParts parts{ftpMinutes, ftpSeconds};
    // Turns seconds into milliseconds for the formatter, 83.5 into 83500. NaN, infinite and
    // negative values become 0, because converting a non-finite double to an integer is undefined.
    auto fmt = [&](double seconds) {
        return TVUXTimeFormat::Format(Int64(std::isfinite(seconds) && seconds > 0 ? seconds * 1000 : 0),
                                      parts);
    };
    TCustomAction* action = FindAction(u"acPlayerJumpToTime");
    // The dialog title is the language file's text for this action, or the action's present
    // caption when there is none.
    UnicodeString caption = LangGet(u"ZOLV", action->Name(), UnicodeString());
    if (caption.empty()) caption = action->Caption();
    const UnicodeString prompt =
        zolvmain::Msg(51, u"Jump to time") + u" (" + fmt(position) + u" / " + fmt(duration) + u")";
    // The edit starts with the current position, and InputText writes the user's text back into
    // the same variable.
    UnicodeString value = fmt(position);
    if (!hooks.InputText(caption, prompt, value)) return;
    const Integer seconds = ZOLVParseJumpToTime(value);
    // Accepts 0 up to, but not including, the duration: in a track of 200 seconds 199 works and
    // 200 is ignored. The lower bound also drops the -1 for a total too large, and a track whose
    // duration is not finite takes no jump.
    if (seconds >= 0 && std::isfinite(duration) && seconds < duration) player.SetPosition(seconds);
}

// ---- Hints ----

void TZOLVMainForm::ActionGetHint(TObject* sender, UnicodeString& hint) {
    // A sender of another class leaves the hint as it came.
    auto* action = rtl::As<TRUKAction>(static_cast<TComponent*>(sender));
    if (!action) return;
    const UnicodeString name = action->Name();
    // Compares as FindAction does, ignoring case.
    auto is = [&](const char16_t* n) { return WideSameText(name, n); };
    if (is(u"acMainStayOnTop") || is(u"acPlayerVolumeMute") || is(u"acPlayerShuffle") ||
        is(u"acPlayerRepeat")) {
        // Adds the state to the hint passed in: "Shuffle" becomes "Shuffle [On]". Other branches
        // below replace the hint altogether.
        hint = hint + u" [" + OnOff(action->Checked()) + u"]";
    } else if (is(u"acPlayerRadioCapture")) {
        hint = hint + u" [" + OnOff(action->Checked()) + u"]";
        // While capturing, the hook's description follows under a dashed line; with no hook or an
        // empty description the hint ends after the state.
        if (action->Checked()) {
            const auto& describe = ZOLVMainFormHooks().RadioCaptureDescription;
            const UnicodeString about = describe ? describe() : UnicodeString();
            if (!about.empty()) hint += u"\r\n-----\r\n" + about;
        }
    } else if (is(u"acPlayerRepeatPartAB")) {
        const Integer state = action->StateIndex();
        // The state index, 0 to 2, picks the part, so the text names what the next click does.
        // UpdatePlayerActions keeps the index in that range.
        hint = zolvmain::MsgPart(94, state,
                                 u"Repeat part: set point A|Repeat part: set point B|Repeat part: off");
        // Both points exist only in state 2; their times follow on a second line, down to
        // milliseconds, because the points need not fall on whole seconds.
        if (state == 2 && HasAudioStream()) {
            const TVUXFormatTimeParts parts{ftpHours, ftpMinutes, ftpSeconds, ftpMilliSeconds};
            const TJEBPartRepeatInfo& part = Player().PartRepeat();
            hint += u"\r\n" + TVUXTimeFormat::FormatEx(float(part.StartPosition), parts, u":", false) +
                    u" - " + TVUXTimeFormat::FormatEx(float(part.EndPosition), parts, u":", false);
        }
    } else if (is(u"acPlayerNextTrack") || is(u"acPlayerPrevTrack")) {
        TZOLVPlaybackController* controller = PlaybackControllerIfExists();
        // Before there is a playback controller there is no queue to ask, so the plain hint stays.
        if (!controller) return;
        ComPtr<TZOLVPlaybackQueueItem> item;
        // Asks the queue which track the button would lead to, in the direction the name gives.
        const bool found = is(u"acPlayerNextTrack") ? controller->Queue().GetNext(item, true)
                                                    : controller->Queue().GetPrev(item, true);
        // The queue may have no such track, and a queue item may no longer lead to a playlist
        // entry. The title is added in quotes on its own line only when all of these are present.
        if (found && item)
            if (TZOLVPlaylistItem* entry = item->GetItem())
                hint += u"\r\n\"" + entry->GetMainLineText() + u"\"";
    } else if (is(u"acPlayerPlay")) {
        // The same button restarts a track that is playing, so the hint changes with the player's
        // state; the pause button likewise offers "Play" while paused.
        hint = Player().GetState() == opsPlay ? zolvmain::Msg(13, u"Restart") : zolvmain::Msg(12, u"Play");
    } else if (is(u"acPlayerPause")) {
        hint = Player().GetState() == opsPause ? zolvmain::Msg(12, u"Play") : zolvmain::Msg(14, u"Pause");
    } else if (is(u"acEqualizerSwitch")) {
        // Built from its own language text, because the name alone gives the caption "Switch",
        // which says nothing about the equalizer.
        UnicodeString text = LangGet(u"ZOLV", u"N36", UnicodeString());
        if (text.empty()) text = u"Equalizer";
        hint = text + u" [" + OnOff(action->Checked()) + u"]";
    }
}

void TZOLVMainForm::ProviderGetFormattedValue(TObject* sender, UnicodeString& text, float position) {
    // The slider's core identifier says which effect the position belongs to, so one handler
    // formats the values of all sliders.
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

// Brings the actions that depend on the playing track up to date. Whether a stream is open and
// whether its source is a URL decide most of it.
void TZOLVMainForm::UpdatePlayerActions() {
    const bool stream = HasAudioStream();
    UnicodeString file;
    // The file name is read only with a stream open; otherwise it stays empty and remote is false.
    if (stream) file = PlaybackController()->CurrentTrackInfo().GetFileName();
    const bool remote = stream && IsUrlFileName(file);
    if (TCustomAction* a = FindAction(u"acPlayerRadioCapture")) {
        // Capture is offered for URLs only, while copying the file below is offered for anything
        // else that is open. With no stream both are off.
        a->SetEnabled(remote);
        if (auto* flashing = rtl::As<TRUKFlashingAction>(a))
            flashing->SetFlashing(remote && CoreProperty(prop::RadioCapture, 0) != 0);
    }
    if (TCustomAction* a = FindAction(u"acPlayableFileCopyFileToClipboard")) a->SetEnabled(stream && !remote);
    // The controller is tested first, so the player's state is not asked for before playback has
    // been set up.
    const bool playing = PlaybackControllerIfExists() && Player().GetState() == opsPlay;
    if (auto* a = rtl::As<TRUKAction>(FindAction(u"acPlayerPlayPause"))) a->SetStateIndex(playing ? 1 : 0);
    if (auto* a = rtl::As<TRUKAction>(FindAction(u"acPlayerRepeatPartAB")))
        a->SetStateIndex(stream ? std::clamp(CoreProperty(prop::PartRepeat, 0), 0, 2) : 0);
}

// Hides the commands of tools that are not installed, rather than disabling them. For the tag
// editor and the converter the matching "send to" action follows the same test.
void TZOLVMainForm::UpdateToolActions() {
    struct Tool {
        const char16_t* action;
        TZOLVToolKind kind;
        const char16_t* sendTo;
    };
    // The library has no "send to" action, hence its null.
    for (const Tool& t : {Tool{u"acUtilsTagEditor", atkTagEditor, u"acSendToTagEditor"},
                          Tool{u"acUtilsAudioLibrary", atkAudioLibrary, nullptr},
                          Tool{u"acUtilsAudioConverter", atkAudioConverter, u"acSendToAudioConverter"}}) {
        const bool installed = TZOLVTools::IsInstalled(t.kind);
        FindAction(t.action)->SetVisible(installed);
        if (t.sendTo) FindAction(t.sendTo)->SetVisible(installed);
    }
}

// Brings the actions that depend on the active playlist up to date and ends with those that depend
// on its selection. The actions are used without a null test, so CreateActions must have run.
void TZOLVMainForm::UpdatePlaylistActions() {
    TZOLVPlaylistController* c = PlaylistController();
    TZOLVPlaylistStorage* active = ActivePlaylist();
    // True only for an active playlist that is not read-only; reloading, finding new files and the
    // sort patterns depend on it.
    const bool editable = active && !active->GetReadOnly();
    FindAction(u"acPlaylistCloseOthers")->SetEnabled(c->CanCloseAnotherStorages());
    FindAction(u"acPlaylistFindNewFiles")->SetEnabled(editable);
    TCustomAction* reload = FindAction(u"acPlaylistReloadFromPreimage");
    reload->SetEnabled(editable && CoreCommandGetState(cmd::PlaylistReload));
    // Shown only for a playlist with a preimage, and enabled separately above: a read-only
    // playlist that has one shows the command greyed.
    reload->SetVisible(active && !active->GetFilePreimage().empty());
    FindAction(u"acPlaylistClose")->SetEnabled(active && active->CanClose());
    // The menu may be absent. Only entries tagged as sort patterns are switched; the other entries
    // of the menu keep their state.
    if (TPopupMenu* sorting = FindPopup(u"pmSorting"))
        for (Integer i = 0; i < sorting->Items()->Count(); ++i)
            if (sorting->Items()->Items(i)->Tag() == zolvmain::kSortPatternTag)
                sorting->Items()->Items(i)->SetEnabled(editable);
    // A change of playlist also changes the selection, focus and counts, so the finer update
    // follows here. It can also be called alone when just the selection changed.
    UpdatePlaylistStatistics();
}

void TZOLVMainForm::UpdatePlaylistStatistics() {
    TZOLVPlaylistStorage* active = ActivePlaylist();
    TZOLVPlaylistStorageContentInfoEx content;
    TZOLVPlaylistStorageFocusedObjectInfo focus;
    // Without an active playlist both records stay as constructed, which the tests below take as
    // nothing selected, no entries and no focus.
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
    // The six mark actions follow the selection too; their names differ just in the last digit.
    for (Integer i = 0; i <= 5; ++i)
        FindAction(u"acPlaylistFileSetMark" + IntToStr(i))->SetEnabled(selected);
    // Disables the parents of the two submenus along with their commands. They are looked up by
    // name and skipped if the form has none.
    for (const char16_t* submenu : {u"miSendTo", u"miPlaylistMark"})
        if (auto* item = rtl::As<TMenuItem>(FindComponent(submenu))) item->SetEnabled(selected);
    // Off when everything is selected already: with 12 of 12 entries selected there is nothing to
    // add.
    FindAction(u"acPlaylistSelectAll")->SetEnabled(active && content.Selected.Count < content.All.Count);
    // Needs at least one entry and the core's consent, so the command also greys out when the core
    // refuses a rescan.
    FindAction(u"acPlaylistReloadTags")
        ->SetEnabled(content.All.Count > 0 && CoreCommandGetState(cmd::PlaylistRescan));
    TZOLVPlaylistItem* focused = focus.FocusedItem;
    FindAction(u"acPlaylistPlayFocusedItem")->SetEnabled(focused != nullptr);
    FindAction(u"acPlaylistFocusedItemShowQTE")->SetEnabled(focused != nullptr);
    // A URL has no folder to open, so a focused stream disables this one although it can still be
    // played.
    FindAction(u"acPlaylistOpenFolderWithSelectedFile")
        ->SetEnabled(focused != nullptr && !IsUrlFileName(focused->GetFileName()));
    // The same test that the handler makes before inserting, so the command is offered only when
    // it would act.
    FindAction(u"acPlaylistInsertAfterPlayingItem")
        ->SetEnabled(focused != nullptr && PlaylistController()->CanInsertAfterCurrentItem(focused));
    // The queue does not belong to the active playlist, so only its own count matters here.
    FindAction(u"acQueueClear")->SetEnabled(PlaylistController()->Queue()->GetItemCount() > 0);
}

// ---- Mouse ----

void TZOLVMainForm::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TZOLVCustomMainForm::MouseDown(button, shift, x, y);
    // Only single presses of the middle button run a command. The second press of a double click
    // carries ssDouble and is dropped, so a quick double click does not run the command twice.
    if (button != mbMiddle || shift.Contains(ssDouble)) return;
    // 1 pauses and 2 opens the add files dialog; any other value turns the middle click off.
    const char16_t* name = MiddleClickCommand == 1   ? u"acPlayerPause"
                           : MiddleClickCommand == 2 ? u"acMainAddFiles"
                                                     : nullptr;
    if (name)
        if (TCustomAction* a = FindAction(name)) a->Execute();
}

void TZOLVMainForm::DblClick() {
    TZOLVCustomMainForm::DblClick();
    // Runs the action instead of minimising directly, so a double click takes the same path as the
    // button, menu or hotkey, including its choice between hiding and restoring.
    if (TCustomAction* a = FindAction(u"acMainMinimize")) a->Execute();
}

// ---- The form's own handlers ----

namespace {

// Makes one handler per dialog with the signature the table needs, so that opening a dialog takes
// a single table row. Without the ShowDialog hook the command does nothing.
template <TZOLVMainFormDialog D, Integer Param> void OpenDialog(TZOLVMainForm&, TCustomAction*) {
    if (ZOLVMainFormHooks().ShowDialog) ZOLVMainFormHooks().ShowDialog(D, Param);
}

// Hands the active playlist's files to an external tool. Options is a bit mask of gfo flags that
// filters them; both uses in the table include gfoSelected, so just the selected entries are sent.
template <TZOLVToolKind Kind, Integer Options> void SendActiveFilesTo(TZOLVMainForm&, TCustomAction*) {
    TZOLVPlaylistStorage* active = PlaylistController()->GetActiveStorage();
    if (!PlaylistController()->IsValid(active)) return;
    TVUXStringList files;
    active->GetFiles(&files, TZOLVPlaylistGetFilesOptions(Options));
    auto* list = new TStringList();
    for (Integer i = 0; i < files.Count(); ++i)
        list->Add(files.GetString(i));
    TZOLVTools::SendFilesTo(Kind, list, true);
}

void ToggleTrayControl() {
    TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
    if (hooks.SetTrayControlVisible)
        hooks.SetTrayControlVisible(!(hooks.TrayControlVisible && hooks.TrayControlVisible()));
}

void ToggleIntegerProperty(zolvcm::TCoreProperty<Integer> p) {
    // Any value but 0 counts as on and is set to 0; 0 becomes 1.
    SetCoreProperty(p, CoreProperty(p) != 0 ? 0 : 1);
}

} // namespace

// The table behind ActionExecute. CreateActions looks up each name, so a row without a matching
// action stops the form from being made, whereas an action without a row goes unnoticed. The table
// is static, so the returned span stays valid.
std::span<const TZOLVMainForm::ActionHandler> TZOLVMainForm::ActionHandlers() {
    using F = TZOLVMainForm;
    using A = TCustomAction;
    // The three DSP manager actions differ just in the tag they send along: 0, 1 or 3.
    static constexpr auto dspManager = [](F&, A* a) { CoreSend(cmd::DSPManager, a->Tag(), nullptr); };
    // Up and down share one handler, and the tag's sign gives the direction; seeking below works
    // the same way.
    static constexpr auto volume = [](F& f, A* a) { f.prvVolume_->SmallChange(a->Tag() > 0); };
    static constexpr auto seek = [](F& f, A* a) { f.prvPlayerState_->SmallChange(a->Tag() > 0); };
    // Marks the file that is playing, whether or not it is in the active playlist. The tag, 0 to
    // 5, is the mark itself.
    static constexpr auto playableMark = [](F& f, A* a) {
        if (!f.HasAudioStream()) return;
        const UnicodeString file = PlaybackController()->CurrentTrackInfo().GetFileName();
        if (!file.empty()) FileSetMark(file, float(a->Tag()));
    };
    // Marks the selected entries of the active playlist, where playableMark marks the playing
    // file.
    static constexpr auto playlistMark = [](F& f, A* a) {
        if (TZOLVPlaylistStorage* active = f.ActivePlaylist()) active->MarkSetToSelected(float(a->Tag()));
    };
    static constexpr auto nextPlaylist = [](F& f, A* a) {
        TZOLVPlaylistController* c = PlaylistController();
        const Integer count = c->GetStorageCount();
        if (count == 0) return;
        // -1 stands for no active playlist; the step below then goes to the first one in either
        // direction.
        const Integer index = f.ActivePlaylist() ? c->GetIndex(f.ActivePlaylist()) : -1;
        // Wraps at both ends. In C++ the remainder of a negative number is negative, so count is
        // added and the remainder taken again: with 4 playlists, going back from 0 gives (-1 + 4)
        // % 4 = 3, and going forward from 3 gives 0.
        const Integer next = ((index < 0 ? 0 : index + a->Tag()) % count + count) % count;
        TZOLVPlaylistStorage* playlist = c->GetStorageItem(next);
        c->SetActiveStorage(playlist);
        // A global hotkey also starts playing the playlist it switches to; from the interface the
        // switch only shows it.
        if (f.GlobalHotkeyAction()) PlaybackController()->PlayStorage(playlist, -1, 0);
    };
    // Runs a command on the active playlist's selection and skips it when nothing is selected. The
    // argument is a plain function pointer, so the lambdas passed in cannot capture anything, and
    // the list exists only during the call.
    static constexpr auto selection = [](F& f, void (*run)(TZOLVPlaylistItems*)) {
        TZOLVPlaylistStorage* active = f.ActivePlaylist();
        if (!active) return;
        TZOLVPlaylistItems list(nullptr, false);
        active->GetSelection(&list);
        if (list.Count() > 0) run(&list);
    };
    // The tags of the three tool actions are TZOLVToolKind values, so the cast restores the kind
    // set in kActions.
    static constexpr auto tool = [](F&, A* a) { TZOLVTools::Execute(TZOLVToolKind(a->Tag())); };

    static const ActionHandler table[] = {
        {u"acHelp",
         [](F&, A*) {
             const UnicodeString help = LangGetHelpFileName();
             // A language may have no help file on disk; then the command does nothing.
             if (WideFileExists(help)) ShellExecute(help);
         }},
        {u"acMainMinimize",
         [](F& f, A*) {
             // Set for as long as this handler runs. The Reset object clears it on every way out,
             // exceptions included, so the flag cannot stay set.
             f.minimizingByAction_ = true;
             struct Reset {
                 TZOLVMainForm* f;
                 ~Reset() { f->minimizingByAction_ = false; }
             } reset{&f};
             // One action both hides and brings back. A form hidden in the tray returns first,
             // whatever its placement; a minimised one is shown and restored; in the toolbar state
             // the visibility flips; otherwise the form goes to the tray. Without a placement
             // object the state counts as normal.
             const TRUKFormWindowState state = f.Placement() ? f.Placement()->GetState() : afwsNormal;
             if (f.hiddenToTray_)
                 f.SetHiddenToTray(false);
             else if (state == afwsMinimized) {
                 f.Show();
                 Application->Restore();
             } else if (state == afwsToolbar)
                 f.SetVisible(!f.GetVisible());
             else
                 f.MinimizeToTray(true);
         }},
        {u"acMainOpenFolderInNewPlaylist",
         [](F&, A*) {
             TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
             if (!hooks.SelectFolders) return;
             TVUXStringList folders;
             // Cancelling or choosing nothing leaves both LastDir and the playlists as they were.
             // Otherwise the first folder becomes the starting point for the next time.
             if (!hooks.SelectFolders(LastDir, &folders) || folders.Count() == 0) return;
             LastDir = folders.First();
             TZOLVPlaylistStorage* target = PrepareTargetPlaylist(nullptr, ptkNewPlaylist, false);
             // The target can be null, for instance when no playlist was prepared, and then
             // nothing is added.
             if (target)
                 PlaylistController()->AddFiles(&folders, PlaylistTools().AutoPlayAfterAdd, target, -1, true);
         }},
        {u"acMainDSPManager", dspManager},
        {u"acMainDSPManagerEQ", dspManager},
        {u"acMainDSPManagerCrossMixing", dspManager},
        {u"acFormsTogglePlaylistVisibility",
         [](F&, A*) {
             // The playlist window is found by name among the skin's forms; a skin without one
             // makes this a no-op.
             if (TRUKForm* form = rukForms().Find(u"PlaylistFrame")) form->SetVisible(!form->GetVisible());
         }},
        {u"acFormsToggleTrayControlVisibility", [](F&, A*) { ToggleTrayControl(); }},
        {u"acPlayerVolumeUp", volume},
        {u"acPlayerVolumeDown", volume},
        {u"acPlayerSeekForward", seek},
        {u"acPlayerSeekBackward", seek},
        {u"acPlayerJumpToTime", [](F& f, A*) { f.JumpToTime(); }},
        {u"acPlayerStopAtEnd", [](F&, A*) { ToggleIntegerProperty(prop::StopAfterTrack); }},
        {u"acVisualNormal", [](F&, A*) { SetCoreProperty(prop::FullScreenVisual, 0); }},
        {u"acVisualFullScreen", [](F&, A*) { ToggleIntegerProperty(prop::FullScreenVisual); }},
        {u"acPlaylistPlayFocusedItem",
         [](F& f, A*) {
             TZOLVPlaylistStorage* active = f.ActivePlaylist();
             if (!active) return;
             TZOLVPlaylistStorageFocusedObjectInfo info;
             active->GetFocusedObjectInfo(info);
             // Needs a focused entry; a selection alone is not enough.
             if (info.FocusedItem) PlaybackController()->PlayItem(info.FocusedItem, opsPlay, false, 0, true);
         }},
        {u"acPlaylistOpenFolderWithSelectedFile",
         [](F& f, A*) {
             TZOLVPlaylistStorage* active = f.ActivePlaylist();
             if (!active) return;
             TZOLVPlaylistItem* entry = nullptr;
             // From a global hotkey the playing entry of the active playlist is used, otherwise
             // the focused one.
             if (f.GlobalHotkeyAction())
                 entry = active->GetPlayingItem();
             else {
                 TZOLVPlaylistStorageFocusedObjectInfo info;
                 active->GetFocusedObjectInfo(info);
                 entry = info.FocusedItem;
             }
             if (!entry) return;
             // Success ends the handler here; everything below reports the failure, through the
             // hook if there is one and otherwise in a plain message box.
             if (ShellJumpToFile(GetAudioSource(entry->GetFileName()))) return;
             const UnicodeString text = zolvmain::Msg(6, u"The file's folder could not be opened.");
             TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
             if (hooks.ShowWarning)
                 hooks.ShowWarning(text);
             else
                 Application->MessageBox(text, kActionsTitle, MB_OK | MB_ICONWARNING);
         }},
        {u"acPlaylistFocusedItemShowQTE",
         [](F& f, A*) {
             TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
             TZOLVPlaylistStorage* active = f.ActivePlaylist();
             if (!active || !hooks.ShowQuickTagEditor) return;
             std::vector<TZOLVPlaylistItem*> entries = f.SelectedEntries(false);
             // A global hotkey drops the selection, so the editor opens on the playing entry. The
             // same entry is used when nothing is selected; with neither, the editor stays closed.
             if (f.GlobalHotkeyAction()) entries.clear();
             if (entries.empty())
                 if (TZOLVPlaylistItem* playing = active->GetPlayingItem()) entries.push_back(playing);
             if (!entries.empty()) hooks.ShowQuickTagEditor(entries);
         }},
        {u"acPlaylistCopySelectedToClipboard",
         [](F& f, A*) {
             if (TZOLVPlaylistStorage* active = f.ActivePlaylist()) active->CopySelectedToClipBoard();
         }},
        {u"acPlayableFileCopyFileToClipboard",
         [](F& f, A*) {
             if (!f.HasAudioStream()) return;
             const UnicodeString file = PlaybackController()->CurrentTrackInfo().GetFileName();
             // Tests the file again instead of relying on the action being disabled, since the
             // track may have changed since the last update.
             if (!file.empty() && !IsUrlFileName(file))
                 Clipboard()->SetFiles(std::vector<UnicodeString>{GetAudioSource(file)});
         }},
        {u"acPlayableFileCopyInfoToClipboard",
         [](F& f, A*) {
             if (!f.HasAudioStream()) return;
             // The text is made from the playing track with the form's format string,
             // fmtCopyInfoStr_.
             Clipboard()->SetAsText(PlayingFileInfoProvider()->DataGetAsTextEx(f.fmtCopyInfoStr_));
         }},
        {u"acPlayableFileToggleSwitchInPlaylist",
         [](F& f, A*) {
             // Only the active playlist is searched, so a track playing from another playlist is
             // left alone.
             if (TZOLVPlaylistStorage* active = f.ActivePlaylist())
                 if (TZOLVPlaylistItem* playing = active->GetPlayingItem())
                     playing->SetFlag(pifSwitchedOn, !playing->GetFlag(pifSwitchedOn));
         }},
        {u"acPlayableFileSendToLastPath",
         [](F& f, A*) {
             TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
             if (!f.HasAudioStream() || !hooks.SendToLastPath) return;
             const UnicodeString file = PlaybackController()->CurrentTrackInfo().GetFileName();
             // Existence is tested on the audio source, but the hook receives the file name as the
             // player knows it.
             if (!file.empty() && WideFileExists(GetAudioSource(file))) hooks.SendToLastPath(file);
         }},
        {u"acPlayableFileSetMark0", playableMark},
        {u"acPlayableFileSetMark1", playableMark},
        {u"acPlayableFileSetMark2", playableMark},
        {u"acPlayableFileSetMark3", playableMark},
        {u"acPlayableFileSetMark4", playableMark},
        {u"acPlayableFileSetMark5", playableMark},
        {u"acPlaylistFileSetMark0", playlistMark},
        {u"acPlaylistFileSetMark1", playlistMark},
        {u"acPlaylistFileSetMark2", playlistMark},
        {u"acPlaylistFileSetMark3", playlistMark},
        {u"acPlaylistFileSetMark4", playlistMark},
        {u"acPlaylistFileSetMark5", playlistMark},
        {u"acPlaylistSaveAsTrackList", OpenDialog<TZOLVMainFormDialog::TrackListExport, 0>},
        {u"acPlaylistSelectAll",
         [](F& f, A*) {
             if (TZOLVPlaylistStorage* active = f.ActivePlaylist()) active->Select(mpsmSelect);
         }},
        {u"acPlaylistSelectNone",
         [](F& f, A*) {
             if (TZOLVPlaylistStorage* active = f.ActivePlaylist()) active->Select(mpsmUnselect);
         }},
        {u"acPlaylistNew",
         [](F&, A*) {
             UnicodeString name;
             // False means that no name was settled on, and no playlist is made. The setting
             // decides whether the user is asked.
             if (GetNewPlaylistName(name, PlaylistTools().PromptForNewPlaylistName))
                 PlaylistController()->AddStorage(name, true);
         }},
        {u"acPlaylistClose", [](F&, A*) { PlaylistController()->CloseActiveStorage(); }},
        {u"acPlaylistRename",
         [](F& f, A* a) {
             TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
             TZOLVPlaylistStorage* active = f.ActivePlaylist();
             if (!active || !hooks.InputText) return;
             UnicodeString name = active->GetName();
             // A blank name is refused and the old one kept; otherwise the blanks around it are
             // cut, so "  Rock " becomes "Rock".
             if (hooks.InputText(a->Caption(), zolvmain::Msg(50, u"Playlist name:"), name) &&
                 !WideTrim(name).empty())
                 active->SetName(WideTrim(name));
         }},
        {u"acPlaylistCloseOthers",
         [](F& f, A*) {
             TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
             const UnicodeString text = zolvmain::Msg(21, u"Close all other playlists?");
             // In the plain message box "No" is the default button, so pressing Enter by habit
             // does not close the playlists.
             const bool yes =
                 hooks.AskYesNo ? hooks.AskYesNo(text, f.Caption())
                                : Application->MessageBox(text, f.Caption(),
                                                          MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) == IDYES;
             if (yes) PlaylistController()->CloseAnotherStorages();
         }},
        {u"acPlaylistNext", nextPlaylist},
        {u"acPlaylistPrev", nextPlaylist},
        {u"acPlaylistManager", OpenDialog<TZOLVMainFormDialog::PlaylistsManager, 0>},
        {u"acPlaylistFindNewFiles", OpenDialog<TZOLVMainFormDialog::FindNewFiles, 0>},
        {u"acPlaylistAddSelectedToBookmarks",
         [](F& f, A*) {
             TZOLVMainFormHooks& hooks = ZOLVMainFormHooks();
             if (!hooks.AddToBookmarks) return;
             // Passing true makes a global hotkey bookmark the playing entry instead of the
             // selection.
             std::vector<TZOLVPlaylistItem*> entries = f.SelectedEntries(true);
             if (!entries.empty()) hooks.AddToBookmarks(entries);
         }},
        {u"acPlaylistAddSelectedToQueue",
         [](F& f, A*) {
             // The queue gets the whole selection in one call, and an empty selection does not
             // reach it.
             selection(f, [](TZOLVPlaylistItems* list) { PlaylistController()->Queue()->Add(list); });
         }},
        {u"acPlaylistRemoveSelectedFromQueue",
         [](F& f, A*) {
             selection(f,
                       [](TZOLVPlaylistItems* list) { PlaylistController()->Queue()->Delete(list, false); });
         }},
        {u"acPlaylistInsertToQueueBeginning",
         [](F&, A*) { PlaylistController()->InsertSelectedToQueueBeginning(); }},
        {u"acPlaylistInsertAfterPlayingItem",
         [](F& f, A*) {
             TZOLVPlaylistStorage* active = f.ActivePlaylist();
             if (!active) return;
             TZOLVPlaylistStorageFocusedObjectInfo info;
             active->GetFocusedObjectInfo(info);
             // Checks again at the moment of the click, as the focus or the playing item may have
             // changed since the action was last enabled.
             if (info.FocusedItem && PlaylistController()->CanInsertAfterCurrentItem(info.FocusedItem))
                 PlaylistController()->InsertAfterCurrentItem(info.FocusedItem);
         }},
        {u"acQueueClear", [](F&, A*) { PlaylistController()->Queue()->Clear(); }},
        {u"acQueueManager", OpenDialog<TZOLVMainFormDialog::QueueManager, 0>},
        {u"acSearchQuick",
         [](F&, A*) {
             if (ZOLVMainFormHooks().QuickSearch) ZOLVMainFormHooks().QuickSearch();
         }},
        {u"acSendTo", OpenDialog<TZOLVMainFormDialog::SendTo, 0>},
        {u"acSendToTagEditor", SendActiveFilesTo<atkTagEditor, gfoCheckExists | gfoCollapseVirtualFiles |
                                                                   gfoExcludeURL | gfoSelected>},
        {u"acSendToAudioConverter",
         SendActiveFilesTo<atkAudioConverter, gfoCheckExists | gfoExcludeURL | gfoSelected>},
        {u"acUtilsTagEditor", tool},
        {u"acUtilsAudioLibrary", tool},
        {u"acUtilsAudioConverter", tool},
        {u"acOptionHotkeys", OpenDialog<TZOLVMainFormDialog::HotkeysPage, 0>},
        {u"acOptionSkins", OpenDialog<TZOLVMainFormDialog::SkinsPage, 0>},
        {u"acOptionLangs", OpenDialog<TZOLVMainFormDialog::LanguagesPage, 0>},
    };
    return table;
}

TCustomAction* TZOLVMainForm::RequireAction(const UnicodeString& name) const {
    // Like FindAction, but throws instead of returning null, so the set-up code can use the result
    // directly.
    if (TCustomAction* action = FindAction(name)) return action;
    throw Exception(u"The main form has no action \"" + name + u"\"");
}
