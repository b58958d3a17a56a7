/*
 * Keeps the library's files, tags, marks, play statistics, labels and mount points in one SQLite
 * database. Opening checks the schema version and migrates an older file before the database
 * counts as valid. Between BeginUpdate and EndUpdate added files wait in a batch that is written
 * in one transaction; outside, a file is written at once. The highest play count, the labels and
 * the mount ids are cached and fetched again when needed. The session owns the library, turns
 * stream starts, renames and deletions into calls on it, and may close while another thread still
 * finishes a call.
 */
#include "shared/core/audiolib/ZOLV.AudioLibrary.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/TextCompare.h"
#include "platform/rtl/UpdateScope.h"
#include "platform/win/Threads.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.VirtualFiles.h"
#include "shared/core/ZOLV.FileManager.h"

#include <algorithm>
#include <cmath>

ZOLV_CLASS_IMPL(TZOLVAudioLibraryTable)
ZOLV_CLASS_IMPL(TZOLVAudioLibrary)
ZOLV_CLASS_IMPL(TZOLVAudioLibrarySession)

namespace {

// The player's "a new stream started" event; its second parameter is the stream's record.
// A file's rating mark changed; the second parameter is its name.

TZOLVAudioLibrarySession* gSession = nullptr;
// Outlives the session that failed, so the reason can still be asked for after AudioLibOpenSession
// has dropped it; a successful open clears it.
UnicodeString gLastError;

// The rows below a name: those beginning with name + separator. In binary order they lie from
// that prefix up to (not including) the prefix with the separator's next character.
constexpr const char16_t* kBelow = u"(sName >= ?1 || ?2 AND sName < ?1 || ?3)";

// For ':' the next character is ';', for '/' it is '0'. "/m/a.cue" with ':' spans "/m/a.cue:" up
// to "/m/a.cue;", which takes in "/m/a.cue:3" but not "/m/a.cue2". Unlike LIKE, the range gives
// '%' and '_' in a name no special meaning.
TVUXSQLiteParams Below(const UnicodeString& name, char16_t separator) {
    return {name, UnicodeString(1, separator), UnicodeString(1, char16_t(separator + 1))};
}

// Holds the database's lock for a scope.
class TLibraryLock {
public:
    // The lock has to admit the thread that already holds it: FilePlayed with a record calls
    // FilePlayed with a name while holding it.
    explicit TLibraryLock(TVUXSQLiteBase& base) : base_(base) { base_.Lock(); }
    ~TLibraryLock() { base_.Unlock(); }
    TLibraryLock(const TLibraryLock&) = delete;
    TLibraryLock& operator=(const TLibraryLock&) = delete;

private:
    TVUXSQLiteBase& base_;
};

// The message of a name, from the process's dispatcher.
uint32_t AudioLibMessage(const char16_t* name) {
    IZOLVServiceMessageDispatcher* dispatcher = TZOLVCore::Core()->MessageDispatcher();
    // Without a dispatcher the id is 0, and AudioLibNotify then sends nothing.
    return dispatcher ? dispatcher->New(name) : 0;
}

// Sent on the main thread; from another thread queued there (nobody waits for it).
void AudioLibNotify(uint32_t (*message)()) {
    // The function is passed on instead of its id, so the id is looked up on the main thread when
    // the queued call runs.
    TThread::Queue(nullptr, [message] {
        if (const uint32_t id = message()) CoreSend(id);
    });
}

// The file's last write as Unix milliseconds (the container's for a track inside one); 0 when
// it cannot be read.
Int64 LastWriteMs(const UnicodeString& fileName) {
    WIN32_FIND_DATAW data{};
    if (!TVUXFileDateTimeHelper::GetFileData(TZOLVFileURI::GetContainerFileName(fileName), data)) return 0;
    // The two halves form a count of 100 ns ticks since 1601. The subtraction moves the start to
    // 1970 and the division makes milliseconds: 116444736010000000 leaves 10000000 ticks, which is
    // 1000 ms.
    const Int64 ticks =
        Int64((UInt64(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime);
    return (ticks - 116444736000000000LL) / 10000;
}

// --- SQL functions ---

void GroupCharFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    SQLiteResultSet(context, AudioLibGetGroupChar(argc == 1 ? SQLiteVarToText(argv[0]) : UnicodeString()));
}

void ExtractExtFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    SQLiteResultSet(context, AudioLibGetFileFormat(argc == 1 ? SQLiteVarToText(argv[0]) : UnicodeString()));
}

// The columns the second schema adds to the first one's table, with their types.
constexpr std::pair<const char16_t*, const char16_t*> kAddedColumns[] = {
    {u"sTitle", u"TEXT NOT NULL DEFAULT ''"},       {u"sArtist", u"TEXT NOT NULL DEFAULT ''"},
    {u"sAlbumArtist", u"TEXT NOT NULL DEFAULT ''"}, {u"sAlbum", u"TEXT NOT NULL DEFAULT ''"},
    {u"sGenre", u"TEXT NOT NULL DEFAULT ''"},       {u"sDate", u"TEXT NOT NULL DEFAULT ''"},
    {u"sTrack", u"TEXT NOT NULL DEFAULT ''"},       {u"sDisk", u"TEXT NOT NULL DEFAULT ''"},
    {u"sComposer", u"TEXT NOT NULL DEFAULT ''"},    {u"sPublisher", u"TEXT NOT NULL DEFAULT ''"},
    {u"sLabels", u"TEXT NOT NULL DEFAULT ''"},      {u"iFreq", u"INTEGER NOT NULL DEFAULT 0"},
    {u"iBitrate", u"INTEGER NOT NULL DEFAULT 0"},   {u"iChannels", u"INTEGER NOT NULL DEFAULT 0"},
    {u"iDuration", u"INTEGER NOT NULL DEFAULT 0"},  {u"iSize", u"INTEGER NOT NULL DEFAULT 0"},
    {u"iBPM", u"INTEGER NOT NULL DEFAULT 0"},       {u"iModified", u"INTEGER NOT NULL DEFAULT 0"},
};

} // namespace

// --- Names ----------------------------------------------------------------------------------------

UnicodeString AudioLibGetGroupChar(const UnicodeString& text) {
    return rtl::IndexLetter(text);
}

