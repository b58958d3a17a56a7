#pragma once
// Our audio library engine ("ZOLV3lib.so"): the database of the user's music library (every file
// scanned or played, with its tags, stream properties, labels, rating mark and play statistics),
// offered to the file manager through its statistics interface and to the library browser, which
// links the engine and queries its table.
//
// The database is an SQLite file "AudioLibrary.db" in the session's folder (the profile's
// "AudioLibrary/", unless the setting [AudioLibrary] DataBaseFolder names another), in WAL mode
// so readers (the player, the browser, the sqlite3 tool) never wait for the writer. Its schema is
// versioned (PRAGMA user_version, now 2): a file of the first schema (marks and plays only) is
// migrated in place, a file of a newer schema or one that is no database is not touched and the
// session fails.
//
// Table "MediaBase": `ID`, `iDriveID` (the mount point that held the file when it was added,
// table "MountPoints"), `sName` (the full POSIX path or "<container>:<part>", unique), the texts
// `sTitle` `sArtist` `sAlbumArtist` `sAlbum` `sGenre` `sDate` `sTrack` (the number part) `sDisk`
// (the number part) `sComposer` `sPublisher`, `sLabels` (label IDs joined by "/", table
// "Labels"), `iFreq` (Hz) `iBitrate` (kbit/s) `iChannels` `iDuration` (ms) `iSize` (bytes)
// `iBPM`, `iMark` (0..5, fractions allowed), `iPlayCount`, `dAdded` `dFirstPlayed` `dPlaying`
// (TDateTime values) and `iModified` (the file's modification time when its tags were read, Unix
// ms). Every value travels as a bound parameter.
//
// SQL functions on every connection of the engine: GroupChar(text) (the initial the browser's
// index bar files a value under, rtl::IndexLetter) and ExtractExt(name) (the extension, upper-cased,
// of a file name; of the container for a track inside one); the wrapper's KeyContains, KeyExclude
// and KeyInclude.
//
// Writes of scans: between BeginUpdate and EndUpdate the files added are kept and written 500 at
// a time, each batch one transaction, so other threads (the window's queries) wait only for a
// batch's writing and a crash loses only the batch that was not yet written.
//
// What the session follows: a stream the player starts (evt::StreamStarted) counts as a play of its
// file (a file new to the library comes with the record's tags); a file renamed (the file-change
// notice) takes its rows along, and so do the tracks inside it and, for a folder, the files below
// it; a file that is gone when its lock ends (a deletion is announced as lock and unlock) loses its
// rows. Changes of the library are announced by the core messages of the names
// AudioLibFileInfoChangedName and AudioLibLabelsChangedName, on the main thread.
//
// Threading story: the database object serves every thread under the wrapper's lock (one
// connection, so one writer in the process); the batch of pending files and the label and
// play-count caches are guarded by that lock too. The session's calls may come from any thread;
// the core event and the file-change notices arrive on the main thread, where the session also
// opens and closes. A call that comes after the close finds no database and answers nothing.
// Notices raised on another thread are queued to the main thread.

#include "runtime/audioinfo/NUQ.FileChangeNotifier.h"
#include "runtime/foundation/VUX.SQLite3.h"
#include "shared/core/ZOLV.FileManager.StatisticsLib.h"
#include "shared/core/audiolib/ZOLV.AudioLibrary.Query.h"
#include "zolv/apiMessages.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class TZOLVAudioLibrary;

// A result row cursor of the engine.
class ZOLV_AUDIOLIB_API TZOLVAudioLibraryTable : public TVUXSQLiteTable {
    ZOLV_CLASS(TZOLVAudioLibraryTable, TVUXSQLiteTable)
public:
    using TVUXSQLiteTable::TVUXSQLiteTable;
    static TVUXSQLiteTable* Create(TVUXSQLiteBase* base, sqlite3_stmt* statement) {
        return new TZOLVAudioLibraryTable(base, statement);
    }
    // The row's "ID" (-1 without that column).
    Int64 ReadID();
    // The row's full file name ("sName").
    UnicodeString ReadFileName();
    // A column by name, nothing (0, empty) when the result has no such column.
    UnicodeString ReadStrOrEmpty(const UnicodeString& name);
    Int64 ReadIntOrZero(const UnicodeString& name);
    double ReadDoubleOrZero(const UnicodeString& name);
};

// The mount points files live on: the kernel's table of this process (/proc/self/mountinfo), or a
// table given by a test.
class ZOLV_AUDIOLIB_API TZOLVAudioLibraryMounts {
public:
    TZOLVAudioLibraryMounts() = delete;
    // The mount points now, longest first.
    static std::vector<UnicodeString> Current();
    // The mount point that holds the path: the longest one it lies in ("/" at least).
    static UnicodeString MountPointOf(const UnicodeString& path, const std::vector<UnicodeString>& mounts);
    // Replaces the kernel's table (tests); empty goes back to it.
    static void SetTable(const std::vector<UnicodeString>& mounts);
    // The mount points of mountinfo text (the fifth field, octal escapes undone).
    static std::vector<UnicodeString> Parse(const std::string& mountInfo);
};

