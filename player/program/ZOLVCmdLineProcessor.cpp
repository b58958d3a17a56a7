/*
 * Turns command texts, such as those of a started process, into named commands and runs them. A
 * text is split into a command and its parameters; one that is no known switch is classed by its
 * first line as audio file, playlist, skin or folder and gets the matching command. Found commands
 * wait in a queue until RunQueuedCommands, and run at once after it. The table is filled by the
 * constructor with the built-in commands, while the player commands need a separate
 * RegisterPlayerCommands. One processor serves the process, made on first use and freed at unit
 * shutdown.
 */
#include "player/program/ZOLVCmdLineProcessor.h"

#include "player/app/services/ZOLV.Bookmarks.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/Ticks.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Messages.h"
#include "platform/win/WinUser.h"
#include "player/app/ZOLV.PlaybackController.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/dialogs/ZOLVErrorDialog.h"
#include "shared/playlists/ZOLV.Playlists.Controller.h"
#include "shared/playlists/ZOLV.Playlists.IO.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"
#include "shared/skins/packages/RUK.Skins.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVCommandInfoItem)
ZOLV_CLASS_IMPL(TZOLVCommandProcessor)

namespace {
// Explorer starts one process a selected file: only the first of such a burst starts playback.
constexpr DWORD kAddPlayInterval = 700;
// The volume commands' step, the main window's small change.
constexpr float kVolumeStep = 0.05f;
// Core property: the main window is hidden to the tray.

std::unique_ptr<TZOLVCommandProcessor>& ProcessorSlot() {
    // Built at the first call, so it does not depend on the order in which static objects of other
    // units are set up.
    static std::unique_ptr<TZOLVCommandProcessor> processor;
    return processor;
}

// Cuts a parameter text into lines. Empty lines inside are kept, but a break at the end adds none:
// "a CR LF CR LF b" gives "a", "" and "b", while "a CR LF" gives just "a". An empty text gives no
// lines, so commands have to expect an empty list.
std::vector<UnicodeString> SplitLines(const UnicodeString& text) {
    std::vector<UnicodeString> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(u"\r\n", start);
        if (end == UnicodeString::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        // CR LF is one break; a lone CR or LF is one too.
        if (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n') ++end;
        start = end + 1;
    }
    return lines;
}

void ToList(const std::vector<UnicodeString>& files, TVUXStringList& list) {
    for (const UnicodeString& f : files)
        list.Add(f);
}

bool IsSkinExtension(const UnicodeString& name) {
    const UnicodeString ext = WideExtractFileExt(name);
    // No extension, or a lone dot, would match nothing useful in the list.
    if (ext.size() < 2) return false;
    // "*.tuz3;*.tuz2;": the extension with its dot between "*" and ";".
    const UnicodeString exts = vuxLowerCase(RUKSkinManager()->GetSupportsExts());
    // The star and semicolon around the extension force a whole match: ".tuz" is not found in
    // "*.tuz3;*.tuz2;", while ".TUZ3" is, as both sides are in lower case.
    return exts.find(u"*" + vuxLowerCase(ext) + u";") != UnicodeString::npos;
}

void ChangeVolume(float delta) {
    TJEBPlayerVolumeSettings& volume = PlaybackController()->Player().VolumeSettings();
    // The level stays within 0 and 1, so a step up from 0.98 ends at 1.0 and not at 1.03.
    volume.SetLevel(std::clamp(volume.Level() + delta, 0.0f, 1.0f));
}

void Restore() {
    // The property is cleared before the callback, so whatever the callback asks already sees the
    // window as not hidden.
    SetCoreProperty(prop::HiddenToTray, Integer(0));
    if (const auto& proc = TZOLVBuiltInCommands::RestoreProc()) proc();
}

// A package that is refused because it does not read as a skin says so, as loading it would.
bool InstallSkins(const std::vector<UnicodeString>& params) {
    TRUKSkinManager* manager = RUKSkinManager();
    bool any = false;
    // A package that fails does not stop the others, and one success is enough for true. An error
    // is shown just for an existing file with a skin's extension; other names are passed over
    // silently. An empty list returns false, which the callers rely on before they read params[0].
    for (const UnicodeString& name : params) {
        if (manager->InstallSkin(name)) {
            any = true;
        } else if (WideIsOurFile(manager->GetSupportsExts(), name) && WideFileExists(name)) {
            ShowErrorDialog(u"Can't load skin \"" + WideExtractFileName(name) + u"\": Invalid skin format.");
        }
    }
    return any;
}

// Finds a playlist by name or makes it. The clear flag matters just for one that exists already,
// as a new one starts empty.
TZOLVPlaylistStorage* FindOrCreate(const UnicodeString& name, bool clear) {
    TZOLVPlaylistController* controller = PlaylistController();
    TZOLVPlaylistStorage* playlist = nullptr;
    if (controller->FindStorageByName(name, playlist)) {
        if (clear) playlist = controller->GetStorage(name, false, true, false);
        return playlist;
    }
    playlist = controller->GetStorage(name, true, false, true);
    return playlist;
}

// Takes a range so that callers can leave out leading parameters, such as the playlist's name,
// without copying the rest. A null playlist is ignored.
void AddWithoutExpanding(TZOLVPlaylistStorage* playlist, std::vector<UnicodeString>::const_iterator first,
                         std::vector<UnicodeString>::const_iterator last) {
    if (!playlist) return;
    TVUXStringList list;
    for (auto it = first; it != last; ++it)
        list.Add(*it);
    playlist->AddNoExpand(&list, 0);
}
} // namespace

// --- TZOLVCommandInfoItem ---------------------------------------------------------------------

std::unique_ptr<TZOLVCommandInfoItem> TZOLVCommandInfoItem::Create1(const UnicodeString& name,
                                                                    TCustomAction* action, bool opensFiles) {
    auto item = std::make_unique<TZOLVCommandInfoItem>();
    item->name_ = name;
    // The action is kept by pointer, so it has to outlive the item. A null one is allowed and
    // makes a command that does nothing.
    item->action_ = action;
    item->opensFiles_ = opensFiles;
    return item;
}

std::unique_ptr<TZOLVCommandInfoItem>
TZOLVCommandInfoItem::Create2(const UnicodeString& name, bool opensFiles, TZOLVCommandCallback callback) {
    auto item = std::make_unique<TZOLVCommandInfoItem>();
    item->name_ = name;
    item->callback_ = std::move(callback);
    item->opensFiles_ = opensFiles;
    return item;
}

// An action takes precedence and gets no parameters. A callback receives the command's name, so
// one function can serve several commands, and the parameters one per line. With neither, nothing
// happens.
void TZOLVCommandInfoItem::Run(const UnicodeString& params) const {
    if (action_) {
        action_->Execute();
        return;
    }
    if (callback_) callback_(name_, SplitLines(params));
}

// --- TZOLVCommandProcessor --------------------------------------------------------------------

TZOLVCommandProcessor::TZOLVCommandProcessor() {
    // The player commands are not part of this, so "/PLAY" and the like are unknown until
    // RegisterPlayerCommands is called.
    TZOLVBuiltInCommands::Register(this);
}

TZOLVCommandProcessor::~TZOLVCommandProcessor() = default;

void TZOLVCommandProcessor::Split(const UnicodeString& text, UnicodeString& command,
                                  UnicodeString& params) const {
    SplitSwitch(text, command, params);
    // An absolute path starts with '/' as a switch does: a text whose first word names no
    // command is taken as a name.
    TZOLVCommandInfoItem* item = nullptr;
    // "/PLAY" is found and stays a switch. "/music/my song.mp3" is first cut at its space into
    // "/music/my", which names no command, so the whole text is taken again as a name and becomes
    // "/FILE". An unknown switch with "-" is not retried.
    if (!text.empty() && text[0] == u'/' && !Find(command, item)) SplitName(text, command, params);
}

// The command ends at the first space, "=" or CR LF, and the rest is the parameters: /FILE="/a
// b.mp3" gives "/FILE" and /a b.mp3 without its quotes. A text that starts with neither mark goes
// to SplitName.
void TZOLVCommandProcessor::SplitSwitch(const UnicodeString& text, UnicodeString& command,
                                        UnicodeString& params) {
    command.clear();
    params.clear();
    if (text.empty()) return;
    if (text[0] == u'-' || text[0] == u'/') {
        std::size_t end = text.size();
        // Length of the separator to leave out: one for a space or "=", two for CR LF.
        std::size_t skip = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (c == u' ' || c == u'=') {
                end = i;
                skip = 1;
                break;
            }
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                end = i;
                skip = 2;
                break;
            }
        }
        command = text.substr(0, end);
        // A separator at the very end, as in "/FILE=", makes the start equal to the size, which
        // substr accepts and answers with an empty text.
        if (end < text.size()) params = text.substr(end + skip);
        if (params.size() > 2 && params.front() == u'"' && params.back() == u'"')
            params = params.substr(1, params.size() - 2);
        return;
    }
    SplitName(text, command, params);
}