// The folder is cut off first, so a dot in a folder's name does not count: "/a.b/song" has no
// format. "/m/album.cue:3" goes through "cue:3" to "CUE".
UnicodeString AudioLibGetFileFormat(const UnicodeString& fileName) {
    const std::size_t slash = fileName.rfind(u'/');
    const UnicodeString name = slash == UnicodeString::npos ? fileName : fileName.substr(slash + 1);
    const std::size_t dot = name.rfind(u'.');
    if (dot == UnicodeString::npos) return {};
    UnicodeString ext = name.substr(dot + 1);
    // "album.cue:3": the extension ends where the track's part begins.
    if (const std::size_t colon = ext.find(u':'); colon != UnicodeString::npos) ext.resize(colon);
    return rtl::UpperCase(ext);
}

uint32_t FDataBaseNotifyFileInfoChanged() {
    return AudioLibMessage(AudioLibFileInfoChangedName);
}

uint32_t FDataBaseNotifyLabelsChanged() {
    return AudioLibMessage(AudioLibLabelsChangedName);
}

// --- Result rows ----------------------------------------------------------------------------------

Int64 TZOLVAudioLibraryTable::ReadID() {
    // -1 stands for a result without an ID column; FileGetStatistics takes it as a row it cannot
    // look up.
    const Integer column = GetFieldIndex(u"ID");
    return column < 0 ? -1 : ReadInt(column);
}

UnicodeString TZOLVAudioLibraryTable::ReadFileName() {
    return ReadStrOrEmpty(u"sName");
}

// A column the statement did not select reads as empty, here and as 0 in the two number readers
// below, so callers may pass rows of different selections.
UnicodeString TZOLVAudioLibraryTable::ReadStrOrEmpty(const UnicodeString& name) {
    const Integer column = GetFieldIndex(name);
    return column < 0 ? UnicodeString() : ReadStr(column);
}

Int64 TZOLVAudioLibraryTable::ReadIntOrZero(const UnicodeString& name) {
    const Integer column = GetFieldIndex(name);
    return column < 0 ? 0 : ReadInt(column);
}

double TZOLVAudioLibraryTable::ReadDoubleOrZero(const UnicodeString& name) {
    const Integer column = GetFieldIndex(name);
    return column < 0 ? 0.0 : ReadDouble(column);
}

// --- Database -------------------------------------------------------------------------------------

// A file as it is written: what a record gave, with what the row keeps.
struct TZOLVAudioLibrary::TPendingFile {
    UnicodeString name;
    // The order is that of placeholders ?3 to ?12 in WriteFile; a change here has to be made in
    // Pending and in the statement too.
    UnicodeString
        texts[10]; // title, artist, album artist, album, genre, date, track, disk, composer, publisher
    Int64 freq = 0, bitrate = 0, channels = 0, duration = 0, size = 0, bpm = 0, modified = 0;
    // Below 0 means "not given", and WriteFile then leaves the row's mark alone. The play count
    // and the date added use 0 in the same way.
    double mark = -1;
    Int64 playCount = 0;
    TDateTime added = 0;
};

TZOLVAudioLibrary::TZOLVAudioLibrary(const UnicodeString& fileName) : TVUXSQLiteBase(fileName) {}

TZOLVAudioLibrary::~TZOLVAudioLibrary() = default;

void TZOLVAudioLibrary::InitializeFunctions() {
    TVUXSQLiteBase::InitializeFunctions();
    CreateFunction(u"GroupChar", 1, &GroupCharFunction);
    CreateFunction(u"ExtractExt", 1, &ExtractExtFunction);
}

void TZOLVAudioLibrary::InitializeTables() {
    // Read before anything is written: a file that is no database, or of a newer schema, is left
    // exactly as it is (even its journal mode).
    const Int64 version = ExecInt(u"PRAGMA user_version");
    // A negative answer is taken as a failed read. SQLite gives a fresh file the version 0, so a
    // new library passes this check and gets its tables from Migrate.
    if (version < 0) {
        openError_ =
            u"The library file cannot be read or is not an SQLite database: " + TVUXSQLiteBase::FileName();
        return;
    }
    if (version > SchemaVersion) {
        openError_ = u"The library file was made by a newer version of the program (schema " +
                     IntToStr(version) + u"); it is left as it is: " + TVUXSQLiteBase::FileName();
        return;
    }
    // Readers (another program, the sqlite3 tool) do not wait for the writer.
    Exec(u"PRAGMA journal_mode=WAL");
    // WAL is switched on before this because SQLite cannot change to it inside a transaction, and
    // Migrate opens one.
    if (version < SchemaVersion && !Migrate(version)) {
        openError_ =
            u"The library file could not be brought to the current schema: " + TVUXSQLiteBase::FileName();
        return;
    }
    // Reached only with a readable version that is not newer than ours and, where needed, a
    // finished migration. The returns above leave a reason in openError_ instead, which the
    // session hands on.
    valid_ = true;
}

// Version 0 runs both steps, version 1 only the second. The tables, the moved data and the new
// version number belong to one transaction, so they are committed together and an interrupted run
// starts again from the old version.
bool TZOLVAudioLibrary::Migrate(Int64 version) {
    TransactionBegin();
    if (version < 1) {
        // The first schema: the statistics of files.
        Exec(u"CREATE TABLE IF NOT EXISTS MediaBase("
             u"ID INTEGER PRIMARY KEY, "
             u"iDriveID INTEGER NOT NULL DEFAULT 0, "
             u"sName TEXT NOT NULL UNIQUE, "
             u"iMark REAL NOT NULL DEFAULT 0, "
             u"iPlayCount INTEGER NOT NULL DEFAULT 0, "
             u"dAdded REAL NOT NULL DEFAULT 0, "
             u"dFirstPlayed REAL NOT NULL DEFAULT 0, "
             u"dPlaying REAL NOT NULL DEFAULT 0)");
        // With this index SQLite can find the highest play count, which each rating needs, without
        // reading the whole table.
        Exec(u"CREATE INDEX IF NOT EXISTS MediaBasePlayCount ON MediaBase(iPlayCount)");
    }
    // The second: the tags, stream properties and labels of the library's files, the mount points.
    for (const auto& [name, type] : kAddedColumns)
        Exec(UnicodeString(u"ALTER TABLE MediaBase ADD COLUMN ") + name + u" " + type);
    Exec(u"CREATE TABLE IF NOT EXISTS Labels(ID INTEGER PRIMARY KEY, sName TEXT NOT NULL)");
    Exec(u"CREATE TABLE IF NOT EXISTS MountPoints(ID INTEGER PRIMARY KEY, sPath TEXT NOT NULL UNIQUE)");
    // The files a first-schema file knew get the mount point that holds them now.
    if (version >= 1) {
        // The rows are collected first and the result is closed at the end of the block, so the
        // updates below do not change a table that is still being read.
        std::vector<std::pair<Int64, UnicodeString>> rows;
        TVUXSQLiteTable* raw = nullptr;
        if (TVUXSQLiteBase::Exec(u"SELECT ID, sName FROM MediaBase", raw)) {
            std::unique_ptr<TVUXSQLiteTable> table(raw);
            // The loop reads before it steps, so it counts on a successful Exec already standing
            // on the first row. The other readers of this library do the same.
            do
                rows.emplace_back(table->ReadInt(0), table->ReadStr(1));
            while (table->NextRecord());
        }
        // DriveIdOf files the names by this table, so it has to be current before the loop.
        mounts_ = TZOLVAudioLibraryMounts::Current();
        for (const auto& [id, name] : rows)
            Exec(u"UPDATE MediaBase SET iDriveID = ?1 WHERE ID = ?2", {DriveIdOf(name), id});
    }
    Exec(u"PRAGMA user_version = " + IntToStr(SchemaVersion));
    const bool done = TransactionEnd();
    // DriveIdOf may have cached ids of mount points whose rows went away with the failed
    // transaction; kept, they would be written into later rows.
    if (!done) mountIds_.clear();
    return done;
}

