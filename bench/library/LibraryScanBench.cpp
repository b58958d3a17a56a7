// Scanning the corpus into an empty library: ours (the library scanner: the file manager's
// information, the engine's batched writes) against a TagLib walk that reads the same fields and
// inserts them into SQLite in one transaction; then the rescan of the unchanged tree, where every
// file is read again and its row rewritten with the same values.

#include "bench/common/PeerRatio.h"
#include "bench/corpus/TagCorpus.h"
#include "platform/rtl/UnicodeConv.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/audiolib/ZOLV.AudioLibrary.h"
#include "tools/library/ZOLV.AudioLib.h"
#include "tools/library/ZOLVLib.Workers.h"

#include <sqlite3.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <filesystem>
#include <set>

namespace {
namespace fs = std::filesystem;

// The corpus's folders (one an artist; the corpus's own base files stay out).
std::vector<fs::path> CorpusFolders() {
    // Many files share a folder; the set keeps each once and in sorted order.
    std::set<fs::path> folders;
    for (const std::string& file : zolvbench::TagCorpus()) {
        fs::path folder = fs::path(file).parent_path();
        // Climbs until the parent is the corpus root, so zolv-bench-corpus-1/A/B/x.mp3 yields
        // zolv-bench-corpus-1/A. The files must lie below a folder of that name, as it is what
        // ends the climb.
        while (folder.has_parent_path() && folder.parent_path().filename() != "zolv-bench-corpus-1")
            folder = folder.parent_path();
        folders.insert(folder);
    }
    return {folders.begin(), folders.end()};
}

TZOLVFileManager* Manager() {
    // Both statics are made on the first call. The core is a static too because the manager is
    // created with its address and lives until main frees it.
    static TZOLVCore core;
    static TZOLVFileManager* manager = [] {
        TZOLVFileManager* m = TZOLVFileManager::CreateInstance(&core);
        m->KnownFormats()->Add(u"Audio", u"*.mp3;*.flac;*.m4a;", ffcAudio);
        // Every pass reads the files: the cache holds fewer than a pass asks for.
        m->InfoCache()->SetCapacity(10);
        return m;
    }();
    return manager;
}

// An empty folder for one library, removed with the object. The name depends only on the process
// id, so two objects alive at once would share the folder and the second would wipe the first's
// files.
struct TLibraryDir {
    fs::path dir;
    TLibraryDir() {
        dir = fs::temp_directory_path() / ("zolv-bench-library-" + std::to_string(::getpid()));
        // A folder left by an earlier process with the same id would otherwise bring its old
        // database into the run.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~TLibraryDir() { fs::remove_all(dir); }
};

// Scans the folders and returns only when the scanner has finished, so callers can count rows or
// close the library straight after. The wait also keeps the local settings alive for as long as
// the scanner runs.
void Scan(const std::vector<fs::path>& corpus) {
    TZOLVPathScanSettings settings;
    settings.ExtList = u"*.mp3;*.flac;*.m4a;";
    for (const fs::path& folder : corpus)
        settings.Paths->Add(rtl::Utf8ToUtf16(folder.string()), true);
    TZOLVLibDataBaseFiler* scanner = rtl::New<TZOLVLibDataBaseFiler>(HWND(nullptr), &settings);
    scanner->WaitFor(INFINITE);
    rtl::Free(scanner);
}

// Opens the library in dir and reports only success or failure; the error text is dropped.
bool OpenLibrary(const fs::path& dir) {
    UnicodeString error;
    return AudioLibOpen(rtl::Utf8ToUtf16(dir.string() + "/"), error);
}

void BM_Scan_Ours(benchmark::State& state) {
    const std::vector<fs::path> corpus = CorpusFolders();
    if (corpus.empty()) return state.SkipWithError("no corpus");
    // Called for its side effect: the manager is created here, outside the timed loop.
    Manager();
    Int64 rows = 0;
    for (auto _ : state) {
        // Making the empty folder is kept out of the time; opening the library, scanning and
        // closing it are all in it.
        state.PauseTiming();
        TLibraryDir library;
        state.ResumeTiming();
        if (!OpenLibrary(library.dir)) return state.SkipWithError("no library");
        Scan(corpus);
        // Read while the library is still open. The close then comes before the folder is removed
        // at the end of the pass.
        rows = AudioLib()->FileCount();
        AudioLibClose();
    }
    state.counters["rows"] = double(rows);
    state.SetItemsProcessed(state.iterations() * Int64(zolvbench::TagCorpus().size()));
}

void BM_Rescan_Ours(benchmark::State& state) {
    const std::vector<fs::path> corpus = CorpusFolders();
    if (corpus.empty()) return state.SkipWithError("no corpus");
    Manager();
    // One library serves all passes, and the untimed scan below fills it, so the loop meets only
    // files that already have rows.
    TLibraryDir library;
    if (!OpenLibrary(library.dir)) return state.SkipWithError("no library");
    Scan(corpus);
    for (auto _ : state)
        Scan(corpus);
    state.counters["rows"] = double(AudioLib()->FileCount());
    AudioLibClose();
    state.SetItemsProcessed(state.iterations() * Int64(zolvbench::TagCorpus().size()));
}

void Exec(sqlite3* db, const char* sql) {
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

void BM_Scan_TagLib(benchmark::State& state) {
    const std::vector<fs::path> corpus = CorpusFolders();
    if (corpus.empty()) return state.SkipWithError("no corpus");
    Int64 rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TLibraryDir library;
        state.ResumeTiming();
        sqlite3* db = nullptr;
        sqlite3_open((library.dir / "taglib.db").c_str(), &db);
        Exec(db, "PRAGMA journal_mode=WAL");
        // UNIQUE on sName is what makes INSERT OR REPLACE overwrite the row of a path already
        // stored.
        Exec(
            db,
            "CREATE TABLE MediaBase(ID INTEGER PRIMARY KEY, sName TEXT NOT NULL UNIQUE, sTitle TEXT, "
            "sArtist TEXT, sAlbumArtist TEXT, sAlbum TEXT, sGenre TEXT, sDate TEXT, sTrack TEXT, sDisk TEXT, "
            "sComposer TEXT, sPublisher TEXT, iFreq INTEGER, iBitrate INTEGER, iChannels INTEGER, "
            "iDuration INTEGER, iSize INTEGER, iBPM INTEGER, dAdded REAL)");
        sqlite3_stmt* insert = nullptr;
        // Compiled once and reused for every file. The 17 placeholders follow the column order,
        // and dAdded is computed by SQLite.
        sqlite3_prepare_v2(
            db,
            "INSERT OR REPLACE INTO MediaBase(sName, sTitle, sArtist, sAlbumArtist, sAlbum, sGenre, "
            "sDate, sTrack, sDisk, sComposer, sPublisher, iFreq, iBitrate, iChannels, iDuration, "
            "iSize, iBPM, dAdded) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,julianday('now'))",
            -1, &insert, nullptr);
        // Without an explicit transaction SQLite would commit after every insert, and the commits
        // would dominate the time.
        Exec(db, "BEGIN");
        for (const fs::path& folder : corpus)
            for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                const std::string ext = entry.path().extension().string();
                // The comparison is exact, so a name ending in .MP3 is passed over.
                if (!entry.is_regular_file() || (ext != ".mp3" && ext != ".flac" && ext != ".m4a")) continue;
                const std::string name = entry.path().string();
                TagLib::FileRef ref(name.c_str(), true, TagLib::AudioProperties::Average);
                // A file TagLib can't read gets no row and isn't counted.
                if (ref.isNull() || !ref.tag()) continue;
                const TagLib::PropertyMap props = ref.file()->properties();
                auto text = [&](int column, const std::string& s) {
                    // SQLITE_TRANSIENT makes SQLite copy the text at once; the strings passed in
                    // are mostly temporaries that are gone before the step.
                    sqlite3_bind_text(insert, column, s.c_str(), int(s.size()), SQLITE_TRANSIENT);
                };
                // Binds the first value of a property as UTF-8, and an empty string, not NULL,
                // when the property is missing or has no values.
                auto prop = [&](int column, const char* key) {
                    const auto it = props.find(key);
                    text(column, it == props.end() || it->second.isEmpty() ? std::string()
                                                                           : it->second.front().to8Bit(true));
                };
                text(1, name);
                text(2, ref.tag()->title().to8Bit(true));
                text(3, ref.tag()->artist().to8Bit(true));
                prop(4, "ALBUMARTIST");
                text(5, ref.tag()->album().to8Bit(true));
                text(6, ref.tag()->genre().to8Bit(true));
                prop(7, "DATE");
                text(8, std::to_string(ref.tag()->track()));
                prop(9, "DISCNUMBER");
                prop(10, "COMPOSER");
                prop(11, "LABEL");
                sqlite3_bind_int(insert, 12, ref.audioProperties()->sampleRate());
                sqlite3_bind_int(insert, 13, ref.audioProperties()->bitrate());
                sqlite3_bind_int(insert, 14, ref.audioProperties()->channels());
                sqlite3_bind_int(insert, 15, ref.audioProperties()->lengthInMilliseconds());
                sqlite3_bind_int64(insert, 16, sqlite3_int64(entry.file_size()));
                // Bound as text, but the column's INTEGER affinity stores "120" as the number 120;
                // an empty string stays text.
                prop(17, "BPM");
                sqlite3_step(insert);
                // A reset statement can be stepped again. It keeps its old bindings, which is why
                // all 17 are bound anew for each file.
                sqlite3_reset(insert);
                ++rows;
            }
        Exec(db, "COMMIT");
        // sqlite3_close refuses to close while a statement is still open, so this has to come
        // first.
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    // rows adds up over all passes here, unlike in BM_Scan_Ours: 3 passes of 1000 files give 3000
    // / 3 = 1000. The max avoids a division by zero.
    state.counters["rows"] = double(rows / std::max<Int64>(state.iterations(), 1));
    state.SetItemsProcessed(state.iterations() * Int64(zolvbench::TagCorpus().size()));
}

} // namespace

// Real time, because the benchmark's thread spends the scan waiting and its own CPU time would
// miss the scanner's work.
BENCHMARK(BM_Scan_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Scan_TagLib)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Rescan_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv) {
    TZOLVAudioLibraryMounts::SetTable({u"/"});
    const int r = zolvbench::RunWithRatios(argc, argv, {{"BM_Scan_Ours", "BM_Scan_TagLib"}});
    // Only after the last benchmark: the pointer kept in Manager() is dangling from here on. The
    // static core still exists at this point.
    TZOLVFileManager::FreeInstance();
    return r;
}