// The first line alone picks the command, but all lines are passed on: an audio file followed by a
// playlist goes to "/FILE" with both names.
void TZOLVCommandProcessor::SplitName(const UnicodeString& text, UnicodeString& command,
                                      UnicodeString& params) {
    std::size_t lineEnd = text.find(u"\r\n");
    const UnicodeString first = lineEnd == UnicodeString::npos ? text : text.substr(0, lineEnd);
    switch (ClassifyName(first)) {
    case ncFile:
        command = u"/FILE";
        break;
    case ncPlaylist:
        command = u"/PLS";
        break;
    case ncFolder:
        command = u"/DIR";
        break;
    case ncSkin:
        command = u"/SKIN";
        break;
    default:
        // A blank matches none of the names registered here, so ProcessCommandLine finds no
        // command and drops the text.
        command = u" ";
        break;
    }
    params = text;
}

// The first test that fits wins, so the order matters: a folder whose name already passes as a
// file, playlist or skin is not classed as a folder.
TZOLVNameClass TZOLVCommandProcessor::ClassifyName(const UnicodeString& name) {
    if (name.empty()) return ncUnknown;
    // There may be no file manager yet; the audio test is then left out and the others still run.
    if (TZOLVFileManager* manager = TZOLVFileManager::Instance())
        if (manager->KnownFormats()->IsSupported(name, {ffcAudio, ffcCompactDisk})) return ncFile;
    if (PlaylistFormatManager()->CanLoad(name)) return ncPlaylist;
    if (IsSkinExtension(name)) return ncSkin;
    if (WideDirectoryExists(name)) return ncFolder;
    return ncUnknown;
}