// --- Statements -----------------------------------------------------------------------------------

bool TZOLVAudioLibrary::Exec(const TZOLVAudioLibraryQuery& query) {
    // A query the builder refused arrives here empty and runs nothing.
    if (!valid_ || query.IsEmpty()) return false;
    TLibraryLock guard(*this);
    // A statement of the caller may change anything the caches hold.
    maxPlayCount_ = -1;
    labelsLoaded_ = false;
    return TVUXSQLiteBase::Exec(query.Text, query.Params);
}

bool TZOLVAudioLibrary::Exec(const TZOLVAudioLibraryQuery& query,
                             std::unique_ptr<TZOLVAudioLibraryTable>& table) {
    if (!valid_ || query.IsEmpty()) return false;
    TLibraryLock guard(*this);
    // A new result: the ratings of its rows are against the library as it is now.
    maxPlayCount_ = -1;
    TVUXSQLiteTable* raw = nullptr;
    // On failure the caller's table keeps what it held before.
    if (!TVUXSQLiteBase::Exec(query.Text, query.Params, raw)) return false;
    // The cast counts on the base making its results as TZOLVAudioLibraryTable. From here on the
    // caller's pointer owns the result.
    table.reset(static_cast<TZOLVAudioLibraryTable*>(raw));
    return true;
}

Int64 TZOLVAudioLibrary::ExecInt(const TZOLVAudioLibraryQuery& query) {
    // -1 also stands for "not run", so callers that count rows test for <= 0 and treat a failure
    // like no row.
    if (!valid_ || query.IsEmpty()) return -1;
    return TVUXSQLiteBase::ExecInt(query.Text, query.Params);
}

// Calls may nest; the outermost one alone reads the mounts and relaxes the disk writes. Each call
// needs its EndUpdate, or the last batch stays in memory and synchronous stays off.
void TZOLVAudioLibrary::BeginUpdate() {
    TLibraryLock guard(*this);
    if (updateDepth_++ == 0) {
        // Mounts may have come and gone since the last scan.
        mounts_ = TZOLVAudioLibraryMounts::Current();
        TVUXSQLiteBase::Exec(u"PRAGMA synchronous=OFF");
    }
}

void TZOLVAudioLibrary::EndUpdate() {
    bool notify = false;
    {
        TLibraryLock guard(*this);
        // An inner call only counts down, and a call without a matching BeginUpdate is ignored.
        if (updateDepth_ <= 0 || --updateDepth_ > 0) return;
        // The rest of the batch is written while synchronous is still off. The depth is already 0,
        // so FileInfoChanged announces these files directly; the flag read below covers batches
        // written earlier in the update.
        FlushPending();
        // With WAL a commit then needs no flush to disk (the checkpoints do).
        TVUXSQLiteBase::Exec(u"PRAGMA synchronous=NORMAL");
        // Reads and clears the flag in one step, so the next update starts without it. The message
        // is queued after the lock is released.
        notify = std::exchange(fileInfoChanged_, false);
    }
    if (notify) AudioLibNotify(&FDataBaseNotifyFileInfoChanged);
}

// Inside an update the change is only noted and EndUpdate announces it, so a scan of thousands of
// files does not flood the main thread. Callers hold the lock, since the depth and the flag are
// shared.
void TZOLVAudioLibrary::FileInfoChanged() {
    if (updateDepth_ > 0)
        fileInfoChanged_ = true;
    else
        AudioLibNotify(&FDataBaseNotifyFileInfoChanged);
}

void TZOLVAudioLibrary::LabelsChanged() {
    // The next reader of a label loads the list again before it answers.
    labelsLoaded_ = false;
    AudioLibNotify(&FDataBaseNotifyLabelsChanged);
}

// --- Files ----------------------------------------------------------------------------------------

TZOLVAudioLibrary::TPendingFile TZOLVAudioLibrary::Pending(const TNUQCustomFileInfo& info, double mark,
                                                           Int64 playCount, TDateTime dateAdded) {
    TPendingFile file;
    file.name = info.GetFileName();
    const UnicodeString texts[10] = {info.GetTitle(),       info.GetArtist(),
                                     info.GetAlbumArtist(), info.GetAlbum(),
                                     info.GetGenre(),       info.GetDate(),
                                     info.GetTrackNumber(), info.GetDiskNumber(),
                                     info.GetComposer(),    info.GetString(fisPublisher)};
    std::copy(std::begin(texts), std::end(texts), std::begin(file.texts));
    const TNUQStreamInfo& stream = info.StreamInfo();
    file.freq = stream.SampleRate;
    file.bitrate = stream.Bitrate;
    file.channels = stream.Channels;
    file.duration = stream.Duration;
    // Negative sizes and tempos become 0 here, so the columns do not store them.
    file.size = std::max<Int64>(info.GetFileSize(), 0);
    file.bpm = std::max<Int64>(info.GetBPM(), 0);
    file.modified = LastWriteMs(file.name);
    // NaN turns into "not given" and a mark above 5 into 5; a negative one passes through and so
    // keeps its meaning of "not given". 7 becomes 5, -1 stays -1.
    file.mark = std::isnan(mark) ? -1.0 : std::min(mark, 5.0);
    file.playCount = playCount;
    file.added = dateAdded;
    return file;
}

