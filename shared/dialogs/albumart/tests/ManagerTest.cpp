// The manager end to end: pictures made by ffmpeg in tags and folders, the shrinking rule, the
// cache rows read back by the sqlite3 tool, the plug-in service and cancellation.
#include "AlbumArtTestSupport.h"
#include "runtime/audioinfo/NUQ.Images.h"
#include "shared/core/ZOLV.Core.Adapters.Images.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/core/ZOLV.TagsLibrary.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.BuiltInExtensions.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.Service.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

using namespace aatest;

namespace {

// Damaged bytes are accepted here as well, since nothing is decoded until the code under test
// looks at them.
ComPtr<IZOLVImageContainer> FromBytes(const std::string& bytes) {
    ComPtr<TNUQImageContainer> c(new TNUQImageContainer());
    c->GetData()->Write(bytes.data(), Int64(bytes.size()));
    return ComPtr<IZOLVImageContainer>(new TZOLVImageContainerAdapter(ComPtr<INUQImageContainer>(c.Get())));
}

// A category-1 provider that holds every call until opened, counting the calls it holds.
class TGateProvider : public TInterfacedObject, public IZOLVExtensionAlbumArtProvider {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVExtensionAlbumArtProvider)
public:
    HRESULT Get(IZOLVString*, IZOLVString*, IZOLVString*, IZOLVPropertyList*,
                IZOLVImageContainer** image) noexcept override {
        *image = nullptr;
        // The wait releases this lock, so several searches can be held here at once while the main
        // thread calls Waiting and Open.
        std::unique_lock<std::mutex> lock(mutex_);
        // The count never goes down, so after the gate opens it still tells how many calls have
        // reached the provider in all.
        ++waiting_;
        changed_.notify_all();
        // The condition is tested before sleeping, so a gate opened in advance lets a call
        // straight through, and a wake-up without Open does not.
        changed_.wait(lock, [&] { return open_; });
        return answer;
    }
    Integer GetCategory() noexcept override { return ZOLV_ALBUMART_CATEGORY_FOLDER; }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int Waiting() {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_;
    }
    // Pool threads read this without the lock when they return, so a test sets it before it
    // registers the provider.
    HRESULT answer = E_FAIL;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

class Manager : public ::testing::Test {
protected:
    void SetUp() override {
        ZOLV_REQUIRE_TOOL("ffmpeg");
        ZOLV_REQUIRE_TOOL("ffprobe");
        ZOLV_REQUIRE_TOOL("sqlite3");
        files = TZOLVFileManager::CreateInstance(&core);
        ZOLVTagsLibraryRegister(&core);
        ASSERT_EQ(core.QueryInterface(IZOLVServiceFileTagEditor::IID, tags.ReleaseAndGetAddressOf()), S_OK);
        dir = MakeTempDir("art");
        db = dir / "AlbumArts.db";
        Open();
    }
    void TearDown() override {
        // The manager goes first, while the tag editor and the file manager that its searches may
        // use still exist. The rest is undone in the reverse order of SetUp.
        Close();
        core.UnregisterService(tags.Get());
        tags = nullptr;
        TZOLVFileManager::FreeInstance();
    }
    void Open() {
        manager = ComPtr<TZOLVAlbumArtManager>(new TZOLVAlbumArtManager(&core, U(db)));
        // The ini file does not exist, so no web catalogs are added. Registration belongs to each
        // new manager, which is why a test that reopens the cache comes through here too.
        TZOLVAlbumArtManagerBuiltInExtensions::Register(&core, U(dir / "no-catalogs.ini"));
    }
    // Drops the manager, which closes the cache file. A finished task lets go of the manager on
    // its pool thread just after its receiver has run, so the last reference is waited for.
    void Close() {
        // Tests that read the rows close the manager themselves, and TearDown then closes again.
        if (!manager) return;
        manager->Unregister();
        // The one reference left is the fixture's own, so clearing it below destroys the manager
        // and frees the file for the sqlite3 tool.
        EXPECT_TRUE(PumpUntil([&] { return manager->RefCount() == 1; }));
        manager = nullptr;
    }

