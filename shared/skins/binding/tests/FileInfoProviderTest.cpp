// File-information providers: templates over files made by ffmpeg and read back through our tag
// layer, the pins of a record, the rating mark through the file manager's statistics, cover-art
// requests (a new track cancels the pending one) and the playing-file provider's running line.

#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileInfo.Formatter.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/skins/binding/RUK.Providers.FileInfo.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Treats the path's bytes as UTF-8 and gives the UTF-16 text the file manager takes.
UnicodeString FiU(const std::filesystem::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

// Holds marks in memory under the exact file name, case included. Sets counts the stores, so a
// test can tell a skipped store from one that wrote the same value.
class FiStatistics : public TInterfacedObject, public IZOLVFileStatisticsLibrary {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVFileStatisticsLibrary)
public:
    std::map<UnicodeString, TZOLVFileMark> Marks;
    int Sets = 0;
    bool GetMark(const UnicodeString& name, TZOLVFileMark& mark) override {
        auto it = Marks.find(name);
        // An unknown file returns false and leaves the caller's mark untouched.
        if (it == Marks.end()) return false;
        mark = it->second;
        return true;
    }
    bool GetStatistics(const UnicodeString&, TZOLVFileStatistics&) override { return false; }
    void SetMark(const UnicodeString& name, TZOLVFileMark mark) override {
        Marks[name] = mark;
        ++Sets;
    }
    void Update(TNUQFileInfo*) override {}
};

// Has a fixed size of 30 by 20 and counts its draws. Loading, saving, cloning and resizing fail
// with E_NOTIMPL, so a test passes only if the provider can do without them.
class FiImage : public TInterfacedObject, public IZOLVImage {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVImage)
public:
    int Draws = 0;
    HRESULT LoadFromFile(IZOLVString*) override { return E_NOTIMPL; }
    HRESULT LoadFromStream(IZOLVStream*) override { return E_NOTIMPL; }
    HRESULT SaveToFile(IZOLVString*, int32_t) override { return E_NOTIMPL; }
    HRESULT SaveToStream(IZOLVStream*, int32_t) override { return E_NOTIMPL; }
    int32_t GetFormatID() override { return ZOLV_IMAGE_FORMAT_PNG; }
    HRESULT GetSize(ZOLV_SIZE* size) override {
        *size = {30, 20};
        return S_OK;
    }
    HRESULT Clone(IZOLVImage**) override { return E_NOTIMPL; }
    HRESULT Draw(void*, const ZOLV_RECT*, int32_t, IUnknown*) override {
        ++Draws;
        return S_OK;
    }
    HRESULT Resize(int32_t, int32_t) override { return E_NOTIMPL; }
};

// An encoded picture as the album-art manager hands it over.
class FiContainer : public TInterfacedObject, public IZOLVImageContainer {
    // Offers nothing but its raw bytes, since creating an image from it fails. The pointer from
    // GetData leads into Bytes and holds only while that string is unchanged.
    ZOLV_INTERFACES(TInterfacedObject, IZOLVImageContainer)
public:
    explicit FiContainer(std::string bytes) : Bytes(std::move(bytes)) {}
    std::string Bytes;
    HRESULT CreateImage(IZOLVImage**) override { return E_NOTIMPL; }
    HRESULT GetInfo(ZOLV_SIZE*, int32_t*) override { return E_NOTIMPL; }
    void* GetData() override { return Bytes.data(); }
    int64_t GetDataSize() override { return int64_t(Bytes.size()); }
    HRESULT SetDataSize(int64_t) override { return E_NOTIMPL; }
};