// True inside an update means that the file was accepted into the batch, not that it is written
// yet. Outside an update it tells whether the statement succeeded.
bool TZOLVAudioLibrary::Add(const TNUQCustomFileInfo& info, double mark, Int64 playCount,
                            TDateTime dateAdded) {
    if (!valid_ || info.GetFileName().empty()) return false;
    // Built before the lock is taken, because it asks the disk for the file's last write and a
    // slow disk would hold up the other threads.
    TPendingFile file = Pending(info, mark, playCount, dateAdded);
    TLibraryLock guard(*this);
    if (updateDepth_ > 0) {
        pending_.push_back(std::move(file));
        // A full batch is written in the middle of the update, which bounds the memory a long scan
        // needs.
        if (pending_.size() >= BatchSize) FlushPending();
        return true;
    }
    const bool written = WriteFile(file);
    if (written) FileInfoChanged();
    return written;
}

bool TZOLVAudioLibrary::WriteFile(const TPendingFile& file) {
    // These flags are bound as ?23 to ?25, and the CASE terms use them to pick the new or the
    // stored value. With a mark of -1 a new row gets 0, while an existing row with 4 keeps its 4.
    const bool setMark = file.mark >= 0, setPlays = file.playCount > 0, setAdded = file.added > 0;
    TVUXSQLiteParams params = {file.name, DriveIdOf(file.name)};
    for (const UnicodeString& text : file.texts)
        params.push_back(text);
    // The order is the numbering of the statement: after the name, the mount id and ten texts come
    // ?13 to ?19 for the stream, size, tempo and time, ?20 to ?22 for mark, plays and date, then
    // the three flags.
    params.insert(params.end(),
                  {file.freq, file.bitrate, file.channels, file.duration, file.size, file.bpm, file.modified,
                   setMark ? file.mark : 0.0, setPlays ? file.playCount : Int64(0),
                   setAdded ? double(file.added) : double(Now()), Int64(setMark), Int64(setPlays),
                   Int64(setAdded)});
    // The new count may be above the cached highest one, so the next rating has to ask again.
    if (setPlays) maxPlayCount_ = -1;
    // The unique sName decides between insert and update. An update keeps the row's ID, its labels
    // and its play dates, which deleting and inserting anew would lose.
    return TVUXSQLiteBase::Exec(
        u"INSERT INTO MediaBase(sName, iDriveID, sTitle, sArtist, sAlbumArtist, sAlbum, sGenre, sDate, "
        u"sTrack, "
        u"sDisk, sComposer, sPublisher, iFreq, iBitrate, iChannels, iDuration, iSize, iBPM, iModified, "
        u"iMark, "
        u"iPlayCount, dAdded) "
        u"VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, "
        u"?21, "
        u"?22) "
        u"ON CONFLICT(sName) DO UPDATE SET sTitle = excluded.sTitle, sArtist = excluded.sArtist, "
        u"sAlbumArtist = excluded.sAlbumArtist, sAlbum = excluded.sAlbum, sGenre = excluded.sGenre, "
        u"sDate = excluded.sDate, sTrack = excluded.sTrack, sDisk = excluded.sDisk, "
        u"sComposer = excluded.sComposer, sPublisher = excluded.sPublisher, iFreq = excluded.iFreq, "
        u"iBitrate = excluded.iBitrate, iChannels = excluded.iChannels, iDuration = excluded.iDuration, "
        u"iSize = excluded.iSize, iBPM = excluded.iBPM, iModified = excluded.iModified, "
        u"iMark = CASE WHEN ?23 THEN excluded.iMark ELSE iMark END, "
        u"iPlayCount = CASE WHEN ?24 THEN excluded.iPlayCount ELSE iPlayCount END, "
        u"dAdded = CASE WHEN ?25 THEN excluded.dAdded ELSE dAdded END",
        params);
}

// Called with the lock held. One transaction for the whole batch saves a commit per file, and the
// files go in the order they were added, so the later of two entries for one name wins.
void TZOLVAudioLibrary::FlushPending() {
    if (pending_.empty()) return;
    std::vector<TPendingFile> files = std::move(pending_);
    // A moved-from vector may hold anything; clear makes it surely empty for the next batch.
    pending_.clear();
    TransactionBegin();
    for (const TPendingFile& file : files)
        WriteFile(file);
    TransactionEnd();
    FileInfoChanged();
}

bool TZOLVAudioLibrary::FileUpdate(const UnicodeString& fileName) {
    if (!valid_ || fileName.empty()) return false;
    // A change to a file the library does not know must not add it, so the row is looked for
    // before the slower reading of the file.
    if (ExecInt(u"SELECT COUNT(*) FROM MediaBase WHERE sName = ?1", {fileName}) <= 0) return false;
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    TNUQFileInfo info;
    // The cache could answer what the file held before the change.
    if (!manager ||
        !manager->FileGetInfo(fileName, &info, {fgioAskVirtuals, fgioAskProviders, fgioAskAudioDecoders}))
        return false;
    // UpdateTags finds the row by this name, so it is set to the one asked for, whatever the
    // reading left in the record.
    info.SetFileName(fileName);
    return UpdateTags(info);
}

bool TZOLVAudioLibrary::UpdateTags(const TNUQCustomFileInfo& info) {
    if (!valid_ || info.GetFileName().empty()) return false;
    {
        TLibraryLock guard(*this);
        if (ExecInt(u"SELECT COUNT(*) FROM MediaBase WHERE sName = ?1", {info.GetFileName()}) <= 0)
            return false;
    }
    // -1, 0 and 0.0 are the values WriteFile reads as "not given": the tags are replaced while the
    // mark, the play count and the date added stay.
    return Add(info, -1.0, 0, 0.0);
}