class ZOLV_AUDIOLIB_API TZOLVAudioLibrary : public TVUXSQLiteBase {
    ZOLV_CLASS(TZOLVAudioLibrary, TVUXSQLiteBase)
public:
    static constexpr Integer SchemaVersion = 2;
    static constexpr const char16_t* FileName = u"AudioLibrary.db";
    // Files written in one transaction while an update runs.
    static constexpr std::size_t BatchSize = 500;

    explicit TZOLVAudioLibrary(const UnicodeString& fileName);
    ~TZOLVAudioLibrary() override;

    // Opened, with a schema this engine knows.
    bool Valid() const { return valid_; }
    // Why it did not open (empty when it did).
    const UnicodeString& OpenError() const { return openError_; }
    TVUXSQLiteTableClass GetTableClass() override { return &TZOLVAudioLibraryTable::Create; }

    // --- Statements of the browser ---
    bool Exec(const TZOLVAudioLibraryQuery& query);
    // True with the cursor on the first row; false (table untouched) when there is none.
    bool Exec(const TZOLVAudioLibraryQuery& query, std::unique_ptr<TZOLVAudioLibraryTable>& table);
    // Column 0 of the first row; -1 when there is no row.
    Int64 ExecInt(const TZOLVAudioLibraryQuery& query);
    using TVUXSQLiteBase::Exec;
    using TVUXSQLiteBase::ExecInt;

    // Nest; the outermost pair writes the files added in between (BatchSize a transaction) and
    // relaxes the disk synchronisation meanwhile.
    void BeginUpdate() override;
    void EndUpdate() override;

    // --- Files ---
    // The file of the record with its tags and stream properties: a new row, or the tags of the
    // existing one. A mark of 0..5 is set (negative: kept), a play count above 0 is set, the date
    // added is set when above 0 (a new row without one gets now). Written at once, or with the
    // batch inside an update. False for a record without a file name.
    bool Add(const TNUQCustomFileInfo& info, double mark, Int64 playCount, TDateTime dateAdded);
    // Reads the file's tags again (the file manager, every source but its cache) into its row;
    // false when the library does not hold it or it cannot be read.
    bool FileUpdate(const UnicodeString& fileName);
    // The tags of the record into the row of its file, when the library holds it.
    bool UpdateTags(const TNUQCustomFileInfo& info);
    // The rows of the name, of the tracks inside it ("name:part") and of the files below it
    // ("name/...") move to the new name; rows the new name had are dropped.
    void FileRename(const UnicodeString& oldName, const UnicodeString& newName);
    // The row of that ID into the record (file name, texts, stream properties, size, BPM).
    bool ReadTags(Int64 id, TNUQCustomFileInfo& info);
    // The rows of the name and of the tracks inside it.
    void FileDeleted(const UnicodeString& fileName);
    // Rows of the condition (an empty condition drops nothing), or all rows.
    bool DropFiles(const TZOLVAudioLibraryCondition& condition);
    bool DropFilesAll();
    // Play counts and play times to 0; the files and their marks stay.
    void DropStatistics();
    // The files the library holds.
    Integer FileCount();

    // --- Marks and statistics ---
    // False for a file the library does not hold.
    bool GetMark(const UnicodeString& fileName, TZOLVFileMark& mark);
    bool FileGetStatistics(const UnicodeString& fileName, TZOLVFileStatistics& statistics);
    // From a result row: its own columns when it has them, else the row of its ID.
    bool FileGetStatistics(TZOLVAudioLibraryTable* row, TZOLVFileStatistics& statistics);
    // Clamped to 0..5 (not a number: 0); the file is added when new.
    void FileSetMark(const UnicodeString& fileName, TZOLVFileMark mark);
    // Tells the process that the mark of that row changed (evt::FileMarkChanged with its file name).
    void MarkChanged(Int64 id, Integer mark);
    // One more play at the time given; the first play's time is kept. A file new to the library
    // is added with the record's tags.
    void FilePlayed(const TNUQCustomFileInfo& info, TDateTime when);
    void FilePlayed(const UnicodeString& fileName, TDateTime when);

    // --- Labels (IDs from 1, in the order they were made) ---
    Integer GetLabelCount();
    Int64 GetLabelID(Integer index);
    UnicodeString GetLabelName(Integer index);
    // Empty for an unknown ID.
    UnicodeString GetLabelNameByID(Int64 id);
    // The new label's ID; -1 for an empty name or a failure.
    Int64 LabelAdd(const UnicodeString& name);
    // Also takes the label off every file.
    bool LabelDelete(Int64 id);
    bool LabelRename(Int64 id, const UnicodeString& name);