// Keeps the requests; the test answers them.
class FiAlbumArt : public TInterfacedObject, public IZOLVAlbumArtManager {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVAlbumArtManager)
public:
    // The ComPtr keeps the receiver alive until the test answers, even after the request was
    // cancelled.
    struct Request {
        ComPtr<IZOLVAlbumArtReceiver> Receiver;
        TZOLVAlbumArtSearchOptions Options;
        UnicodeString FileName;
    };
    std::vector<Request> Requests;
    std::vector<std::pair<TVUXTaskHandle, bool>> Cancels;

    void AddForURL(const UnicodeString&, IZOLVImageContainer*) override {}
    bool GetForURL(const UnicodeString&, ComPtr<IZOLVImageContainer>&) override { return false; }
    void ConfigLoad(TVUXIniFile*) override {}
    void ConfigSave(TVUXIniFile*) override {}
    // Logs the call and leaves the request in the list, so a test can still deliver an answer that
    // comes too late.
    bool Cancel(TVUXTaskHandle task, bool wait) override {
        Cancels.emplace_back(task, wait);
        return true;
    }
    // Goes through the overload with options, so requests made either way land in the same list
    // with the options they ran with.
    TVUXTaskHandle Get(TNUQCustomFileInfo* info, IZOLVAlbumArtReceiver* receiver) override {
        return Get(info, receiver, AlbumArtDefaultSearchOptions());
    }
    TVUXTaskHandle Get(TNUQCustomFileInfo* info, IZOLVAlbumArtReceiver* receiver,
                       TZOLVAlbumArtSearchOptions options) override {
        Requests.push_back({ComPtr<IZOLVAlbumArtReceiver>(receiver), options, info->GetFileName()});
        // The handle is the new length of the list: the first request gets 1 and handle n belongs
        // to Requests[n - 1]. No logged request has handle 0, which the overloads without a record
        // return.
        return TVUXTaskHandle(Requests.size());
    }
    TVUXTaskHandle Get(const UnicodeString&, IZOLVAlbumArtReceiver*) override { return 0; }
    TVUXTaskHandle Get(const UnicodeString&, IZOLVAlbumArtReceiver*, TZOLVAlbumArtSearchOptions) override {
        return 0;
    }
    TVUXTaskHandle Get(const UnicodeString&, const UnicodeString&, const UnicodeString&,
                       IZOLVAlbumArtReceiver*, TZOLVAlbumArtSearchOptions) override {
        return 0;
    }
    bool WaitFor(TVUXTaskHandle) override { return true; }
    void CacheFlush(TNUQCustomFileInfo*) override {}
    void CacheFlushAll() override {}
    Int64 CacheGetFileSize() override { return 0; }
    bool HasProvidersInCategory(Integer) override { return false; }
    TZOLVAlbumArtCatalogList* GetCatalogs() override { return nullptr; }
    TZOLVAlbumArtManagerOptions* GetOptions() override { return nullptr; }
};

// Counts the playing file's change notices.
class FiNotices : public TInterfacedObject, public IZOLVMessageHook {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVMessageHook)
public:
    int Changed = 0;
    void CoreMessage(Cardinal message, Integer, void*, HRESULT&) override {
        if (message == evt::PlayingFileInfoChanged) ++Changed;
    }
};

