#include "shared/core/audiolib/ZOLV.AudioLibrary.h"

#include "platform/rtl/NumberConv.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.h"

#include <algorithm>
#include <cmath>

ZOLV_CLASS_IMPL(TZOLVAudioLibrary)
ZOLV_CLASS_IMPL(TZOLVAudioLibrarySession)

namespace {

// The player's "a new stream started" event; its second parameter is the stream's record.
constexpr uint32_t kEventStreamStarted = 8195;

TZOLVAudioLibrarySession* gSession = nullptr;

// The rows below a name: those beginning with name + separator. In binary order they lie from
// that prefix up to (not including) the prefix with the separator's next character.
constexpr const char16_t* kBelow = u"(sName >= ?1 || ?2 AND sName < ?1 || ?3)";

TVUXSQLiteParams Below(const UnicodeString& name, char16_t separator) {
    return {name, UnicodeString(1, separator), UnicodeString(1, char16_t(separator + 1))};
}

} // namespace

// --- Database -------------------------------------------------------------------------------------

TZOLVAudioLibrary::TZOLVAudioLibrary(const UnicodeString& fileName) : TVUXSQLiteBase(fileName) {}

void TZOLVAudioLibrary::InitializeTables() {
    // Readers (another program, the sqlite3 tool) do not wait for the writer.
    Exec(u"PRAGMA journal_mode=WAL");
    const Int64 version = ExecInt(u"PRAGMA user_version");
    // No answer: the file did not open. A newer schema is left alone.
    if (version < 0 || version > SchemaVersion) return;
    if (version < SchemaVersion) {
        TransactionBegin();
        // The columns the library browser reads; the seed fills the statistics ones.
        Exec(u"CREATE TABLE IF NOT EXISTS MediaBase("
             u"ID INTEGER PRIMARY KEY, "
             u"iDriveID INTEGER NOT NULL DEFAULT 0, "
             u"sName TEXT NOT NULL UNIQUE, "
             u"iMark REAL NOT NULL DEFAULT 0, "
             u"iPlayCount INTEGER NOT NULL DEFAULT 0, "
             u"dAdded REAL NOT NULL DEFAULT 0, "
             u"dFirstPlayed REAL NOT NULL DEFAULT 0, "
             u"dPlaying REAL NOT NULL DEFAULT 0)");
        Exec(u"CREATE INDEX IF NOT EXISTS MediaBasePlayCount ON MediaBase(iPlayCount)");
        Exec(u"PRAGMA user_version = " + IntToStr(SchemaVersion));
        if (!TransactionEnd()) return;
    }
    valid_ = true;
}

bool TZOLVAudioLibrary::GetMark(const UnicodeString& fileName, TZOLVFileMark& mark) {
    TVUXSQLiteTable* raw = nullptr;
    if (!valid_ || !Exec(u"SELECT iMark FROM MediaBase WHERE sName = ?1", {fileName}, raw)) return false;
    std::unique_ptr<TVUXSQLiteTable> table(raw);
    mark = TZOLVFileMark(table->ReadDouble(0));
    return true;
}

bool TZOLVAudioLibrary::GetStatistics(const UnicodeString& fileName, TZOLVFileStatistics& statistics) {
    TVUXSQLiteTable* raw = nullptr;
    if (!valid_ ||
        !Exec(u"SELECT iMark, iPlayCount, dAdded, dPlaying, (SELECT MAX(iPlayCount) FROM MediaBase) "
              u"FROM MediaBase WHERE sName = ?1",
              {fileName}, raw))
        return false;
    std::unique_ptr<TVUXSQLiteTable> table(raw);
    statistics.Mark = FileMarkToInteger(table->ReadDouble(0));
    statistics.PlayCount = Integer(std::clamp<Int64>(table->ReadInt(1), 0, 0x7FFFFFFF));
    statistics.AddingDate = table->ReadDouble(2);
    statistics.LastPlayDate = table->ReadDouble(3);
    // How often the file was played against the library's most played one.
    const Int64 most = table->ReadInt(4);
    statistics.Rating = most > 0 ? double(statistics.PlayCount) / double(most) : 0.0;
    return true;
}

