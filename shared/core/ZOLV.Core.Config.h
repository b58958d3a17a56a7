#pragma once
// The profile folder, the standard folders by path identifier and the main configuration.
//
// The main configuration is "<profile><executable name>.ini", kept in UTF-16 LE with a byte
// order mark. Each save keeps the previous file as "<name>.bak", which is loaded when the main
// file holds no section (missing, empty or damaged).
//
// Threading story: main thread only (the configuration service refuses other threads).

#include "runtime/foundation/VUX.INI.h"

#include <initializer_list>

// Standard path identifiers.
constexpr Integer ZOLV_PATH_PROFILE = 0;
constexpr Integer ZOLV_PATH_PLAYLISTS = 1;
constexpr Integer ZOLV_PATH_LANGS = 2;
constexpr Integer ZOLV_PATH_PROFILE_SKINS = 3;
constexpr Integer ZOLV_PATH_PLUGINS = 4;
constexpr Integer ZOLV_PATH_ICONS = 5;
constexpr Integer ZOLV_PATH_AUDIOLIBRARY = 6;
constexpr Integer ZOLV_PATH_ENCODERS = 8;
constexpr Integer ZOLV_PATH_HELP = 9;
constexpr Integer ZOLV_PATH_SKINS = 11;
constexpr Integer ZOLV_PATH_SYSTEM = 20;
constexpr Integer ZOLV_PATH_SYSTEM_DATA = 21;

class TZOLVConfigFile : public TVUXIniFile {
    ZOLV_CLASS(TZOLVConfigFile, TVUXIniFile)
public:
    // Loads the file (or its backup when the file holds no section); saves itself when freed.
    explicit TZOLVConfigFile(const UnicodeString& fileName);
    ~TZOLVConfigFile() override;

    // Keeps the file being replaced as "<name>.bak", then writes the new one atomically.
    bool UpdateFile() override;

private:
    // The contents came from the backup: the damaged main file is not kept as the backup.
    bool loadedFromBackup_ = false;
};

// The folder of the running executable with a trailing '/'. A host or a test may place it
// elsewhere (an empty text returns to the executable's folder).
UnicodeString ConfigProgramPath();
void ConfigSetProgramPath(const UnicodeString& path);
// A program folder below /usr (an installed package's) is never written: no folder is made in
// it, the INI file beside the program is only read, the profile is the user's, and nothing is
// installed into or removed from its folders. Elsewhere (the build's program folder, a copy the
// user unpacked) the program folder is the program's own.
bool ConfigProgramPathIsReadOnly();

// Remembers the profile folder and creates the standard folders 0, 1, 2, 3, 11, 4, 5, 6 and 9
// (or the ones given; those of a read-only program folder are left as they are); folders that
// cannot be made are left to fail later on their own.
void ConfigInitialize(const UnicodeString& profilePath);
void ConfigInitialize(const UnicodeString& profilePath, std::initializer_list<Integer> pathIDs);
// Forgets the profile and frees the main configuration, which saves itself.
void ConfigFinalize();
bool ConfigIsInitialized();
// The folder of a path identifier (unknown ones give the profile); raises before
// ConfigInitialize.
UnicodeString ConfigGetPath(Integer pathID);
// Created on first use; raises before ConfigInitialize.
TZOLVConfigFile* GlobalConfig();

// The user's application-data folder with a trailing '/' ($XDG_CONFIG_HOME, else ~/.config/).
UnicodeString ConfigUserAppDataPath();