// Puts the recording objects into the process-wide core and file manager before each test and
// takes them out afterwards. Running lines collect in lines_, where the last entry is the newest.
class FileInfoProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The file manager is a single shared instance. It is created only if absent, and
        // ownManager_ remembers that, so TearDown does not free one that somebody else made.
        if (!TZOLVFileManager::Instance()) {
            TZOLVFileManager::CreateInstance(Core());
            ownManager_ = true;
        }
        manager_ = TZOLVFileManager::Instance();
        manager_->KnownFormats()->Add(u"Audio", u"*.mp3;*.flac;*.ogg;", ffcAudio);
        dir_ = zolv::testing::MakeTempDir("fileinfo");
        Core()->MessageDispatcher()->Hook(notices_.Get());
        // The procedure captures the fixture, so the former one must be back before the fixture
        // goes away.
        previousLine_ =
            rukSetRunningLineTrackingInfo([this](const UnicodeString& t) { lines_.push_back(t); });
    }
    void TearDown() override {
        rukSetRunningLineTrackingInfo(previousLine_);
        Core()->MessageDispatcher()->Unhook(notices_.Get());
        // Only the tests that called UseAlbumArt have something to unregister.
        if (albumArt_) Core()->UnregisterService(static_cast<IZOLVAlbumArtManager*>(albumArt_.Get()));
        // Must come before the manager may be freed on the next line. The library is reset also
        // when the manager stays, so the next test starts without one.
        manager_->SetStatisticsLibrary(nullptr);
        if (ownManager_) TZOLVFileManager::FreeInstance();
    }
    // Call it before a record is loaded, because loading is what sends the cover request.
    void UseAlbumArt() {
        albumArt_ = rtl::New<FiAlbumArt>();
        Core()->RegisterService(static_cast<IZOLVAlbumArtManager*>(albumArt_.Get()));
    }
    // A file made by ffmpeg, read back through the file manager.
    void MakeFile(const std::string& name, std::vector<std::string> metadata, TNUQFileInfo& info) {
        // A tone of 3 seconds at 44100 Hz, which gives the numbers the Duration and SampleRate
        // pins are checked against. The -y lets ffmpeg overwrite a file without asking.
        std::vector<std::string> args = {"ffmpeg", "-loglevel", "error",    "-y",  "-f",
                                         "lavfi",  "-i",        "sine=d=3", "-ar", "44100"};
        // The key=value pairs go before the output name, because ffmpeg applies options to the
        // file that follows them.
        for (const auto& m : metadata) {
            args.push_back("-metadata");
            args.push_back(m);
        }
        args.push_back((dir_ / name).string());
        ASSERT_EQ(zolv::testing::RunTool(args), 0);
        ASSERT_TRUE(manager_->FileGetInfo(FiU(dir_ / name), &info, AllFileGetInfoOptions()));
    }
    static UnicodeString TextEx(TRUKProviderFileInfo& p, const UnicodeString& t) {
        return p.DataGetAsTextEx(t);
    }
    // The result of GetService is not checked here, so tests that keep the pointer assert it
    // before use.
    template <class I> static ComPtr<I> Service(TRUKProviderFileInfo& p, const UnicodeString& pin) {
        ComPtr<I> s;
        p.GetService(pin, I::IID, s.ReleaseAndGetAddressOf());
        return s;
    }

    TZOLVFileManager* manager_ = nullptr;
    bool ownManager_ = false;
    std::filesystem::path dir_;
    ComPtr<FiAlbumArt> albumArt_;
    ComPtr<FiNotices> notices_ = rtl::New<FiNotices>();
    std::vector<UnicodeString> lines_;
    TRUKRunningLineTrackingInfoProc previousLine_;
};