void TZOLVAudioLibrary::SetMark(const UnicodeString& fileName, TZOLVFileMark mark) {
    if (!valid_ || fileName.empty()) return;
    const double value = std::isnan(mark) ? 0.0 : std::clamp(double(mark), 0.0, 5.0);
    Exec(u"INSERT INTO MediaBase(sName, iMark, dAdded) VALUES(?1, ?2, ?3) "
         u"ON CONFLICT(sName) DO UPDATE SET iMark = excluded.iMark",
         {fileName, value, double(Now())});
}

void TZOLVAudioLibrary::FilePlayed(const UnicodeString& fileName, TDateTime when) {
    if (!valid_ || fileName.empty()) return;
    Exec(
        u"INSERT INTO MediaBase(sName, iPlayCount, dAdded, dFirstPlayed, dPlaying) VALUES(?1, 1, ?2, ?2, ?2) "
        u"ON CONFLICT(sName) DO UPDATE SET iPlayCount = iPlayCount + 1, dPlaying = ?2, "
        u"dFirstPlayed = CASE WHEN dFirstPlayed = 0 THEN ?2 ELSE dFirstPlayed END",
        {fileName, double(when)});
}

void TZOLVAudioLibrary::FileRenamed(const UnicodeString& oldName, const UnicodeString& newName) {
    if (!valid_ || oldName.empty() || newName.empty() || oldName == newName) return;
    TransactionBegin();
    // What the new name held belonged to the file the move replaced.
    Exec(u"DELETE FROM MediaBase WHERE sName = ?1", {newName});
    Exec(u"UPDATE MediaBase SET sName = ?2 WHERE sName = ?1", {oldName, newName});
    for (char16_t separator : {u':', u'/'}) {
        TVUXSQLiteParams params = Below(newName, separator);
        Exec(UnicodeString(u"DELETE FROM MediaBase WHERE ") + kBelow, params);
        params = Below(oldName, separator);
        params.push_back(newName);
        Exec(UnicodeString(u"UPDATE MediaBase SET sName = ?4 || substr(sName, length(?1) + 1) WHERE ") +
                 kBelow,
             params);
    }
    TransactionEnd();
}

void TZOLVAudioLibrary::FileDeleted(const UnicodeString& fileName) {
    if (!valid_ || fileName.empty()) return;
    TransactionBegin();
    Exec(u"DELETE FROM MediaBase WHERE sName = ?1", {fileName});
    Exec(UnicodeString(u"DELETE FROM MediaBase WHERE ") + kBelow, Below(fileName, u':'));
    TransactionEnd();
}

void TZOLVAudioLibrary::ClearStatistics() {
    if (!valid_) return;
    TransactionBegin();
    Exec(u"UPDATE MediaBase SET iPlayCount = 0, dFirstPlayed = 0, dPlaying = 0");
    Exec(u"DELETE FROM MediaBase WHERE iMark = 0");
    TransactionEnd();
}

Integer TZOLVAudioLibrary::FileCount() {
    return valid_ ? Integer(std::max<Int64>(ExecInt(u"SELECT COUNT(*) FROM MediaBase"), 0)) : 0;
}

// --- Session --------------------------------------------------------------------------------------

UnicodeString AudioLibraryDataBaseFolder(const UnicodeString& sessionFolder) {
    UnicodeString folder;
    if (ConfigIsInitialized())
        folder = GlobalConfig()->ReadString(AudioLibrarySection, AudioLibraryFolderKey, UnicodeString());
    if (folder.empty()) folder = sessionFolder;
    return WideIncludeTrailingPathDelimiter(folder);
}