// Moves the row of the name and the rows below it: ':' covers the tracks inside a file, '/' the
// files of a folder. The rows keep their IDs, marks, labels and statistics under the new name.
void TZOLVAudioLibrary::FileRename(const UnicodeString& oldName, const UnicodeString& newName) {
    if (!valid_ || oldName.empty() || newName.empty() || oldName == newName) return;
    TLibraryLock guard(*this);
    // A name still waiting in the batch is written first, so the move takes it along.
    FlushPending();
    TransactionBegin();
    // What the new name held belonged to the file the move replaced.
    TVUXSQLiteBase::Exec(u"DELETE FROM MediaBase WHERE sName = ?1", {newName});
    // sName is unique, so this would fail if the row at the new name had not been deleted first.
    TVUXSQLiteBase::Exec(u"UPDATE MediaBase SET sName = ?2 WHERE sName = ?1", {oldName, newName});
    for (char16_t separator : {u':', u'/'}) {
        TVUXSQLiteParams params = Below(newName, separator);
        // The rows below the new name are cleared for the same reason, before the old ones move
        // there.
        TVUXSQLiteBase::Exec(UnicodeString(u"DELETE FROM MediaBase WHERE ") + kBelow, params);
        params = Below(oldName, separator);
        // The new name becomes ?4, after the three values of the range. Moving "/m/a" to "/m/bb"
        // turns "/m/a/x.mp3" into "/m/bb" plus the text from character 5 on, "/x.mp3".
        params.push_back(newName);
        TVUXSQLiteBase::Exec(
            UnicodeString(u"UPDATE MediaBase SET sName = ?4 || substr(sName, length(?1) + 1) WHERE ") +
                kBelow,
            params);
    }
    if (TransactionEnd()) FileInfoChanged();
}

// Fills the record from the row alone, without opening the file. The column numbers below follow
// the SELECT list: 0 is sName, 11 is iFreq and 16 is iBPM, so a change of the list has to renumber
// them.
bool TZOLVAudioLibrary::ReadTags(Int64 id, TNUQCustomFileInfo& info) {
    if (!valid_) return false;
    TVUXSQLiteTable* raw = nullptr;
    if (!TVUXSQLiteBase::Exec(
            u"SELECT sName, sTitle, sArtist, sAlbumArtist, sAlbum, sGenre, sDate, sTrack, sDisk, sComposer, "
            u"sPublisher, iFreq, iBitrate, iChannels, iDuration, iSize, iBPM FROM MediaBase WHERE ID = ?1",
            {id}, raw))
        return false;
    std::unique_ptr<TVUXSQLiteTable> row(raw);
    const rtl::UpdateScope update(info);
    // Cleared first so that nothing of an earlier file stays in fields not set here.
    info.Clear();
    info.SetFileName(row->ReadStr(0));
    info.SetTitle(row->ReadStr(1));
    info.SetArtist(row->ReadStr(2));
    info.SetAlbumArtist(row->ReadStr(3));
    info.SetAlbum(row->ReadStr(4));
    info.SetGenre(row->ReadStr(5));
    info.SetDate(row->ReadStr(6));
    info.SetString(fisTrack, row->ReadStr(7));
    info.SetString(fisDisk, row->ReadStr(8));
    info.SetComposer(row->ReadStr(9));
    info.SetString(fisPublisher, row->ReadStr(10));
    TNUQStreamInfo& stream = info.StreamInfo();
    // SQLite integers have 64 bits and the record's fields fewer. The clamp keeps a strange value
    // from wrapping round: -1 becomes 0 and not 4294967295.
    stream.SampleRate = Cardinal(std::clamp<Int64>(row->ReadInt(11), 0, 0xFFFFFFFF));
    stream.Bitrate = Cardinal(std::clamp<Int64>(row->ReadInt(12), 0, 0xFFFFFFFF));
    stream.Channels = Integer(std::clamp<Int64>(row->ReadInt(13), 0, 0x7FFFFFFF));
    stream.Duration = Cardinal(std::clamp<Int64>(row->ReadInt(14), 0, 0xFFFFFFFF));
    info.SetFileSize(row->ReadInt(15));
    // The tempo is a 16-bit number, so 40000 becomes 32767.
    info.SetBPM(SmallInt(std::clamp<Int64>(row->ReadInt(16), 0, 0x7FFF)));
    return true;
}

void TZOLVAudioLibrary::FileDeleted(const UnicodeString& fileName) {
    if (!valid_ || fileName.empty()) return;
    TLibraryLock guard(*this);
    // A file still waiting in the batch would otherwise be written after the deletion and bring
    // its row back.
    FlushPending();
    TransactionBegin();
    TVUXSQLiteBase::Exec(u"DELETE FROM MediaBase WHERE sName = ?1", {fileName});
    TVUXSQLiteBase::Exec(UnicodeString(u"DELETE FROM MediaBase WHERE ") + kBelow, Below(fileName, u':'));
    // The deleted row may have been the most played one.
    maxPlayCount_ = -1;
    if (TransactionEnd()) FileInfoChanged();
}

bool TZOLVAudioLibrary::DropFiles(const TZOLVAudioLibraryCondition& condition) {
    // An empty condition is refused rather than read as "all rows", so a condition that was never
    // filled in cannot empty the table; DropFilesAll is the way to do that.
    if (!valid_ || condition.IsEmpty()) return false;
    TLibraryLock guard(*this);
    // Files still in the batch are written first, so the condition applies to them too.
    FlushPending();
    maxPlayCount_ = -1;
    const bool done =
        TVUXSQLiteBase::Exec(u"DELETE FROM MediaBase WHERE " + condition.Text, condition.Params);
    if (done) FileInfoChanged();
    return done;
}

bool TZOLVAudioLibrary::DropFilesAll() {
    if (!valid_) return false;
    TLibraryLock guard(*this);
    // Here the batch is thrown away, as its files would only be written to be deleted.
    pending_.clear();
    maxPlayCount_ = -1;
    const bool done = TVUXSQLiteBase::Exec(u"DELETE FROM MediaBase");
    if (done) FileInfoChanged();
    return done;
}

void TZOLVAudioLibrary::DropStatistics() {
    if (!valid_) return;
    TLibraryLock guard(*this);
    maxPlayCount_ = -1;
    // With dFirstPlayed back at 0 the next play sets it anew. Marks, labels and the date added are
    // not touched.
    if (TVUXSQLiteBase::Exec(u"UPDATE MediaBase SET iPlayCount = 0, dFirstPlayed = 0, dPlaying = 0"))
        FileInfoChanged();
}

Integer TZOLVAudioLibrary::FileCount() {
    // A failed count is negative and is shown as 0.
    return valid_ ? Integer(std::max<Int64>(TVUXSQLiteBase::ExecInt(u"SELECT COUNT(*) FROM MediaBase"), 0))
                  : 0;
}