TEST_F(FileInfoProviderTest, TemplatesAndPinsOverRealFiles) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    // Declared before the providers, so the records outlive them.
    TNUQFileInfo tagged, untitled;
    MakeFile("tagged.flac", {"artist=Ann Artist", "title=First Song", "album=Blue"}, tagged);
    // Gets an artist but no title, so the title has to come from the file name.
    MakeFile("02 - Untitled Track.mp3", {"artist=Bob"}, untitled);

    TRUKProviderFileInfo provider(nullptr);
    // Without a record the separators of the template vanish too, and the result is empty rather
    // than a lone dash.
    EXPECT_EQ(TextEx(provider, u"%R - %T"), u"") << "nothing held";
    provider.SetFileNumber(4);
    provider.LoadFileInfoFromTag(&tagged);
    EXPECT_EQ(TextEx(provider, u"%R - %T [%A]"), u"Ann Artist - First Song [Blue]");
    EXPECT_EQ(TextEx(provider, u"%N"), TextEx(provider, u"%N")) << "stable";
    // One pin answers through several interfaces, here a number and its formatted text.
    ComPtr<IRUKBindingServiceDataInteger> rate =
        Service<IRUKBindingServiceDataInteger>(provider, u"SampleRate");
    ComPtr<IRUKBindingServiceDataText> rateText =
        Service<IRUKBindingServiceDataText>(provider, u"SampleRate");
    ComPtr<IRUKBindingServiceDataInteger> duration =
        Service<IRUKBindingServiceDataInteger>(provider, u"Duration");
    ComPtr<IRUKBindingServiceDataText> durationText =
        Service<IRUKBindingServiceDataText>(provider, u"Duration");
    ComPtr<IRUKBindingServiceDataInteger> source =
        Service<IRUKBindingServiceDataInteger>(provider, u"Source");
    ASSERT_TRUE(rate && rateText && duration && durationText && source);
    // The rate is in whole kilohertz, 44100 becoming 44, and its text is padded to three digits.
    EXPECT_EQ(rate->DataGetAsInteger(), 44);
    EXPECT_EQ(rateText->DataGetAsText(), u"044");
    // The duration counts whole seconds, and its text has minutes and two-digit seconds.
    EXPECT_EQ(duration->DataGetAsInteger(), 3);
    EXPECT_EQ(durationText->DataGetAsText(), u"0:03");
    EXPECT_EQ(source->DataGetAsInteger(), 0);

    // A record without a title shows the one its file name gives, in every template.
    provider.LoadFileInfoFromTag(&untitled);
    EXPECT_EQ(TextEx(provider, u"%T"), GetTitleFromFileName(untitled.GetFileName()));
    EXPECT_FALSE(TextEx(provider, u"%T").empty());
    EXPECT_EQ(TextEx(provider, u"%R: %T"), u"Bob: " + GetTitleFromFileName(untitled.GetFileName()));
    // The bitrate depends on the encoder, so it is only required to be positive.
    EXPECT_GT(Service<IRUKBindingServiceDataInteger>(provider, u"Bitrate")->DataGetAsInteger(), 0);

    // Another provider takes the record as it is; a provider without a file clears it.
    TRUKProviderFileInfo copy(nullptr);
    copy.LoadFileInfoFromProvider(&provider);
    EXPECT_EQ(TextEx(copy, u"%R"), u"Bob");
    TRUKProviderFileInfo empty(nullptr);
    // Loading from a provider that holds nothing is no empty operation: it drops the record the
    // copy took just before.
    copy.LoadFileInfoFromProvider(&empty);
    EXPECT_FALSE(copy.GetFileInfoAssigned());
}

