#pragma once
// The player's command processor: a command text (the program's own command line, a second
// start's hand-over, the library browser's requests, files dropped on the skin) is split into one
// command and its parameters, looked up in the command table and run, or queued until the
// deferred start-up has run.
//
// Threading: main thread only.

#include "platform/rtl/Object.h"
#include "platform/rtl/System.h"

#include <functional>
#include <memory>
#include <vector>

class TCustomAction;
class TZOLVPlaylistStorage;

// What a bare name on a command line is.
enum TZOLVNameClass : Integer { ncUnknown = 0, ncFile = 1, ncPlaylist = 2, ncFolder = 3, ncSkin = 4 };

// Receives the command's name and its parameters, one a line.
using TZOLVCommandCallback =
    std::function<void(const UnicodeString& command, const std::vector<UnicodeString>& params)>;

class TZOLVCommandInfoItem : public TObject {
    ZOLV_CLASS(TZOLVCommandInfoItem, TObject)
public:
    static std::unique_ptr<TZOLVCommandInfoItem> Create1(const UnicodeString& name, TCustomAction* action,
                                                         bool opensFiles);
    static std::unique_ptr<TZOLVCommandInfoItem> Create2(const UnicodeString& name, bool opensFiles,
                                                         TZOLVCommandCallback callback);

    const UnicodeString& Name() const { return name_; }
    TCustomAction* Action() const { return action_; }
    bool OpensFiles() const { return opensFiles_; }
    // Runs the action (whatever its enabled state), else the callback with the parameter text
    // split into lines.
    void Run(const UnicodeString& params) const;

private:
    UnicodeString name_;
    TCustomAction* action_ = nullptr;
    TZOLVCommandCallback callback_;
    bool opensFiles_ = false;
};

class TZOLVCommandProcessor : public TObject {
    ZOLV_CLASS(TZOLVCommandProcessor, TObject)
public:
    // Registers the built-in commands.
    TZOLVCommandProcessor();
    ~TZOLVCommandProcessor() override;

    // Splits a command text: a text starting with '-' or '/' is a switch up to the first blank,
    // '=' or CR LF (the delimiter is dropped), the rest its parameters (one pair of enclosing
    // quotes removed); any other text is classified by its first line and becomes "/FILE",
    // "/PLS", "/DIR", "/SKIN" or " " (matches nothing) with the whole text as parameters. A text
    // starting with '/' whose first word names no command is a name too (an absolute path).
    void Split(const UnicodeString& text, UnicodeString& command, UnicodeString& params) const;
    // The two rules on their own, without the table.
    static void SplitSwitch(const UnicodeString& text, UnicodeString& command, UnicodeString& params);
    static void SplitName(const UnicodeString& text, UnicodeString& command, UnicodeString& params);
    // Audio file or URL, playlist, skin package, existing folder, else unknown (first match).
    static TZOLVNameClass ClassifyName(const UnicodeString& name);

    // Runs the command at once once started, else queues it; unknown commands are dropped.
    void ProcessCommandLine(const UnicodeString& text);
    void RegisterAction(const UnicodeString& name, TCustomAction* action, bool opensFiles);
    void RegisterCallback(const UnicodeString& name, bool opensFiles, TZOLVCommandCallback callback);
    // The first command of the name, compared without case; '/' and '-' lead alike.
    bool Find(const UnicodeString& name, TZOLVCommandInfoItem*& item) const;
    // The table's command names in order of registration (the manual page lists them).
    std::vector<UnicodeString> CommandNames() const;
    // From now on commands run at once; the queued ones run in arrival order.
    void RunQueuedCommands();
    bool HasQueuedFileCommands() const;
    bool Started() const { return started_; }
    Integer QueueCount() const { return Integer(queue_.size()); }
    // Back to not started with an empty table (the main form's destruction).
    void Reset();

    // Adds the files at the end (sorted, folders expanded), starting playback when asked and the
    // previous call was more than 700 ms ago, and activates the playlist.
    void AddToPlaylist(TZOLVPlaylistStorage* playlist, const std::vector<UnicodeString>& files, bool play);
    // Opens a single playlist file as a playlist of its own, else adds the files to the target
    // the playlist tools' settings choose.
    void ImportFiles(const std::vector<UnicodeString>& files, bool play);

private:
    struct TQueued {
        UnicodeString params;
        TZOLVCommandInfoItem* item;
    };
    std::vector<std::unique_ptr<TZOLVCommandInfoItem>> commands_;
    std::vector<TQueued> queue_;
    bool started_ = false;
    bool haveLastAdd_ = false;
    DWORD lastAddTick_ = 0;
};

// The commands that are not actions of the main form.
class TZOLVBuiltInCommands {
public:
    TZOLVBuiltInCommands() = delete;
    static void Register(TZOLVCommandProcessor* processor);
    // The player's commands ("/PLAY" … "/EXIT") as callbacks on the playback controller, for a
    // main form that registers no actions of its own for them.
    static void RegisterPlayerCommands(TZOLVCommandProcessor* processor);

    // What the skin and options commands open; the main form sets them (nothing happens without).
    // The skins options page at the installed file.
    static std::function<void(const UnicodeString& fileName)>& ShowSkinOptionsProc();
    // Loads the skin of that file name (without folder), showing errors.
    static std::function<void(const UnicodeString& skinName)>& ApplySkinProc();
    // Opens the options dialog at the page.
    static std::function<void(Integer page)>& ShowOptionsProc();
    // Brings the main form to the front ("/RESTORE").
    static std::function<void()>& RestoreProc();
};

// The process's processor, made on first use; freed at the program's unit finalization.
TZOLVCommandProcessor* CommandProcessor();
TZOLVCommandProcessor* CommandProcessorIfExists();
void CommandProcessorFree();