// --- Marks and statistics -------------------------------------------------------------------------

bool TZOLVAudioLibrary::GetMark(const UnicodeString& fileName, TZOLVFileMark& mark) {
    TVUXSQLiteTable* raw = nullptr;
    // When there is no result the caller's mark is left untouched.
    if (!valid_ || !TVUXSQLiteBase::Exec(u"SELECT iMark FROM MediaBase WHERE sName = ?1", {fileName}, raw))
        return false;
    std::unique_ptr<TVUXSQLiteTable> table(raw);
    mark = TZOLVFileMark(table->ReadDouble(0));
    return true;
}

bool TZOLVAudioLibrary::FileGetStatistics(const UnicodeString& fileName, TZOLVFileStatistics& statistics) {
    std::unique_ptr<TZOLVAudioLibraryTable> row;
    // Selects just the four columns the overload below looks for, so it needs no second query.
    return Exec(TZOLVAudioLibraryQuery(
                    u"SELECT ID, iMark, iPlayCount, dAdded, dPlaying FROM MediaBase WHERE sName = ?",
                    {fileName}),
                row) &&
           FileGetStatistics(row.get(), statistics);
}

bool TZOLVAudioLibrary::FileGetStatistics(TZOLVAudioLibraryTable* row, TZOLVFileStatistics& statistics) {
    if (!valid_ || !row) return false;
    std::unique_ptr<TZOLVAudioLibraryTable> own;
    TZOLVAudioLibraryTable* source = row;
    // A row without the statistics' columns: the library's row of its ID.
    if (row->GetFieldIndex(u"iPlayCount") < 0 || row->GetFieldIndex(u"iMark") < 0 ||
        row->GetFieldIndex(u"dAdded") < 0 || row->GetFieldIndex(u"dPlaying") < 0) {
        const Int64 id = row->ReadID();
        // Without an ID there is nothing to look the row up by.
        if (id < 0) return false;
        TVUXSQLiteTable* raw = nullptr;
        if (!TVUXSQLiteBase::Exec(u"SELECT iMark, iPlayCount, dAdded, dPlaying FROM MediaBase WHERE ID = ?1",
                                  {id}, raw))
            return false;
        // Owns the second result as long as source points at it; the caller's row stays the
        // caller's.
        own.reset(static_cast<TZOLVAudioLibraryTable*>(raw));
        source = own.get();
    }
    statistics.Mark = FileMarkToInteger(source->ReadDoubleOrZero(u"iMark"));
    // The count is stored with 64 bits and handed out with 32, so a larger one stops at
    // 2147483647.
    statistics.PlayCount = Integer(std::clamp<Int64>(source->ReadIntOrZero(u"iPlayCount"), 0, 0x7FFFFFFF));
    statistics.AddingDate = source->ReadDoubleOrZero(u"dAdded");
    statistics.LastPlayDate = source->ReadDoubleOrZero(u"dPlaying");
    Int64 most;
    {
        TLibraryLock guard(*this);
        // -1 means "not known". The highest count is asked for once and then serves the ratings of
        // all rows of a result; a new result or a change of counts sets it back.
        if (maxPlayCount_ < 0)
            maxPlayCount_ =
                std::max<Int64>(TVUXSQLiteBase::ExecInt(u"SELECT MAX(iPlayCount) FROM MediaBase"), 0);
        most = maxPlayCount_;
    }
    // How often the file was played against the library's most played one.
    statistics.Rating = most > 0 ? std::min(1.0, double(statistics.PlayCount) / double(most)) : 0.0;
    return true;
}

void TZOLVAudioLibrary::FileSetMark(const UnicodeString& fileName, TZOLVFileMark mark) {
    if (!valid_ || fileName.empty()) return;
    // Unlike in Pending, a negative mark is a value here and becomes 0, which takes the rating
    // away; 7 becomes 5 and NaN becomes 0.
    const double value = std::isnan(mark) ? 0.0 : std::clamp(double(mark), 0.0, 5.0);
    TLibraryLock guard(*this);
    // A file new to the library joins it with its name, mount point, mark and date only. For a
    // known one the mark alone changes.
    if (TVUXSQLiteBase::Exec(u"INSERT INTO MediaBase(sName, iDriveID, iMark, dAdded) VALUES(?1, ?2, ?3, ?4) "
                             u"ON CONFLICT(sName) DO UPDATE SET iMark = excluded.iMark",
                             {fileName, DriveIdOf(fileName), value, double(Now())}))
        FileInfoChanged();
}

void TZOLVAudioLibrary::MarkChanged(Int64 id, Integer mark) {
    if (!valid_) return;
    std::unique_ptr<TZOLVAudioLibraryTable> row;
    // The message carries a name, so the row's ID is turned into one first; an ID without a row
    // sends nothing.
    if (!Exec(TZOLVAudioLibraryQuery(u"SELECT sName FROM MediaBase WHERE ID = ?", {id}), row)) return;
    const UnicodeString fileName = row->ReadFileName();
    // The queued call holds its own copy of the name, so the pointer it passes stays valid for the
    // length of the send, long after this method has returned.
    TThread::Queue(nullptr, [fileName, mark] {
        CoreSend(evt::FileMarkChanged, mark, const_cast<char16_t*>(fileName.c_str()));
    });
}

void TZOLVAudioLibrary::FilePlayed(const TNUQCustomFileInfo& info, TDateTime when) {
    const UnicodeString& fileName = info.GetFileName();
    if (!valid_ || fileName.empty()) return;
    // Held over the check, the insert and the count, so no other thread can add or delete the file
    // in between.
    TLibraryLock guard(*this);
    // A file new to the library joins it with what the player read of it.
    if (TVUXSQLiteBase::ExecInt(u"SELECT COUNT(*) FROM MediaBase WHERE sName = ?1", {fileName}) <= 0 &&
        !info.IsEmpty())
        WriteFile(Pending(info, -1.0, 0, when));
    // The row written above starts with 0 plays and this call makes it 1. For a record without
    // content the call adds the row itself, with the name alone.
    FilePlayed(fileName, when);
}