// Unknown commands are dropped without a message. The command is looked up now even if it runs
// later, so it has to be registered before its text arrives.
void TZOLVCommandProcessor::ProcessCommandLine(const UnicodeString& text) {
    if (text.empty()) return;
    UnicodeString command, params;
    Split(text, command, params);
    TZOLVCommandInfoItem* item = nullptr;
    if (!Find(command, item)) return;
    if (started_)
        item->Run(params);
    else
        queue_.push_back({params, item});
}

void TZOLVCommandProcessor::RegisterAction(const UnicodeString& name, TCustomAction* action,
                                           bool opensFiles) {
    // Names are not checked for duplicates; Find returns the first match, so a later command of
    // the same name is not reached.
    commands_.push_back(TZOLVCommandInfoItem::Create1(name, action, opensFiles));
}

void TZOLVCommandProcessor::RegisterCallback(const UnicodeString& name, bool opensFiles,
                                             TZOLVCommandCallback callback) {
    commands_.push_back(TZOLVCommandInfoItem::Create2(name, opensFiles, std::move(callback)));
}

std::vector<UnicodeString> TZOLVCommandProcessor::CommandNames() const {
    std::vector<UnicodeString> names;
    for (const auto& command : commands_)
        names.push_back(command->Name());
    return names;
}

// When both names start with a mark, the marks are left out and the rest compared without case, so
// "-play" finds "/PLAY" and "/embedding" finds "-Embedding". On a miss the item is set to null.
bool TZOLVCommandProcessor::Find(const UnicodeString& name, TZOLVCommandInfoItem*& item) const {
    // A switch may start with either mark, whichever the table names it with.
    auto isMark = [](char16_t c) { return c == u'/' || c == u'-'; };
    for (const auto& command : commands_) {
        const UnicodeString& own = command->Name();
        if (!own.empty() && !name.empty() && isMark(own[0]) && isMark(name[0])
                ? WideSameText(own.substr(1), name.substr(1))
                : WideSameText(own, name)) {
            item = command.get();
            return true;
        }
    }
    item = nullptr;
    return false;
}