// Follows the mark from no library, through the provider's cache, to a store and the notice that
// refreshes it. The paths are only names, and no file is opened for them.
TEST_F(FileInfoProviderTest, MarkThroughStatistics) {
    TNUQFileInfo info;
    info.SetFileName(u"/music/a.flac");
    TRUKProviderFileInfo provider(nullptr);
    provider.LoadFileInfoFromTag(&info);
    ComPtr<IRUKBindingServiceDataBoolean> available =
        Service<IRUKBindingServiceDataBoolean>(provider, u"MarkAvailable");
    ASSERT_TRUE(available);
    EXPECT_FALSE(available->DataGetAsBoolean()) << "no statistics library";
    // Without a library the mark reads 0. This read also fills the cache, which the check after
    // the library arrives depends on.
    EXPECT_EQ(Service<IRUKBindingServiceDataInteger>(provider, u"Mark")->DataGetAsInteger(), 0);

    ComPtr<FiStatistics> statistics = rtl::New<FiStatistics>();
    statistics->Marks[u"/music/a.flac"] = 3.6f;
    manager_->SetStatisticsLibrary(statistics);
    // Availability is not cached: the service obtained earlier sees the new library at once,
    // unlike the mark.
    EXPECT_TRUE(available->DataGetAsBoolean());
    ComPtr<IRUKBindingServiceRating> rating = Service<IRUKBindingServiceRating>(provider, u"Mark");
    ASSERT_TRUE(rating);
    EXPECT_EQ(Service<IRUKBindingServiceDataInteger>(provider, u"Mark")->DataGetAsInteger(), 0)
        << "cached before the library came";
    CoreSend(evt::FileMarksFlushed);
    // The integer form rounds, 3.6 to 4, while the rating service below returns the mark
    // unrounded.
    EXPECT_EQ(Service<IRUKBindingServiceDataInteger>(provider, u"Mark")->DataGetAsInteger(), 4);
    // Starts as true, so the check below holds only if the call writes false.
    bool automatic = true;
    EXPECT_FLOAT_EQ(rating->RatingGet(automatic), 3.6f);
    EXPECT_FALSE(automatic);

    // The same mark again stores nothing; another one is stored and read after the core's notice.
    rating->RatingSet(3.6f);
    EXPECT_EQ(statistics->Sets, 0);
    // The store goes to the library alone. The provider keeps answering 3.6 until the core says
    // that this file's mark changed.
    rating->RatingSet(5);
    EXPECT_EQ(statistics->Sets, 1);
    EXPECT_FLOAT_EQ(provider.GetFileMark(), 3.6f) << "the cache waits for the notice";
    // The notice carries the file name as a plain pointer. For another file it must leave the
    // cache alone.
    UnicodeString other = u"/music/b.flac";
    CoreSend(evt::FileMarkChanged, 0, other.data());
    EXPECT_FLOAT_EQ(provider.GetFileMark(), 3.6f);
    // The names are compared without regard to case. The new mark is then looked up under the
    // record's own spelling, since the library here knows only the lower-case name.
    UnicodeString same = u"/MUSIC/A.FLAC";
    CoreSend(evt::FileMarkChanged, 0, same.data());
    EXPECT_FLOAT_EQ(provider.GetFileMark(), 5);

    // A stream: no marks.
    info.SetFileName(u"http://radio.example/stream");
    // The provider learns of the new name by loading the record again, and the service obtained
    // earlier then answers for the stream.
    provider.LoadFileInfoFromTag(&info);
    EXPECT_FALSE(available->DataGetAsBoolean());
    EXPECT_EQ(Service<IRUKBindingServiceDataInteger>(provider, u"Source")->DataGetAsInteger(), 2);
}

TEST_F(FileInfoProviderTest, CoverRequestOfANewTrackCancelsThePendingOne) {
    UseAlbumArt();
    TNUQFileInfo one, two;
    one.SetFileName(u"/music/one.flac");
    two.SetFileName(u"/music/two.flac");
    TRUKProviderFileInfo provider(nullptr);
    provider.LoadFileInfoFromTag(&one);
    // Loading the record is enough to send the request; nothing has read the cover pin yet.
    ASSERT_EQ(albumArt_->Requests.size(), 1u);
    EXPECT_EQ(albumArt_->Requests[0].Options, AlbumArtDefaultSearchOptions());
    EXPECT_TRUE(provider.AlbumArtRequestPending());

    provider.LoadFileInfoFromTag(&two);
    ASSERT_EQ(albumArt_->Requests.size(), 2u);
    ASSERT_EQ(albumArt_->Cancels.size(), 1u);
    // Handle 1 is the first request, and false means the provider does not wait for the cancelled
    // task to end.
    EXPECT_EQ(albumArt_->Cancels[0], (std::pair<TVUXTaskHandle, bool>{1, false}));

    ComPtr<FiImage> late = rtl::New<FiImage>();
    ComPtr<FiImage> cover = rtl::New<FiImage>();
    // Answers the cancelled request first, as a search that finished too late would. The provider
    // must not take this picture for the second track.
    albumArt_->Requests[0].Receiver->Receive(late.Get(), nullptr);
    EXPECT_EQ(provider.AlbumArt(), nullptr) << "a cancelled answer is ignored";
    albumArt_->Requests[1].Receiver->Receive(cover.Get(), nullptr);
    EXPECT_EQ(provider.AlbumArt().Get(), static_cast<IZOLVImage*>(cover.Get()));
    EXPECT_FALSE(provider.AlbumArtRequestPending());
    // The size comes from the image itself, here the fixed 30 by 20.
    EXPECT_EQ(provider.GetAlbumArtSize(), TSize(30, 20));
    ComPtr<IRUKBindingServiceImage> image = Service<IRUKBindingServiceImage>(provider, u"CoverArt");
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->ImageIsAssigned());
    // A null canvas will do, because FiImage counts the draw without looking at its arguments.
    image->ImageDraw(nullptr, TRect(0, 0, 10, 10));
    EXPECT_EQ(cover->Draws, 1);

    // The copy takes the cover without asking again.
    TRUKProviderFileInfo copy(nullptr);
    copy.LoadFileInfoFromProvider(&provider);
    // Still the two requests from before, so the copy got its picture from the other provider.
    EXPECT_EQ(albumArt_->Requests.size(), 2u);
    EXPECT_EQ(copy.AlbumArt().Get(), static_cast<IZOLVImage*>(cover.Get()));
}