void TZOLVAudioLibrary::FilePlayed(const UnicodeString& fileName, TDateTime when) {
    if (!valid_ || fileName.empty()) return;
    TLibraryLock guard(*this);
    maxPlayCount_ = -1;
    // The first play inserts a count of 1 with all three dates set to ?2. A later one adds 1 and
    // moves dPlaying; dFirstPlayed is set only while it is 0, as for a file that so far was only
    // rated or scanned.
    if (TVUXSQLiteBase::Exec(
            u"INSERT INTO MediaBase(sName, iDriveID, iPlayCount, dAdded, dFirstPlayed, dPlaying) "
            u"VALUES(?1, ?3, 1, ?2, ?2, ?2) "
            u"ON CONFLICT(sName) DO UPDATE SET iPlayCount = iPlayCount + 1, dPlaying = ?2, "
            u"dFirstPlayed = CASE WHEN dFirstPlayed = 0 THEN ?2 ELSE dFirstPlayed END",
            {fileName, double(when), DriveIdOf(fileName)}))
        FileInfoChanged();
}

// --- Labels ---------------------------------------------------------------------------------------

void TZOLVAudioLibrary::LoadLabels() {
    // Called with the lock held, as labels_ and its flag are shared between threads.
    if (labelsLoaded_) return;
    // Set before the query, so a library without labels is not asked again on each call.
    labelsLoaded_ = true;
    labels_.clear();
    TVUXSQLiteTable* raw = nullptr;
    if (!TVUXSQLiteBase::Exec(u"SELECT ID, sName FROM Labels ORDER BY ID", raw)) return;
    std::unique_ptr<TVUXSQLiteTable> table(raw);
    do
        labels_.emplace_back(table->ReadInt(0), table->ReadStr(1));
    while (table->NextRecord());
}

Integer TZOLVAudioLibrary::GetLabelCount() {
    if (!valid_) return 0;
    TLibraryLock guard(*this);
    LoadLabels();
    return Integer(labels_.size());
}

Int64 TZOLVAudioLibrary::GetLabelID(Integer index) {
    if (!valid_) return -1;
    TLibraryLock guard(*this);
    LoadLabels();
    // The index counts labels in the order of their IDs; one outside the list gives -1.
    return index >= 0 && std::size_t(index) < labels_.size() ? labels_[std::size_t(index)].first : -1;
}

UnicodeString TZOLVAudioLibrary::GetLabelName(Integer index) {
    if (!valid_) return {};
    TLibraryLock guard(*this);
    LoadLabels();
    return index >= 0 && std::size_t(index) < labels_.size() ? labels_[std::size_t(index)].second
                                                             : UnicodeString();
}

UnicodeString TZOLVAudioLibrary::GetLabelNameByID(Int64 id) {
    if (!valid_) return {};
    TLibraryLock guard(*this);
    LoadLabels();
    for (const auto& [labelID, name] : labels_)
        if (labelID == id) return name;
    return {};
}

Int64 TZOLVAudioLibrary::LabelAdd(const UnicodeString& name) {
    if (!valid_ || name.empty()) return -1;
    Int64 id = -1;
    {
        // The lock covers both statements, because last_insert_rowid tells the last insert of the
        // connection and another thread's insert in between would change it.
        TLibraryLock guard(*this);
        if (!TVUXSQLiteBase::Exec(u"INSERT INTO Labels(sName) VALUES(?1)", {name})) return -1;
        id = TVUXSQLiteBase::ExecInt(u"SELECT last_insert_rowid()");
    }
    LabelsChanged();
    return id;
}

bool TZOLVAudioLibrary::LabelDelete(Int64 id) {
    if (!valid_) return false;
    bool done;
    {
        TLibraryLock guard(*this);
        FlushPending();
        TransactionBegin();
        TVUXSQLiteBase::Exec(u"DELETE FROM Labels WHERE ID = ?1", {id});
        // Rows refer to a label by its ID inside sLabels, so the ID leaves them in the same
        // transaction. SQLite may give the highest ID out again: with labels 1 to 3, deleting 3
        // and adding one makes a new 3, which rows still holding it would then carry.
        TVUXSQLiteBase::Exec(
            u"UPDATE MediaBase SET sLabels = KeyExclude(sLabels, ?1) WHERE KeyContains(sLabels, ?1)",
            {IntToStr(id)});
        done = TransactionEnd();
    }
    LabelsChanged();
    return done;
}

bool TZOLVAudioLibrary::LabelRename(Int64 id, const UnicodeString& name) {
    if (!valid_ || name.empty()) return false;
    // The rows hold the label's ID and not its name, so none of them has to change.
    const bool done = TVUXSQLiteBase::Exec(u"UPDATE Labels SET sName = ?2 WHERE ID = ?1", {id, name});
    LabelsChanged();
    return done;
}

// --- Mount points ---------------------------------------------------------------------------------

Int64 TZOLVAudioLibrary::DriveIdOf(const UnicodeString& fileName) {
    // A file written before the first update still needs the mount table, which is then read here.
    if (mounts_.empty()) mounts_ = TZOLVAudioLibraryMounts::Current();
    const UnicodeString mount = TZOLVAudioLibraryMounts::MountPointOf(fileName, mounts_);
    if (const auto it = mountIds_.find(mount); it != mountIds_.end()) return it->second;
    // IGNORE lets a known path pass without an error, so the SELECT after it finds the id for new
    // and old paths alike.
    TVUXSQLiteBase::Exec(u"INSERT OR IGNORE INTO MountPoints(sPath) VALUES(?1)", {mount});
    const Int64 id = TVUXSQLiteBase::ExecInt(u"SELECT ID FROM MountPoints WHERE sPath = ?1", {mount});
    // 0 is the column's default. It is not cached, so the next file of this mount tries again.
    if (id < 0) return 0;
    mountIds_[mount] = id;
    return id;
}

Int64 TZOLVAudioLibrary::GetDriveId(const UnicodeString& mountPoint) {
    if (!valid_) return -1;
    // Only looks up; a mount point no file has been filed under is not added.
    return TVUXSQLiteBase::ExecInt(u"SELECT ID FROM MountPoints WHERE sPath = ?1", {mountPoint});
}

UnicodeString TZOLVAudioLibrary::GetDrivePath(Int64 id) {
    TVUXSQLiteTable* raw = nullptr;
    if (!valid_ || !TVUXSQLiteBase::Exec(u"SELECT sPath FROM MountPoints WHERE ID = ?1", {id}, raw))
        return {};
    std::unique_ptr<TVUXSQLiteTable> table(raw);
    return table->ReadStr(0);
}

// --- Session --------------------------------------------------------------------------------------