void TZOLVCommandProcessor::RunQueuedCommands() {
    // Set before the first command runs, so that a text that arrives meanwhile is run at once and
    // not queued where nobody would pick it up.
    started_ = true;
    // A command may queue nothing more (started), but it may reset the processor (an "/EXIT"
    // that closes the main form at once): run from a copy, and stop when the table went.
    const std::vector<TQueued> queued = std::move(queue_);
    // A moved-from vector has no promised contents, so it is emptied explicitly.
    queue_.clear();
    for (const TQueued& entry : queued) {
        // Reset clears started_ and destroys the items the remaining entries point to, so this has
        // to be tested before each item is touched.
        if (!started_) break;
        entry.item->Run(entry.params);
    }
}

// Tells whether startup is going to open files by itself. It has to be asked before
// RunQueuedCommands, which empties the queue.
bool TZOLVCommandProcessor::HasQueuedFileCommands() const {
    for (const TQueued& entry : queue_)
        if (entry.item->OpensFiles()) return true;
    return false;
}

// Clears started_ as well, which is what stops a running RunQueuedCommands. The built-in commands
// are gone too and are not registered again here, so later texts find nothing.
void TZOLVCommandProcessor::Reset() {
    started_ = false;
    queue_.clear();
    commands_.clear();
}

void TZOLVCommandProcessor::AddToPlaylist(TZOLVPlaylistStorage* playlist,
                                          const std::vector<UnicodeString>& files, bool play) {
    const DWORD now = GetTickCount();
    // The subtraction is unsigned and stays right when the tick count wraps: from 0xFFFFFF00 to
    // 0x100 it gives 512 ms. haveLastAdd_ covers the first call, when there is no earlier tick to
    // compare with.
    const bool longAgo = !haveLastAdd_ || now - lastAddTick_ > kAddPlayInterval;
    haveLastAdd_ = true;
    // Renewed at each call, even without a playlist or playback, so the gap is measured from the
    // previous add and not from the first. Adds at 0, 500 and 1000 ms are one burst, and the last
    // two do not restart playback.
    lastAddTick_ = now;
    if (!playlist) return;
    TZOLVPlaylistStorageAddingOptions options = psaoSortItems | psaoRecursive;
    if (play && longAgo) options |= psaoStartPlayback;
    TVUXStringList list;
    ToList(files, list);
    playlist->Add(&list, options);
    PlaylistController()->SetActiveStorage(playlist);
}

// Picks the target playlist from the import settings and hands the files to AddToPlaylist. An
// empty list changes nothing.
void TZOLVCommandProcessor::ImportFiles(const std::vector<UnicodeString>& files, bool play) {
    if (files.empty()) return;
    TZOLVPlaylistToolsSettings& tools = PlaylistTools();
    TZOLVPlaylistController* controller = PlaylistController();
    // With "new playlist" set, a single playlist file is opened as a playlist of its own, not
    // added as entries to another. It starts playing directly, outside the interval check of
    // AddToPlaylist.
    if (tools.ActionOnFilesImport == ptkNewPlaylist && files.size() == 1 &&
        ClassifyName(files[0]) == ncPlaylist) {
        TZOLVPlaylistStorage* playlist = controller->AddStorageFromFile(files[0], true);
        if (playlist && play)
            if (TZOLVPlaybackController* playback = PlaybackController())
                playback->PlayStorage(playlist, -1, 0);
        return;
    }
    TZOLVPlaylistStorage* target = nullptr;
    // A single audio file can go to the current playlist by its own option, whatever the general
    // import setting says. That is why this test comes before the one for the default playlist.
    if (tools.ActionOnFilesImport == ptkCurrentPlaylist ||
        (tools.ImportToCurrentWhenSingleFile && files.size() == 1 && ClassifyName(files[0]) == ncFile)) {
        target = controller->GetActiveStorage();
        // Without an active playlist the default one takes its place.
        if (!target) target = controller->GetStorageDefault(true, false, true);
    } else if (tools.ActionOnFilesImport == ptkDefaultPlaylist) {
        target = controller->GetStorageDefault(true, false, true);
    } else {
        UnicodeString name;
        // No name means no import: this returns before AddToPlaylist, so the burst time is not
        // touched either.
        if (!GetNewPlaylistName(name, tools.PromptForNewPlaylistName)) return;
        target = controller->GetStorage(name, true, false, true);
    }
    AddToPlaylist(target, files, play);
}