    // Asks and serves the main thread until the receiver has its answer.
    ComPtr<TRecordingReceiver> Ask(const fs::path& track,
                                   TZOLVAlbumArtSearchOptions options = AlbumArtDefaultSearchOptions(),
                                   const UnicodeString& artist = {}, const UnicodeString& album = {}) {
        ComPtr<TRecordingReceiver> r(new TRecordingReceiver());
        manager->Get(U(track), artist, album, r.Get(), options);
        EXPECT_TRUE(PumpUntil([&] { return r->Calls > 0; }));
        // The loop above stops at the first answer, so a receiver that was called twice by then
        // shows up here.
        EXPECT_EQ(r->Calls, 1);
        EXPECT_TRUE(r->OnMainThread);
        return r;
    }

    TZOLVCore core;
    TZOLVFileManager* files = nullptr;
    ComPtr<IZOLVServiceFileTagEditor> tags;
    fs::path dir, db;
    ComPtr<TZOLVAlbumArtManager> manager;
};

} // namespace

// Covers the choice between leaving a picture alone and resizing it, which depends on its format,
// its sides and its size in bytes.
TEST_F(Manager, ShrinksByTheTable) {
    struct Case {
        const char* name;
        int width, height;
        bool noise;
        const char* expected; // "" when left as it is
    };
    // The shorter side is brought to 512 even if that enlarges the picture, and the proportions
    // are kept: 600x400 is scaled by 512/400 = 1.28 to 768x512, and 300x900 by 512/300 to
    // 512x1536. Noise keeps a PNG from compressing well, which is what parts heavy.png from
    // light.png at the same 500x500.
    const Case cases[] = {
        {"wide.png", 600, 400, true, "768x512"},  // larger than 512: the shorter side becomes 512
        {"big.jpg", 500, 500, true, ""},          // a JPEG within 512 stays, whatever its size
        {"heavy.png", 500, 500, true, "512x512"}, // within 512 but over 256 KiB
        {"light.png", 500, 500, false, ""},       // within 512 and small
        {"tall.jpg", 300, 900, false, "512x1536"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        MakePicture(file, c.width, c.height, c.noise);
        const std::string bytes = ReadFileBytes(file);
        ComPtr<IZOLVImageContainer> container = FromBytes(bytes);
        ComPtr<IZOLVImage> image;
        AlbumArtShrink(container, image);
        ASSERT_TRUE(container);
        if (!*c.expected) {
            // A picture that needs no change must come back byte for byte, not encoded again, and
            // without a decoded image. A resized one delivers both the new bytes and the image.
            EXPECT_EQ(Bytes(container.Get()), bytes);
            EXPECT_FALSE(image);
        } else {
            EXPECT_EQ(ProbeSize(Bytes(container.Get())), c.expected);
            EXPECT_TRUE(image);
        }
    }
}

TEST_F(Manager, HostilePicturesGiveNoCover) {
    MakePicture(dir / "a.png", 64, 64);
    std::string huge = ReadFileBytes(dir / "a.png");
    // IHDR width and height (bytes 16..23) claim 60000 x 60000.
    const unsigned char claim[8] = {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60};
    huge.replace(16, 8, reinterpret_cast<const char*>(claim), 8);
    // The IHDR chunk ends at byte 33, so 40 bytes keep the true 64 x 64 size but break off inside
    // the header of the next chunk.
    std::string truncated = ReadFileBytes(dir / "a.png").substr(0, 40);
    // At 900 x 900 this one is over the 512 limit and has to be decoded, so the missing two thirds
    // of its data cannot go unnoticed.
    MakePicture(dir / "b.png", 900, 900, true);
    std::string cut = ReadFileBytes(dir / "b.png");
    cut.resize(cut.size() / 3);
    for (const std::string& bytes : {huge, truncated, cut, std::string("GIF89a"), std::string(300, '\xff')}) {
        ComPtr<IZOLVImageContainer> container = FromBytes(bytes);
        ComPtr<IZOLVImage> image;
        AlbumArtShrink(container, image);
        EXPECT_FALSE(image);
        // A container may survive, as a small picture can be passed on by its header alone, but
        // its bytes must then be unchanged.
        if (container) {
            EXPECT_EQ(Bytes(container.Get()), bytes); // only when it need not be decoded
        }
    }
    // Through the search: the folder's only picture is hostile, so nothing is found.
    WriteFileBytes(dir / "cover.png", huge);
    WriteFileBytes(dir / "track.mp3", "not audio");
    // a.png and b.png still lie in this folder, so the empty result also shows that the search
    // does not turn to them once cover.png has failed.
    EXPECT_FALSE(Ask(dir / "track.mp3")->Container);
}

TEST_F(Manager, TagsComeFirstForEachFormat) {
    // The two colours give different bytes, which tell whether an answer came from the tags or
    // from the folder. Both are JPEGs within 512, so shrinking leaves them alone and the bytes can
    // be compared directly.
    MakePicture(dir / "embedded.jpg", 300, 300, false, "blue");
    MakePicture(dir / "cover.jpg", 300, 300, false, "red");
    const std::string embedded = ReadFileBytes(dir / "embedded.jpg");
    for (const char* name : {"t.mp3", "t.flac", "t.m4a"}) {
        SCOPED_TRACE(name);
        // Each format gets its own album name, since files with the same artist and album would
        // share a cache row.
        MakeTaggedAudio(dir / name, dir / "embedded.jpg", "Artist", std::string("Album ") + name);
        ComPtr<TRecordingReceiver> r = Ask(dir / name);
        ASSERT_TRUE(r->Container);
        EXPECT_EQ(Bytes(r->Container.Get()), embedded);
    }
    // Without a picture in its tags the track takes the folder's cover.
    MakeTaggedAudio(dir / "plain.mp3", {}, "Artist", "Plain");
    ComPtr<TRecordingReceiver> r = Ask(dir / "plain.mp3");
    ASSERT_TRUE(r->Container);
    EXPECT_EQ(Bytes(r->Container.Get()), ReadFileBytes(dir / "cover.jpg"));
}

TEST_F(Manager, FolderMasksInTheirOrder) {
    const fs::path album = dir / "album";
    fs::create_directories(album / "Cover");
    fs::create_directories(album / "Scans");
    // The list is in order of precedence and doubles as the expected result: in each round of the
    // loop below the first picture still on disk must win, and it is then deleted.
    const std::vector<std::pair<fs::path, const char*>> pictures = {
        {album / "01 Song-art.png", "yellow"}, // named after the track
        {album / "Folder.png", "green"},
        {album / "front.jpg", "blue"},
        {album / "cover.jpg", "red"},
        {album / "Cover" / "Front.jpg", "white"},
        {album / "Scans" / "cover.jpg", "gray"},
        {album / "back.jpg", "black"}, // only the last mask, "*", takes it
    };
    for (const auto& [file, colour] : pictures)
        MakePicture(file, 200, 200, false, colour);
    // It fits the name "cover" but not a picture type. It stays to the end, so the last request
    // also proves that neither it nor the track is taken by "*".
    WriteFileBytes(album / "cover.txt", "never a picture");
    WriteFileBytes(album / "01 Song.mp3", "not audio");
    // Without the cache, each removal lets the next mask win.
    const TZOLVAlbumArtSearchOptions noCache = TZOLVAlbumArtSearchOptions::FromMask(14);
    for (const auto& [file, colour] : pictures) {
        SCOPED_TRACE(file.string());
        // With the cache on, the second round would get the picture deleted in the first one, as
        // all rounds ask for the same track.
        ComPtr<TRecordingReceiver> r = Ask(album / "01 Song.mp3", noCache);
        ASSERT_TRUE(r->Container);
        EXPECT_EQ(Bytes(r->Container.Get()), ReadFileBytes(file));
        fs::remove(file);
    }
    EXPECT_FALSE(Ask(album / "01 Song.mp3", noCache)->Container);
}

TEST_F(Manager, StoresShrunkInTheCacheAndServesTheSecondRequestFromIt) {
    // The source lies outside the track's folder, so the folder search cannot find it, and it is
    // still there for the logo after folder.png is removed.
    const fs::path src = MakeTempDir("src") / "src.png";
    MakePicture(src, 600, 400, true);
    MakeTaggedAudio(dir / "a.mp3", {}, "The Band", "First Album");
    fs::copy_file(src, dir / "folder.png");
    ComPtr<TRecordingReceiver> first = Ask(dir / "a.mp3");
    ASSERT_TRUE(first->Container);
    ASSERT_TRUE(first->Image);
    const std::string shrunk = Bytes(first->Container.Get());
    EXPECT_EQ(ProbeSize(shrunk), "768x512");

    // A stream address with nothing found gets its stored logo.
    manager->AddForURL(u"http://radio.example/live", FromBytes(ReadFileBytes(src)).Get());
    ComPtr<TRecordingReceiver> stream(new TRecordingReceiver());
    manager->Get(u"http://radio.example/live", stream.Get());
    ASSERT_TRUE(PumpUntil([&] { return stream->Calls > 0; }));
    ASSERT_TRUE(stream->Container);
    EXPECT_EQ(ProbeSize(Bytes(stream->Container.Get())), "768x512");

    Close();
    // The request named no artist or album, yet the row is keyed by them: they came from the
    // track's tags. It is the sole row, so the stream request, which found nothing but its logo,
    // stored nothing in this table.
    EXPECT_EQ(
        Sqlite(db, "SELECT FileName, Artist, Album, length(Image), Added > 40000 FROM Cache NOT INDEXED;"),
        "|THE BAND|FIRST ALBUM|" + std::to_string(shrunk.size()) + "|1\n");
    EXPECT_EQ(Sqlite(db, "SELECT FileName FROM RadioLogos NOT INDEXED;"), "HTTP://RADIO.EXAMPLE/LIVE\n");

    // The folder's picture is gone: only the cache can answer, for any track of that album. The
    // lookup comes before the tags are read, so the request brings the texts (as a record does).
    fs::remove(dir / "folder.png");
    // Another file with the same texts in other letter case, so a hit must come from the album key
    // and not from the path.
    MakeTaggedAudio(dir / "b.mp3", {}, "the band", "FIRST album");
    Open();
    const TZOLVAlbumArtSearchOptions all = AlbumArtDefaultSearchOptions();
    ComPtr<TRecordingReceiver> second = Ask(dir / "b.mp3", all, u"the band", u"FIRST album");
    ASSERT_TRUE(second->Container);
    EXPECT_EQ(Bytes(second->Container.Get()), shrunk);
    EXPECT_FALSE(second->Image); // stored shrunk already

    // The original size skips the cache and finds nothing now; its empty result replaces the row.
    TZOLVAlbumArtSearchOptions original = AlbumArtDefaultSearchOptions();
    original += soOriginalSize;
    EXPECT_FALSE(Ask(dir / "b.mp3", original, u"the band", u"FIRST album")->Container);
    // The default options may use the cache again, so the old picture would be served here if the
    // empty result had not overwritten it.
    EXPECT_FALSE(Ask(dir / "b.mp3", all, u"the band", u"FIRST album")->Container);
    Close();
    // Still one row, now with a NULL image: the second file's empty result went to the same album
    // key.
    EXPECT_EQ(Sqlite(db, "SELECT count(*), count(Image) FROM Cache NOT INDEXED;"), "1|0\n");
}

TEST_F(Manager, OriginalSizeDeliversUnshrunkWhileTheCacheGetsItShrunk) {
    MakePicture(dir / "cover.png", 600, 400, true);
    MakeTaggedAudio(dir / "a.mp3", {}, "Band", "Album");
    TZOLVAlbumArtSearchOptions original = AlbumArtDefaultSearchOptions();
    original += soOriginalSize;
    ComPtr<TRecordingReceiver> r = Ask(dir / "a.mp3", original);
    ASSERT_TRUE(r->Container);
    // The receiver gets the file's own 600x400 bytes, while the row read back below holds the
    // 768x512 version, so one search yields two different pictures.
    EXPECT_EQ(Bytes(r->Container.Get()), ReadFileBytes(dir / "cover.png"));
    Close();
    std::string out;
    const fs::path cached = MakeTempDir("out") / "cached";
    // writefile is a function of the sqlite3 shell. It puts the blob straight into a file, so no
    // binary data has to pass through the tool's text output.
    ASSERT_EQ(RunTool({"sqlite3", db.string(),
                       "SELECT writefile('" + cached.string() + "', Image) FROM Cache NOT INDEXED;"},
                      &out),
              0);
    EXPECT_EQ(ProbeSize(ReadFileBytes(cached)), "768x512");
}

TEST_F(Manager, GlobalSwitchesAndTheRequestsFlags) {
    MakePicture(dir / "cover.jpg", 100, 100);
    WriteFileBytes(dir / "t.mp3", "not audio");
    // With both switches off, the cover that lies in the folder must stay unfound until a request
    // carries the flag to ignore them.
    manager->GetOptions()->FindInFolder = false;
    manager->GetOptions()->Caching = false;
    EXPECT_FALSE(Ask(dir / "t.mp3")->Container);
    TZOLVAlbumArtSearchOptions ignore = AlbumArtDefaultSearchOptions();
    ignore += soIgnoreGlobalSearchOptions;
    EXPECT_TRUE(Ask(dir / "t.mp3", ignore)->Container);
    // The second request ignored the switches for its search and found the cover, but it must not
    // have stored it either.
    Close();
    // Caching off wrote nothing.
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM Cache NOT INDEXED;"), "0\n");
}

TEST_F(Manager, APluginProviderIsAskedFirstAndItsEmptySuccessEndsTheSearch) {
    MakePicture(dir / "cover.jpg", 100, 100);
    WriteFileBytes(dir / "t.mp3", "not audio");
    ComPtr<TGateProvider> gate(new TGateProvider());
    // S_OK with a null image means the provider has answered and there is no picture. The gate is
    // opened beforehand, so the call does not block.
    gate->answer = S_OK;
    gate->Open();
    ASSERT_EQ(core.RegisterExtension(IID_IZOLVServiceAlbumArt,
                                     static_cast<IZOLVExtensionAlbumArtProvider*>(gate.Get())),
              S_OK);
    EXPECT_TRUE(manager->HasProvidersInCategory(ZOLV_ALBUMART_CATEGORY_FOLDER));
    EXPECT_FALSE(manager->HasProvidersInCategory(ZOLV_ALBUMART_CATEGORY_INTERNET));
    // cover.jpg is in the folder, so an empty result means the built-in folder search was not
    // reached.
    EXPECT_FALSE(Ask(dir / "t.mp3")->Container);
    EXPECT_EQ(gate->Waiting(), 1);
    ASSERT_EQ(core.UnregisterExtension(IID_IZOLVServiceAlbumArt,
                                       static_cast<IZOLVExtensionAlbumArtProvider*>(gate.Get())),
              S_OK);
    // Clears whatever the first search stored, so the cover found next can come only from the
    // folder.
    manager->CacheFlushAll();
    EXPECT_TRUE(Ask(dir / "t.mp3")->Container);
}

TEST_F(Manager, ACancelledQueuedSearchAnswersOnceAtOnceAndNeverAgain) {
    WriteFileBytes(dir / "t.mp3", "not audio");
    ComPtr<TGateProvider> gate(new TGateProvider());
    ASSERT_EQ(core.RegisterExtension(IID_IZOLVServiceAlbumArt,
                                     static_cast<IZOLVExtensionAlbumArtProvider*>(gate.Get())),
              S_OK);
    // Every pool slot held by a search waiting in the provider, so the next one stays queued.
    const int limit = TaskDispatcher()->Limit();
    std::vector<ComPtr<TRecordingReceiver>> running;
    // Each search has its own path and skips the cache, so each one goes on to the provider and
    // blocks a pool thread there.
    for (int i = 0; i < limit; ++i) {
        running.emplace_back(new TRecordingReceiver());
        manager->Get(U(dir / ("r" + std::to_string(i) + ".mp3")), running.back().Get(),
                     TZOLVAlbumArtSearchOptions::FromMask(14));
    }
    // Waits until the calls are really inside the provider. This fixes the count that the last
    // check compares with, and no slot is free when the next search is added.
    ASSERT_TRUE(PumpUntil([&] { return gate->Waiting() == limit; }));
    ComPtr<TRecordingReceiver> queued(new TRecordingReceiver());
    const TVUXTaskHandle handle = manager->Get(U(dir / "t.mp3"), queued.Get());
    EXPECT_TRUE(manager->Cancel(handle, false));
    // Nothing is pumped between Cancel and this check, so the receiver was called from within
    // Cancel itself, with an empty result.
    EXPECT_EQ(queued->Calls, 1);
    EXPECT_FALSE(queued->Container);
    EXPECT_FALSE(manager->Cancel(handle, true)); // gone

    // Must happen before the test ends: the held searches keep references to the manager, and
    // Close waits for those to go.
    gate->Open();
    ASSERT_TRUE(PumpUntil([&] {
        for (auto& r : running)
            if (r->Calls == 0) return false;
        return true;
    }));
    // The slots are free again by now, so a cancelled search left in the queue could run and
    // answer a second time.
    EXPECT_EQ(queued->Calls, 1);
    EXPECT_EQ(gate->Waiting(), limit); // the cancelled one never reached a provider
}

// The plug-in face: argument rules, the wait flag and the cache flushes.
namespace {
struct TCallbackLog {
    int calls = 0;
    std::string bytes;
};
// userData comes back untouched and carries the log. The bytes are overwritten at each call, so
// they belong to the latest answer and are empty when it had no picture.
void Callback(IZOLVImage*, IZOLVImageContainer* container, void* userData) {
    auto* log = static_cast<TCallbackLog*>(userData);
    ++log->calls;
    log->bytes = Bytes(container);
}
} // namespace

TEST_F(Manager, TheServiceChecksItsArgumentsAndWaitsWhenAsked) {
    MakePicture(dir / "cover.jpg", 100, 100);
    MakeTaggedAudio(dir / "a.mp3", {}, "Band", "Album");
    ComPtr<IZOLVServiceAlbumArt> service;
    ASSERT_EQ(core.QueryInterface(IZOLVServiceAlbumArt::IID, service.ReleaseAndGetAddressOf()), S_OK);
    TCallbackLog log;
    // Starts at a value other than zero, so the check below sees that a refused call resets it.
    Cardinal task = 99;
    // An empty path with an artist but no album is too little to search by.
    EXPECT_EQ(service->Get(MakeStringAdapter(u"").Get(), MakeStringAdapter(u"Band").Get(), nullptr, 0,
                           &Callback, &log, &task),
              E_INVALIDARG);
    EXPECT_EQ(task, 0u);
    // The path is good here, so the missing callback alone causes the refusal.
    EXPECT_EQ(
        service->Get(MakeStringAdapter(U(dir / "a.mp3")).Get(), nullptr, nullptr, 0, nullptr, &log, &task),
        E_INVALIDARG);
    // With the wait flag the callback has run by the time Get returns, so the log is read at once
    // without pumping.
    ASSERT_EQ(service->Get(MakeStringAdapter(U(dir / "a.mp3")).Get(), nullptr, nullptr,
                           ZOLV_ALBUMART_FLAGS_WAIT, &Callback, &log, &task),
              S_OK);
    EXPECT_NE(task, 0u);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.bytes, ReadFileBytes(dir / "cover.jpg"));

    // Artist and album alone are enough, and find the row the file's search stored.
    fs::remove(dir / "cover.jpg");
    // The cover is gone from disk and the texts differ in case from the tags, so the answer has to
    // come from the row stored under artist and album.
    ASSERT_EQ(service->Get(nullptr, MakeStringAdapter(u"BAND").Get(), MakeStringAdapter(u"album").Get(),
                           ZOLV_ALBUMART_FLAGS_WAIT, &Callback, &log, &task),
              S_OK);
    EXPECT_EQ(log.calls, 2);
    EXPECT_FALSE(log.bytes.empty());

    ComPtr<IZOLVServiceAlbumArtCache> cache;
    ASSERT_TRUE(Supports(service, cache));
    // One text without the other does not name a row, so the call is refused rather than flushing
    // more than was meant.
    EXPECT_EQ(cache->Flush(MakeStringAdapter(u"Album").Get(), nullptr), E_INVALIDARG);
    // The row was stored under artist and album, yet the path alone is enough to remove it. The
    // empty third answer below confirms that.
    EXPECT_EQ(cache->Flush2(MakeStringAdapter(U(dir / "a.mp3")).Get()), S_OK);
    ASSERT_EQ(service->Get(nullptr, MakeStringAdapter(u"Band").Get(), MakeStringAdapter(u"Album").Get(),
                           ZOLV_ALBUMART_FLAGS_WAIT, &Callback, &log, &task),
              S_OK);
    // The callback runs even when nothing is found, so a caller can count on an answer to a
    // request that was accepted.
    EXPECT_EQ(log.calls, 3);
    EXPECT_TRUE(log.bytes.empty());
}