TZOLVAudioLibrarySession::TZOLVAudioLibrarySession(const UnicodeString& folder) {
    const UnicodeString dataFolder = AudioLibraryDataBaseFolder(folder);
    if (dataFolder.size() <= 1 || (!WideDirectoryExists(dataFolder) && !WideMakePath(dataFolder))) return;
    fileName_ = dataFolder + TZOLVAudioLibrary::FileName;
    std::shared_ptr<TZOLVAudioLibrary> library(rtl::New<TZOLVAudioLibrary>(fileName_));
    if (!library->Valid()) return;
    // With WAL a commit needs no flush to disk (the checkpoints do), so a mark or a play does not
    // hold the main thread for a disk's flush; a power loss may cost the last ones, never the file.
    library->Exec(u"PRAGMA synchronous=NORMAL");
    library_ = std::move(library);
}

TZOLVAudioLibrarySession::~TZOLVAudioLibrarySession() {
    if (gSession == this) gSession = nullptr;
}

void TZOLVAudioLibrarySession::Open() {
    if (hooked_) return;
    hooked_ = true;
    gSession = this;
    TZOLVCore::Core()->MessageDispatcher()->Hook(static_cast<IZOLVMessageHook*>(this));
    FileChangeNotifier()->Listeners.Add(ComPtr<IUnknown>(static_cast<INUQFileChangeNotification*>(this)));
}

void TZOLVAudioLibrarySession::Close() {
    if (hooked_) {
        hooked_ = false;
        FileChangeNotifier()->Listeners.Remove(
            ComPtr<IUnknown>(static_cast<INUQFileChangeNotification*>(this)));
        TZOLVCore::Core()->MessageDispatcher()->Unhook(static_cast<IZOLVMessageHook*>(this));
    }
    if (gSession == this) gSession = nullptr;
    std::shared_ptr<TZOLVAudioLibrary> library;
    {
        std::lock_guard<std::mutex> guard(lock_);
        library = std::move(library_);
    }
    // Closed here, or by the last call still running on another thread.
    library.reset();
}

std::shared_ptr<TZOLVAudioLibrary> TZOLVAudioLibrarySession::Library() const {
    std::lock_guard<std::mutex> guard(lock_);
    return library_;
}

bool TZOLVAudioLibrarySession::GetMark(const UnicodeString& fileName, TZOLVFileMark& mark) {
    std::shared_ptr<TZOLVAudioLibrary> library = Library();
    return library && library->GetMark(fileName, mark);
}

bool TZOLVAudioLibrarySession::GetStatistics(const UnicodeString& fileName, TZOLVFileStatistics& statistics) {
    std::shared_ptr<TZOLVAudioLibrary> library = Library();
    return library && library->GetStatistics(fileName, statistics);
}

void TZOLVAudioLibrarySession::SetMark(const UnicodeString& fileName, TZOLVFileMark mark) {
    if (std::shared_ptr<TZOLVAudioLibrary> library = Library()) library->SetMark(fileName, mark);
}

void TZOLVAudioLibrarySession::CoreMessage(uint32_t message, int32_t, void* param2, HRESULT&) {
    if (message != kEventStreamStarted || !param2) return;
    const UnicodeString fileName = static_cast<TNUQCustomFileInfo*>(param2)->GetFileName();
    // Radio streams are not files of the library.
    if (fileName.empty() || IsUrlFileName(fileName)) return;
    if (std::shared_ptr<TZOLVAudioLibrary> library = Library()) library->FilePlayed(fileName, Now());
}

void TZOLVAudioLibrarySession::FileRenamed(const UnicodeString& oldFileName,
                                           const UnicodeString& newFileName) {
    if (std::shared_ptr<TZOLVAudioLibrary> library = Library())
        library->FileRenamed(oldFileName, newFileName);
}

void TZOLVAudioLibrarySession::FileUnlocked(const UnicodeString& fileName) {
    // A deletion is announced as a lock and an unlock of the file.
    if (fileName.empty() || WideFileExists(fileName) || WideDirectoryExists(fileName)) return;
    if (std::shared_ptr<TZOLVAudioLibrary> library = Library()) library->FileDeleted(fileName);
}

TZOLVAudioLibrarySession* AudioLibrarySession() {
    return gSession;
}