// --- Built-in commands ------------------------------------------------------------------------

std::function<void(const UnicodeString&)>& TZOLVBuiltInCommands::ShowSkinOptionsProc() {
    // Empty until the program sets it through the returned reference, so callers test it before
    // the call. The three functions below work the same way.
    static std::function<void(const UnicodeString&)> proc;
    return proc;
}

std::function<void(const UnicodeString&)>& TZOLVBuiltInCommands::ApplySkinProc() {
    static std::function<void(const UnicodeString&)> proc;
    return proc;
}

std::function<void(Integer)>& TZOLVBuiltInCommands::ShowOptionsProc() {
    static std::function<void(Integer)> proc;
    return proc;
}

std::function<void()>& TZOLVBuiltInCommands::RestoreProc() {
    static std::function<void()> proc;
    return proc;
}

// The flag after each name says whether the command opens files, which HasQueuedFileCommands
// reports. The callbacks keep p as a plain pointer, which holds because p itself stores them.
void TZOLVBuiltInCommands::Register(TZOLVCommandProcessor* p) {
    using Params = const std::vector<UnicodeString>&;
    using Name = const UnicodeString&;
    // The autoplay setting is read when the command runs, not when it is registered, so a later
    // change counts.
    auto import = [p](Name, Params params) { p->ImportFiles(params, PlaylistTools().AutoPlayAfterImport); };

    p->RegisterCallback(u"/ADD_PLAY", true, [p](Name, Params params) { p->ImportFiles(params, true); });
    // Files, playlists and folders become bookmarks, in one update (one write of the file).
    p->RegisterCallback(u"/BOOKMARK", false, [](Name, Params params) {
        TVUXStringList files;
        for (const UnicodeString& name : params) {
            const TZOLVNameClass c = TZOLVCommandProcessor::ClassifyName(name);
            if (c == ncFile || c == ncPlaylist || c == ncFolder) files.Add(name);
        }
        // The manager is not asked for when no name qualified, as with skins or unknown names
        // alone.
        if (files.Count() > 0) BookmarksManager()->AddFiles(&files);
    });
    // Asks the CD audio plug-in's service, which no plug-in of this system registers yet.
    p->RegisterCallback(u"/CDA", true, [](Name, Params) {});
    p->RegisterCallback(u"/DIR", true, import);
    p->RegisterCallback(u"/FILE", true, import);
    // Adds to the active playlist whatever the import settings say. AddToPlaylist copes with there
    // being none.
    p->RegisterCallback(u"/INSERT", true, [p](Name, Params params) {
        p->AddToPlaylist(PlaylistController()->GetActiveStorage(), params, PlaylistTools().AutoPlayAfterAdd);
    });
    p->RegisterCallback(u"/PLS", true, import);
    p->RegisterCallback(u"/RESTORE", false, [](Name, Params) { Restore(); });
    p->RegisterCallback(u"/SKIN", false, [](Name, Params params) {
        // True means at least one name was given, so params[0] below exists.
        if (!InstallSkins(params)) return;
        if (const auto& proc = ShowSkinOptionsProc()) proc(params[0]);
    });
    p->RegisterCallback(u"/SKIN_APPLY", false, [](Name, Params params) {
        if (InstallSkins(params))
            if (const auto& proc = ApplySkinProc()) proc(WideExtractFileName(params[0]));
        // The window comes back even when no skin could be installed.
        Restore();
    });
    // Has neither action nor callback, so running it does nothing. Being registered still makes it
    // a known switch, and while queued it counts as opening files.
    p->RegisterAction(u"-Embedding", nullptr, true);
    // Unlike "/INSERT" this goes around AddToPlaylist, so it neither starts playback nor renews
    // the burst time.
    p->RegisterCallback(u"/QUEUE", false, [](Name, Params params) {
        TZOLVPlaylistStorage* playlist = PlaylistController()->GetActiveStorage();
        if (!playlist || params.empty()) return;
        TVUXStringList list;
        ToList(params, list);
        playlist->Add(&list, psaoSortItems | psaoRecursive | psaoAddInQueue);
    });
    p->RegisterCallback(u"/OPTIONFRAME", false, [](Name, Params params) {
        Integer page = 0;
        // A missing or non-numeric page ends the command without opening the options.
        if (params.empty() || !TryStrToInt(params[0], page)) return;
        if (const auto& proc = ShowOptionsProc()) proc(page);
    });
    p->RegisterCallback(u"/AL_MSG_ADD", true, [](Name, Params params) {
        // The first line is the playlist's name and the rest are files, so fewer than two lines
        // leave nothing to add.
        if (params.size() <= 1) return;
        AddWithoutExpanding(FindOrCreate(params[0], false), params.begin() + 1, params.end());
    });
    // Takes a start index, a playlist name and then files, one a line: "1", "Mix", "a.mp3",
    // "b.mp3" refills "Mix" with two files and plays from index 1. An existing playlist is cleared
    // first, so the index counts within the new files.
    p->RegisterCallback(u"/AL_MSG_PLAY", true, [](Name, Params params) {
        if (params.size() <= 2) return;
        Integer index = -1;
        // Set again because a failed conversion may have changed it; -1 leaves the choice of entry
        // to PlayStorage.
        if (!TryStrToInt(params[0], index)) index = -1;
        TZOLVPlaylistStorage* playlist = FindOrCreate(params[1], true);
        if (!playlist) return;
        AddWithoutExpanding(playlist, params.begin() + 2, params.end());
        if (TZOLVPlaybackController* playback = PlaybackController())
            playback->PlayStorage(playlist, index, 0);
    });
}