// Runs the whole way from the click to the opened file: the request for the picture, the file name
// made from the track's name, the folder and the bytes written.
TEST_F(FileInfoProviderTest, CoverClickExtractsTheOriginalPicture) {
    UseAlbumArt();
    const std::filesystem::path bin = dir_ / "bin", tmp = dir_ / "tmp";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(tmp);
    // The script appends its first argument and a newline to a log named after itself,
    // bin/xdg-open.log, which tells the test which file was opened.
    zolv::testing::WriteFileBytes(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.log\"\n");
    // The script needs execute permission to be started.
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    // PATH is replaced rather than extended, so the script is the only xdg-open that can be found.
    // It still runs, since its interpreter is given by full path and printf is built into the
    // shell.
    zolv::testing::ScopedEnv path("PATH", bin.string());
    zolv::testing::ScopedEnv temp("TMPDIR", tmp.string());

    TRUKProviderFileInfo provider(nullptr);
    ComPtr<IRUKBindingServiceAction> click = Service<IRUKBindingServiceAction>(provider, u"CoverArt");
    ASSERT_TRUE(click);
    EXPECT_FALSE(click->Execute()) << "no cover";
    TNUQFileInfo info;
    // The colon and the question mark are there to be replaced: the written file is named Side_
    // A_.
    info.SetFileName(u"/music/Side: A?.flac");
    provider.LoadFileInfoFromTag(&info);
    ComPtr<FiImage> cover = rtl::New<FiImage>();
    // Delivers the cover as an image without a container, so the provider has something to show
    // but no encoded bytes yet.
    albumArt_->Requests.back().Receiver->Receive(cover.Get(), nullptr);

    // An embedded cover: the original picture is asked for and written as it is.
    ASSERT_TRUE(click->Execute());
    ASSERT_EQ(albumArt_->Requests.size(), 2u);
    EXPECT_EQ(albumArt_->Requests[1].Options.ToMask(), 82);
    // Four leading bytes and eight letters make the 12 given as the length.
    ComPtr<FiContainer> jpeg = rtl::New<FiContainer>(std::string("\xFF\xD8\xFF\xE0jpegdata", 12));
    // The reverse of the first answer: no image, only the container with the encoded bytes.
    albumArt_->Requests[1].Receiver->Receive(nullptr, jpeg.Get());
    std::string opened = zolv::testing::ReadFileBytes(bin / "xdg-open.log");
    ASSERT_FALSE(opened.empty());
    // Removes the newline the script added, which leaves the bare path.
    opened.pop_back();
    const std::filesystem::path written(opened);
    EXPECT_EQ(written.filename(), "Side_ A_.jpg");
    // A search by rfind from position 0 can match only at the start, so this checks that the path
    // begins with the temporary folder.
    EXPECT_EQ(written.string().rfind(tmp.string(), 0), 0u) << "in the temporary folder";
    // Equal bytes show that the picture was not encoded anew.
    EXPECT_EQ(zolv::testing::ReadFileBytes(written), jpeg->Bytes);
}