    // --- Mount points ---
    // The iDriveID of files on that mount point; -1 when no file of the library was on it.
    Int64 GetDriveId(const UnicodeString& mountPoint);
    // The mount point of an iDriveID; empty when unknown.
    UnicodeString GetDrivePath(Int64 id);

protected:
    void InitializeFunctions() override;
    void InitializeTables() override;

private:
    struct TPendingFile;
    static TPendingFile Pending(const TNUQCustomFileInfo& info, double mark, Int64 playCount,
                                TDateTime dateAdded);
    // Lock held. The file's row written now.
    bool WriteFile(const TPendingFile& file);
    void FlushPending();
    Int64 DriveIdOf(const UnicodeString& fileName);
    void LoadLabels();
    // Lock held: the library changed; the notice goes at the end of the update (or now).
    void FileInfoChanged();
    void LabelsChanged();
    bool Migrate(Int64 version);

    bool valid_ = false;
    UnicodeString openError_;
    Integer updateDepth_ = 0;
    std::vector<TPendingFile> pending_;
    bool fileInfoChanged_ = false;
    std::vector<UnicodeString> mounts_;
    std::map<UnicodeString, Int64> mountIds_;
    bool labelsLoaded_ = false;
    std::vector<std::pair<Int64, UnicodeString>> labels_;
    // The most played file's count: asked once after each change of the play counts.
    Int64 maxPlayCount_ = -1;
};

class ZOLV_AUDIOLIB_API TZOLVAudioLibrarySession : public TInterfacedObject,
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
    // Why the database could not be opened (empty when it was).
    const UnicodeString& ErrorText() const { return error_; }

    // IZOLVFileStatisticsLibrary
    bool GetMark(const UnicodeString& fileName, TZOLVFileMark& mark) override;
    bool GetStatistics(const UnicodeString& fileName, TZOLVFileStatistics& statistics) override;
    void SetMark(const UnicodeString& fileName, TZOLVFileMark mark) override;
    // A file's new tags (a save), kept when the library holds the file.
    void Update(TNUQFileInfo* info) override;

    // IZOLVMessageHook: evt::StreamStarted with its record counts a play.
    void CoreMessage(uint32_t message, int32_t param1, void* param2, HRESULT& result) override;

    // INUQFileChangeNotification
    void FileLocked(const UnicodeString&) override {}
    void FileRenamed(const UnicodeString& oldFileName, const UnicodeString& newFileName) override;
    void FileUnlocked(const UnicodeString& fileName) override;

private:
    mutable std::mutex lock_;
    std::shared_ptr<TZOLVAudioLibrary> library_;
    UnicodeString fileName_;
    UnicodeString error_;
    bool hooked_ = false;
};

// The folder the session keeps its database in: [AudioLibrary] DataBaseFolder of the main
// configuration when set, else the folder the engine was opened with.
ZOLV_AUDIOLIB_API UnicodeString AudioLibraryDataBaseFolder(const UnicodeString& sessionFolder);
constexpr const char16_t* AudioLibrarySection = u"AudioLibrary";
constexpr const char16_t* AudioLibraryFolderKey = u"DataBaseFolder";

// The open session, or null.
ZOLV_AUDIOLIB_API TZOLVAudioLibrarySession* AudioLibrarySession();
// The open session's database, or null.
ZOLV_AUDIOLIB_API std::shared_ptr<TZOLVAudioLibrary> AudioLib();
// Why the last session could not open (empty after one that did).
ZOLV_AUDIOLIB_API UnicodeString AudioLibLastError();

// The core messages the engine sends (param2: nothing): the files' information changed (files
// added, updated, renamed or dropped), the labels changed. Their identifiers are the
// dispatcher's for these names (IZOLVServiceMessageDispatcher::New).
constexpr const char16_t* AudioLibFileInfoChangedName = u"ZOLV.AudioLibrary.FileInfoChanged";
constexpr const char16_t* AudioLibLabelsChangedName = u"ZOLV.AudioLibrary.LabelsChanged";
ZOLV_AUDIOLIB_API uint32_t FDataBaseNotifyFileInfoChanged();
ZOLV_AUDIOLIB_API uint32_t FDataBaseNotifyLabelsChanged();

// The engine's exports with C linkage (ZOLVAudioLibraryAPI.h describes them); the browser, which
// links the engine, calls them directly.
struct IZOLVServiceOptionsDialog;
extern "C" {
ZOLV_AUDIOLIB_API int32_t AudioLibOpenSession(const WideChar* dataFolder, IUnknown** statistics);
ZOLV_AUDIOLIB_API void AudioLibDialogFrame(IZOLVServiceOptionsDialog* registry, int32_t enable);
ZOLV_AUDIOLIB_API void AudioLibCloseSession();
}

// The initial a value is filed under in the browser's index bar (the SQL function GroupChar).
ZOLV_AUDIOLIB_API UnicodeString AudioLibGetGroupChar(const UnicodeString& text);
// The format of a file name as the library shows it: its extension upper-cased without the dot;
// for a track inside a container ("album.cue:3") the container's (the SQL function ExtractExt).
ZOLV_AUDIOLIB_API UnicodeString AudioLibGetFileFormat(const UnicodeString& fileName);