// Kept apart from Register because these commands use the playback controller without testing it:
// it has to exist by the time one of them runs.
void TZOLVBuiltInCommands::RegisterPlayerCommands(TZOLVCommandProcessor* p) {
    using Params = const std::vector<UnicodeString>&;
    using Name = const UnicodeString&;
    p->RegisterCallback(u"/PLAY", false, [](Name, Params) { PlaybackController()->Play(); });
    p->RegisterCallback(u"/PLAYPAUSE", false, [](Name, Params) {
        TZOLVPlaybackController* controller = PlaybackController();
        // Pauses just while playing; from any other state, paused or stopped, it goes to Play.
        if (controller->Player().GetState() == opsPlay)
            controller->Player().Pause();
        else
            controller->Play();
    });
    p->RegisterCallback(u"/PAUSE", false, [](Name, Params) { PlaybackController()->Player().Pause(); });
    p->RegisterCallback(u"/STOP", false, [](Name, Params) { PlaybackController()->Player().Stop(); });
    p->RegisterCallback(u"/NEXT", false, [](Name, Params) { PlaybackController()->Next(); });
    p->RegisterCallback(u"/PREV", false, [](Name, Params) { PlaybackController()->Prev(); });
    p->RegisterCallback(u"/MUTE", false, [](Name, Params) {
        TJEBPlayerVolumeSettings& volume = PlaybackController()->Player().VolumeSettings();
        volume.SetMute(!volume.Mute());
    });
    // One step is 0.05 on a scale from 0 to 1, so twenty of them cover the whole range.
    p->RegisterCallback(u"/VOLUP", false, [](Name, Params) { ChangeVolume(kVolumeStep); });
    p->RegisterCallback(u"/VOLDWN", false, [](Name, Params) { ChangeVolume(-kVolumeStep); });
    // As the exit action: the main form's close runs after the command has returned.
    p->RegisterCallback(u"/EXIT", false,
                        [](Name, Params) { PostMessageW(Application->MainFormHandle(), WM_CLOSE, 0, 0); });
}

// --- The process's processor ------------------------------------------------------------------

TZOLVCommandProcessor* CommandProcessor() {
    // Creates the processor on demand, so a call after CommandProcessorFree would build a new one.
    // Code that runs during shutdown should ask CommandProcessorIfExists and accept null.
    if (!ProcessorSlot()) ProcessorSlot() = std::make_unique<TZOLVCommandProcessor>();
    return ProcessorSlot().get();
}

TZOLVCommandProcessor* CommandProcessorIfExists() {
    return ProcessorSlot().get();
}

void CommandProcessorFree() {
    ProcessorSlot().reset();
}

// Freed before the playback controller (800) goes.
RTL_REGISTER_UNIT("ZOLV3", 850, "ZOLVCmdLineProcessor", nullptr, &CommandProcessorFree);