// Sends records the way the player does, through the core message, and checks the running line,
// the title and the notices after each step. One provider is used throughout, so the later steps
// build on the earlier ones.
TEST_F(FileInfoProviderTest, PlayingFileRunningLine) {
    TRUKProviderPlayingFileInfo playing(nullptr);
    ASSERT_NE(playing.UpdateTagsMessage(), 0u);
    TNUQFileInfo local;
    local.SetFileName(u"/music/a.flac");
    local.SetArtist(u"Ann");
    local.SetTitle(u"Song");
    local.SetAlbum(u"Blue");
    playing.SetTemplateRunningLine(u"%R - %T (%A)");
    // Reset after the template is set, so the count covers only what follows.
    notices_->Changed = 0;
    // The first parameter is the file number and the second a pointer to the record.
    CoreSend(playing.UpdateTagsMessage(), 3, &local);
    ASSERT_FALSE(lines_.empty());
    EXPECT_EQ(lines_.back(), u"Ann - Song (Blue)");
    EXPECT_EQ(playing.FileNumber(), 3);
    EXPECT_EQ(notices_->Changed, 0) << "no notice while the player's message is handled";
    // The title is made of artist and title alone and does not follow the running line's template,
    // which also has the album.
    EXPECT_EQ(playing.AppBarTrackTitle(), u"Ann - Song");

    // A stream uses the radio template; the local one may change meanwhile without effect.
    TNUQFileInfo radio;
    radio.SetFileName(u"http://radio.example/stream");
    radio.SetTitle(u"News");
    CoreSend(playing.UpdateTagsMessage(), 0, &radio);
    // The technical part is expanded by the provider rather than written out, so the check does
    // not depend on how it shows values this record lacks.
    EXPECT_EQ(lines_.back(), u"[URL] News <" + TextEx(playing, u"%H, %C, %B") + u">");
    const std::size_t count = lines_.size();
    TVUXIniFile ini;
    // Both templates change in one load while a stream is held. Only the radio one is in use, so
    // exactly one new line is expected, and the local one is just stored.
    ini.WriteString(u"Player", u"FmtRunStr", u"local %T");
    ini.WriteString(u"Player", u"FmtRunStrRadio", u"radio %T");
    playing.ConfigLoad(&ini);
    ASSERT_EQ(lines_.size(), count + 1) << "only the radio template rebuilds the line";
    EXPECT_EQ(lines_.back(), u"radio News");
    EXPECT_EQ(playing.TemplateRunningLine(), u"local %T");

    // Changes outside the player's message are told to the core.
    playing.InternalSetFileMark(-1);
    ComPtr<FiImage> cover = rtl::New<FiImage>();
    playing.ReceiveAlbumArt(cover.Get());
    // The two calls above raise one notice between them. The count has run since its reset, so the
    // stream message and the loaded settings added none.
    EXPECT_EQ(notices_->Changed, 1);

    // A nil record clears it.
    CoreSend(playing.UpdateTagsMessage(), 0, nullptr);
    EXPECT_FALSE(playing.GetFileInfoAssigned());
    EXPECT_EQ(playing.AppBarTrackTitle(), u"");

    TVUXIniFile saved;
    playing.ConfigSave(&saved);
    // The default is an empty string, so a template that was not saved would not pass.
    EXPECT_EQ(saved.ReadString(u"Player", u"FmtRunStrRadio", u""), u"radio %T");
    // Looked up while the provider above is still alive.
    EXPECT_NE(PlayingFileInfoProvider(), nullptr);
    EXPECT_EQ(PlayingFileInfoProvider()->Name(), u"prvPlayingFileInfo");
}

} // namespace
