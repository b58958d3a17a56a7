/*
 * Keeps the program folder, the profile folder and the main configuration in one shared state, and
 * derives the standard folders from the first two. ConfigInitialize has to come before
 * ConfigGetPath and GlobalConfig, which raise while the profile path is empty. GlobalConfig
 * creates the file object on first use; ConfigFinalize destroys it, which saves it when AutoSave
 * is on.
 */
#include "shared/core/ZOLV.Core.Config.h"

#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/AtomicFile.h"
#include "platform/win/FileOps.h"
#include "runtime/foundation/VUX.FileUtils.h"

#include <cstdlib>
#include <memory>

ZOLV_CLASS_IMPL(TZOLVConfigFile)

namespace {
struct TConfigState {
    UnicodeString programPath;
    UnicodeString profilePath;
    std::unique_ptr<TZOLVConfigFile> config;
};

TConfigState& ConfigState() {
    static TConfigState state;
    return state;
}

void CheckInitialized() {
    if (ConfigState().profilePath.empty()) throw Exception(u"CoreConfig is not initalized");
}
} // namespace

TZOLVConfigFile::TZOLVConfigFile(const UnicodeString& fileName) : TVUXIniFile(fileName, true) {
    const UnicodeString backup = fileName + u".bak";
    if (GetSectionCount() == 0 && WideFileExists(backup)) {
        LoadFromFile(backup);
        // Points later saves at the main file instead of the backup just read.
        SetFileName(fileName);
        // Loading the backup is not a change in itself: UpdateFile rewrites the main file only
        // once something modifies the contents.
        SetModified(false);
        loadedFromBackup_ = true;
    }
    SetEncoding(stUnicode);
}

TZOLVConfigFile::~TZOLVConfigFile() {
    // The base destructor would save without the backup step.
    if (AutoSave()) UpdateFile();
}

bool TZOLVConfigFile::UpdateFile() {
    if (FileName().empty()) return false;
    if (!Modified()) {
        // Nothing to write counts as success, and RunAfterUpdate runs as it does after a real
        // save.
        RunAfterUpdate();
        return true;
    }
    TMemoryStream memory;
    SaveToStream(&memory, Encoding());
    // The new file is complete on disk before the old one moves aside; should the process die
    // between the two renames, the next start loads the backup, which is the old file.
    win::AtomicFileWriter writer(FileName());
    if (!writer.IsOpen() || !writer.Write(memory.Memory(), static_cast<std::size_t>(memory.Size())))
        return false;
    const UnicodeString backup = FileName() + u".bak";
    // No rotation after a load from the backup: moving the damaged main file over it would destroy
    // the copy that was loaded. A failed move does not stop the save; rotated stays false, so
    // there is nothing to undo.
    const bool rotated = !loadedFromBackup_ && WideFileExists(FileName()) &&
                         MoveFileExW(FileName().c_str(), backup.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!writer.Commit()) {
        // Puts the old file back under its name. Modified is not cleared on this path, so a later
        // call tries again.
        if (rotated) MoveFileExW(backup.c_str(), FileName().c_str(), MOVEFILE_REPLACE_EXISTING);
        return false;
    }
    loadedFromBackup_ = false;
    SetModified(false);
    RunAfterUpdate();
    return true;
}

UnicodeString ConfigProgramPath() {
    const UnicodeString& path = ConfigState().programPath;
    return path.empty() ? WideSelfPath() : path;
}

void ConfigSetProgramPath(const UnicodeString& path) {
    ConfigState().programPath = WideIncludeTrailingPathDelimiter(path);
}

void ConfigInitialize(const UnicodeString& profilePath) {
    ConfigInitialize(profilePath, {0, 1, 2, 3, 11, 4, 5, 6, 9});
}

bool ConfigProgramPathIsReadOnly() {
    // Matches the prefix at position 0 only: /usr/lib/app/ counts, /usrdata/app/ does not. It
    // tests the text, not permissions.
    return ConfigProgramPath().rfind(u"/usr/", 0) == 0;
}

void ConfigInitialize(const UnicodeString& profilePath, std::initializer_list<Integer> pathIDs) {
    // Set first because ConfigGetPath raises without it. A configuration already created keeps its
    // old file, so switching profiles needs ConfigFinalize before this.
    ConfigState().profilePath = WideIncludeTrailingPathDelimiter(profilePath);
    const bool programReadOnly = ConfigProgramPathIsReadOnly();
    const UnicodeString program = ConfigProgramPath();
    for (Integer id : pathIDs) {
        const UnicodeString path = ConfigGetPath(id);
        if (programReadOnly && path.rfind(program, 0) == 0) continue;
        WideMakePath(path);
    }
}

void ConfigFinalize() {
    TConfigState& state = ConfigState();
    // Cleared before the reset, so code run by the final save already sees an uninitialized state;
    // the save itself uses the file's own name.
    state.profilePath.clear();
    state.config.reset();
}

bool ConfigIsInitialized() {
    return !ConfigState().profilePath.empty();
}

UnicodeString ConfigGetPath(Integer pathID) {
    CheckInitialized();
    const UnicodeString& profile = ConfigState().profilePath;
    const UnicodeString program = ConfigProgramPath();
    switch (pathID) {
    case ZOLV_PATH_PLAYLISTS:
        return profile + u"PLS/";
    case ZOLV_PATH_LANGS:
        return program + u"Langs/";
    case ZOLV_PATH_PROFILE_SKINS:
        return profile + u"Skins/";
    case ZOLV_PATH_PLUGINS:
        return program + u"Plugins/";
    case ZOLV_PATH_ICONS:
        return program + u"Icons/";
    case ZOLV_PATH_AUDIOLIBRARY:
        return profile + u"AudioLibrary/";
    case ZOLV_PATH_ENCODERS:
        return ConfigGetPath(ZOLV_PATH_SYSTEM) + u"Encoders/";
    case ZOLV_PATH_HELP:
        return program + u"Help/";
    case ZOLV_PATH_SKINS:
        return program + u"Skins/";
    case ZOLV_PATH_SYSTEM:
        return program + u"System/";
    case ZOLV_PATH_SYSTEM_DATA:
        return ConfigGetPath(ZOLV_PATH_SYSTEM) + u"Data/";
    default:
        return profile;
    }
}

TZOLVConfigFile* GlobalConfig() {
    CheckInitialized();
    TConfigState& state = ConfigState();
    if (!state.config)
        state.config = std::make_unique<TZOLVConfigFile>(
            state.profilePath + WideExtractFileNameWithoutExt(WideSelfExeName()) + u".ini");
    // The state keeps ownership; the pointer is dead after ConfigFinalize.
    return state.config.get();
}

UnicodeString ConfigUserAppDataPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored. The fallback with a missing or empty HOME is
    // /.config/.
    if (xdg && xdg[0] == '/') return WideIncludeTrailingPathDelimiter(rtl::Utf8ToUtf16(xdg));
    const char* home = std::getenv("HOME");
    return WideIncludeTrailingPathDelimiter(rtl::Utf8ToUtf16(home && *home ? home : "/")) + u".config/";
}
