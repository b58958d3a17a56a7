#pragma once
// Our audio library engine ("ZOLV3lib.so"): the database of the files the user rated or played,
// with each file's rating mark and play statistics (play count, when it was added, first and
// last played), offered to the file manager through its statistics interface.
//
// The database is an SQLite file "AudioLibrary.db" in the session's folder (the profile's
// "AudioLibrary/", unless the setting [AudioLibrary] DataBaseFolder names another), in WAL mode
// so readers (another program of the system, the sqlite3 tool) never wait for the writer. Its
// schema is versioned (PRAGMA user_version); a file of a newer schema is not touched and the
// session fails. Every value travels as a bound parameter.
//
// What the session follows: a stream the player starts (core event 8195) counts as a play of its
// file; a file renamed (the file-change notice) takes its rows along, and so do the tracks
// inside it and, for a folder, the files below it; a file that is gone when its lock ends (a
// deletion is announced as lock and unlock) loses its rows.
//
// Threading story: the database object serves every thread under the wrapper's lock (one
// connection, so one writer in the process). The session's calls may come from any thread; the
// core event and the file-change notices arrive on the main thread, where the session also
// opens and closes. A call that comes after the close finds no database and answers nothing.

#include "runtime/audioinfo/NUQ.FileChangeNotifier.h"
#include "runtime/foundation/VUX.SQLite3.h"
#include "shared/core/ZOLV.FileManager.StatisticsLib.h"
#include "zolv/apiMessages.h"

#include <memory>
#include <mutex>

class TZOLVAudioLibrary : public TVUXSQLiteBase {
    ZOLV_CLASS(TZOLVAudioLibrary, TVUXSQLiteBase)
public:
    static constexpr Integer SchemaVersion = 1;
    static constexpr const char16_t* FileName = u"AudioLibrary.db";

    explicit TZOLVAudioLibrary(const UnicodeString& fileName);

    // Opened, with a schema this engine knows.
    bool Valid() const { return valid_; }

    // False for a file the library does not hold.
    bool GetMark(const UnicodeString& fileName, TZOLVFileMark& mark);
    bool GetStatistics(const UnicodeString& fileName, TZOLVFileStatistics& statistics);
    // Clamped to 0..5 (not a number: 0); the file is added when new.
    void SetMark(const UnicodeString& fileName, TZOLVFileMark mark);
    // One more play at the time given; the first play's time is kept.
    void FilePlayed(const UnicodeString& fileName, TDateTime when);
    // The rows of the name, of the tracks inside it ("name:part") and of the files below it
    // ("name/...") move to the new name; rows the new name had are dropped.
    void FileRenamed(const UnicodeString& oldName, const UnicodeString& newName);
    // The rows of the name and of the tracks inside it.
    void FileDeleted(const UnicodeString& fileName);
    // Play counts and play times to 0; files left without a mark are dropped.
    void ClearStatistics();
    // The files the library holds.
    Integer FileCount();

protected:
    void InitializeTables() override;

private:
    bool valid_ = false;
};

class TZOLVAudioLibrarySession : public TInterfacedObject,
                                 public IZOLVFileStatisticsLibrary,
                                 public IZOLVMessageHook,
                                 public INUQFileChangeNotification {
    ZOLV_CLASS(TZOLVAudioLibrarySession, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVFileStatisticsLibrary, IZOLVMessageHook,
                    INUQFileChangeNotification)
public:
    // Opens the database in the folder (made when missing); Library() is null when that failed.
    explicit TZOLVAudioLibrarySession(const UnicodeString& folder);
    ~TZOLVAudioLibrarySession() override;

    // Hooks the core's messages and the file-change notices (main thread).
    void Open();
    // Lets go of both and closes the database.
    void Close();
    std::shared_ptr<TZOLVAudioLibrary> Library() const;
    const UnicodeString& DataBaseFileName() const { return fileName_; }

    // IZOLVFileStatisticsLibrary
    bool GetMark(const UnicodeString& fileName, TZOLVFileMark& mark) override;
    bool GetStatistics(const UnicodeString& fileName, TZOLVFileStatistics& statistics) override;
    void SetMark(const UnicodeString& fileName, TZOLVFileMark mark) override;
    // The seed keeps no tags: nothing to take from the record.
    void Update(TNUQFileInfo*) override {}

    // IZOLVMessageHook: event 8195 (a stream started) with its record counts a play.
    void CoreMessage(uint32_t message, int32_t param1, void* param2, HRESULT& result) override;

    // INUQFileChangeNotification
    void FileLocked(const UnicodeString&) override {}
    void FileRenamed(const UnicodeString& oldFileName, const UnicodeString& newFileName) override;
    void FileUnlocked(const UnicodeString& fileName) override;

private:
    mutable std::mutex lock_;
    std::shared_ptr<TZOLVAudioLibrary> library_;
    UnicodeString fileName_;
    bool hooked_ = false;
};

// The folder the session keeps its database in: [AudioLibrary] DataBaseFolder of the main
// configuration when set, else the folder the engine was opened with.
UnicodeString AudioLibraryDataBaseFolder(const UnicodeString& sessionFolder);
constexpr const char16_t* AudioLibrarySection = u"AudioLibrary";
constexpr const char16_t* AudioLibraryFolderKey = u"DataBaseFolder";

// The open session, or null.
TZOLVAudioLibrarySession* AudioLibrarySession();