UnicodeString AudioLibraryDataBaseFolder(const UnicodeString& sessionFolder) {
    UnicodeString folder;
    // The configured folder wins over the one the session was given, but is read only once a
    // configuration exists.
    if (ConfigIsInitialized())
        folder = GlobalConfig()->ReadString(AudioLibrarySection, AudioLibraryFolderKey, UnicodeString());
    if (folder.empty()) folder = sessionFolder;
    // The caller appends the file name directly, so the folder has to end with a delimiter.
    return WideIncludeTrailingPathDelimiter(folder);
}

// Opens the database but hooks nothing; Open does that. library_ stays null on each failing path,
// and this is how AudioLibOpenSession sees that the session is of no use.
TZOLVAudioLibrarySession::TZOLVAudioLibrarySession(const UnicodeString& folder) {
    const UnicodeString dataFolder = AudioLibraryDataBaseFolder(folder);
    // A length of up to 1 is an empty name or a lone "/", neither of which is taken as a folder
    // for the library.
    if (dataFolder.size() <= 1 || (!WideDirectoryExists(dataFolder) && !WideMakePath(dataFolder))) {
        error_ = u"The library folder cannot be made: " + dataFolder;
        gLastError = error_;
        return;
    }
    fileName_ = dataFolder + TZOLVAudioLibrary::FileName;
    std::shared_ptr<TZOLVAudioLibrary> library(rtl::New<TZOLVAudioLibrary>(fileName_));
    if (!library->Valid()) {
        error_ = library->OpenError();
        gLastError = error_;
        return;
    }
    // With WAL a commit needs no flush to disk (the checkpoints do), so a mark or a play does not
    // hold the main thread for a disk's flush; a power loss may cost the last ones, never the file.
    library->TVUXSQLiteBase::Exec(u"PRAGMA synchronous=NORMAL");
    library_ = std::move(library);
    gLastError.clear();
}

TZOLVAudioLibrarySession::~TZOLVAudioLibrarySession() {
    // A newer session may have taken this place already, so it is cleared only when it is still
    // ours.
    if (gSession == this) gSession = nullptr;
}

void TZOLVAudioLibrarySession::Open() {
    // A second Open must not hook twice, since Close unhooks once.
    if (hooked_) return;
    hooked_ = true;
    gSession = this;
    TZOLVCore::Core()->MessageDispatcher()->Hook(static_cast<IZOLVMessageHook*>(this));
    FileChangeNotifier()->Listeners.Add(ComPtr<IUnknown>(static_cast<INUQFileChangeNotification*>(this)));
}

void TZOLVAudioLibrarySession::Close() {
    if (hooked_) {
        hooked_ = false;
        // Events are stopped before the library is given up, in the reverse order of Open.
        FileChangeNotifier()->Listeners.Remove(
            ComPtr<IUnknown>(static_cast<INUQFileChangeNotification*>(this)));
        TZOLVCore::Core()->MessageDispatcher()->Unhook(static_cast<IZOLVMessageHook*>(this));
    }
    if (gSession == this) gSession = nullptr;
    std::shared_ptr<TZOLVAudioLibrary> library;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Under the lock the library is only taken out of the member; the closing of the database
        // happens after it, so callers of Library do not wait for it and simply get null.
        library = std::move(library_);
    }
    // Closed here, or by the last call still running on another thread.
    library.reset();
}

// The copy keeps the database open until the caller lets go of it, even when Close runs meanwhile.
// Callers should take it once per task and not store it.
std::shared_ptr<TZOLVAudioLibrary> TZOLVAudioLibrarySession::Library() const {
    std::lock_guard<std::mutex> guard(lock_);
    return library_;
}

bool TZOLVAudioLibrarySession::GetMark(const UnicodeString& fileName, TZOLVFileMark& mark) {
    std::shared_ptr<TZOLVAudioLibrary> library = Library();
    // A closed session answers false, the same as for an unknown file.
    return library && library->GetMark(fileName, mark);
}

bool TZOLVAudioLibrarySession::GetStatistics(const UnicodeString& fileName, TZOLVFileStatistics& statistics) {
    std::shared_ptr<TZOLVAudioLibrary> library = Library();
    return library && library->FileGetStatistics(fileName, statistics);
}

void TZOLVAudioLibrarySession::SetMark(const UnicodeString& fileName, TZOLVFileMark mark) {
    if (std::shared_ptr<TZOLVAudioLibrary> library = Library()) library->FileSetMark(fileName, mark);
}

void TZOLVAudioLibrarySession::Update(TNUQFileInfo* info) {
    if (!info) return;
    if (std::shared_ptr<TZOLVAudioLibrary> library = Library()) library->UpdateTags(*info);
}

void TZOLVAudioLibrarySession::CoreMessage(uint32_t message, int32_t, void* param2, HRESULT&) {
    // The second parameter is read as a record for this one message only; other messages carry
    // other things there.
    if (message != evt::StreamStarted || !param2) return;
    const auto* info = static_cast<TNUQCustomFileInfo*>(param2);
    const UnicodeString& fileName = info->GetFileName();
    // Radio streams are not files of the library.
    if (fileName.empty() || IsUrlFileName(fileName)) return;
    // Counts the play when the stream starts, not when it ends, and a file new to the library is
    // added with it.
    if (std::shared_ptr<TZOLVAudioLibrary> library = Library()) library->FilePlayed(*info, Now());
}

void TZOLVAudioLibrarySession::FileRenamed(const UnicodeString& oldFileName,
                                           const UnicodeString& newFileName) {
    if (std::shared_ptr<TZOLVAudioLibrary> library = Library()) library->FileRename(oldFileName, newFileName);
}

void TZOLVAudioLibrarySession::FileUnlocked(const UnicodeString& fileName) {
    // A deletion is announced as a lock and an unlock of the file.
    if (fileName.empty() || WideFileExists(fileName) || WideDirectoryExists(fileName)) return;
    // Only names gone from the disk get here; an unlock after a file was merely written finds it
    // still there and returns above.
    if (std::shared_ptr<TZOLVAudioLibrary> library = Library()) library->FileDeleted(fileName);
}

TZOLVAudioLibrarySession* AudioLibrarySession() {
    return gSession;
}

std::shared_ptr<TZOLVAudioLibrary> AudioLib() {
    // Null without an open session or after its library was closed, so callers have to test it
    // each time.
    return gSession ? gSession->Library() : nullptr;
}

UnicodeString AudioLibLastError() {
    return gLastError;
}