TEST_F(Manager, ACallersRecordStandsForTheTags) {
    // The pictures live apart: the track's folder has none for the folder search to find.
    const fs::path src = MakeTempDir("src");
    MakePicture(src / "embedded.jpg", 200, 200, false, "blue");
    MakePicture(src / "own.jpg", 100, 100, false, "green");
    MakeTaggedAudio(dir / "t.mp3", src / "embedded.jpg", "Band", "Album");
    const TZOLVAlbumArtSearchOptions noCache = TZOLVAlbumArtSearchOptions::FromMask(14);
    // Returns only after the receiver has been called, so the caller may change the same record
    // between two requests.
    auto ask = [&](TNUQFileInfo& record, TZOLVAlbumArtSearchOptions options) {
        ComPtr<TRecordingReceiver> r(new TRecordingReceiver());
        manager->Get(&record, r.Get(), options);
        EXPECT_TRUE(PumpUntil([&] { return r->Calls > 0; }));
        return Bytes(r->Container.Get());
    };
    TNUQFileInfo record;
    record.SetFileName(U(dir / "t.mp3"));
    record.SetArtist(u"Band");
    record.SetAlbum(u"Album");
    EXPECT_EQ(ask(record, noCache), "") << "the file's tags are not read again";
    TZOLVAlbumArtSearchOptions reread = noCache;
    // This flag makes the search read the file's tags despite the record, and the embedded picture
    // turns up.
    reread += soIgnorePredefinedFileInfo;
    EXPECT_EQ(ask(record, reread), ReadFileBytes(src / "embedded.jpg"));

    ComPtr<TNUQImageContainer> own(new TNUQImageContainer());
    const std::string ownBytes = ReadFileBytes(src / "own.jpg");
    own->GetData()->Write(ownBytes.data(), Int64(ownBytes.size()));
    // The record now holds green while the file's tags hold blue, so the answer shows which of
    // them is used. At 100 x 100 the JPEG is not resized and its bytes stay comparable.
    record.SetAlbumArt(ComPtr<INUQImageContainer>(own.Get()));
    EXPECT_EQ(ask(record, noCache), ownBytes);

    // An age of 0 days empties the cache at the start of the next search.
    manager->GetOptions()->CachingMaxAge = 0;
    EXPECT_EQ(ask(record, AlbumArtDefaultSearchOptions()), ownBytes);
    record.ClearAlbumArt();
    // The search before this one had caching on and the same artist and album. Had its row not
    // expired, the green picture would be returned here although the record no longer holds it.
    EXPECT_EQ(ask(record, AlbumArtDefaultSearchOptions()), "");
}
