// The file manager's information, stream and name operations on real files in a temporary
// folder, with a counting provider and a fake decoders service.
#include "FileManagerFakes.h"

#include <gtest/gtest.h>

using namespace fmtest;
using namespace zolv::testing;
namespace fs = std::filesystem;

namespace {
// Exercises the file manager's requests for information, streams and names against files written
// to a temporary folder. SetUp builds the manager on the core first and then registers a counting
// provider, whose call count shows whether a request was answered from the cache or passed on. The
// provider answers for ".mp3" only, so ".wav" tests depend on the fake decoders, which a test adds
// with InstallDecoders. TearDown unregisters those while the manager still exists, then lets the
// base fixture free it. The raw provider and decoders pointers serve to read counters, while the
// ComPtr members beside them hold the references.
class FileManager : public TFileManagerFixture {
protected:
    void SetUp() override {
        TFileManagerFixture::SetUp();
        dir = MakeTempDir("fm");
        provider = new TCountingProvider();
        providerRef = ComPtr<IUnknown>(static_cast<IZOLVExtensionFileInfoProvider*>(provider));
        ASSERT_EQ(core.RegisterExtension(IZOLVServiceFileManager::IID, providerRef.Get()), S_OK);
    }
    void TearDown() override {
        if (decodersRef) core.UnregisterService(decodersRef.Get());
        TFileManagerFixture::TearDown();
    }
    UnicodeString File(const std::string& name, const std::string& bytes = "data") {
        WriteFileBytes(dir / name, bytes);
        return U(dir / name);
    }
    void InstallDecoders() {
        decoders = new TFakeDecoders();
        decodersRef = ComPtr<IUnknown>(static_cast<IZOLVServiceAudioDecoders*>(decoders));
        ASSERT_EQ(core.RegisterService(decodersRef.Get()), S_OK);
    }
    UnicodeString Title(IZOLVFileInfo* info) { return TZOLVFileInfoHelper::GetData(info)->GetTitle(); }
    ComPtr<IZOLVFileInfo> NewInfo() { return ComPtr<IZOLVFileInfo>(new TZOLVFileInfoAdapter()); }

    fs::path dir;
    TCountingProvider* provider = nullptr;
    ComPtr<IUnknown> providerRef;
    TFakeDecoders* decoders = nullptr;
    ComPtr<IUnknown> decodersRef;
};
} // namespace

TEST_F(FileManager, EmptyNamesAndURLsLeaveTheInformationUntouched) {
    ComPtr<IZOLVFileInfo> info = NewInfo();
    TZOLVFileInfoHelper::GetData(info.Get())->SetTitle(u"keep");
    EXPECT_EQ(manager->FileGetInfo(MakeStringAdapter(u"").Get(), info.Get(), AllFileGetInfoOptions()),
              E_INVALIDARG);
    EXPECT_EQ(manager->FileGetInfo(MakeStringAdapter(u"http://radio/x.mp3").Get(), info.Get(),
                                   AllFileGetInfoOptions()),
              E_INVALIDARG);
    // A refused name leaves the record alone: the old title survives and no provider was asked.
    EXPECT_EQ(Title(info.Get()), u"keep");
    EXPECT_EQ(provider->calls, 0);

    // A missing file fails but carries its name.
    const UnicodeString missing = U(dir / "missing.ogg");
    EXPECT_EQ(manager->FileGetInfo(MakeStringAdapter(missing).Get(), info.Get(), AllFileGetInfoOptions()),
              E_FAIL);
    // Unlike a refused name, a missing file has its record cleared before the failure is returned,
    // so "keep" is gone and only the file name is filled in.
    EXPECT_EQ(Title(info.Get()), u"");
    EXPECT_EQ(TZOLVFileInfoHelper::GetData(info.Get())->GetFileName(), missing);
}

TEST_F(FileManager, ARepeatedRequestIsAnsweredFromTheCacheUntilTheFileChanges) {
    ZOLV_REQUIRE_TOOL("touch");
    const UnicodeString song = File("song.mp3");
    TNUQFileInfo record;
    EXPECT_TRUE(manager->FileGetInfo(song, &record, AllFileGetInfoOptions()));
    EXPECT_EQ(record.GetTitle(), u"provided");
    EXPECT_EQ(record.GetFileName(), song);
    EXPECT_TRUE(manager->FileGetInfo(song, &record, AllFileGetInfoOptions()));
    // Two requests but one provider call: the second was answered by the cache.
    EXPECT_EQ(provider->calls, 1);
    EXPECT_EQ(record.GetTitle(), u"provided");

    // Without -a or -m, touch sets both times; the changed modification time makes the cached
    // entry stale.
    ASSERT_EQ(RunTool({"touch", "-d", "2001-02-03 04:05:06", N(song)}), 0);
    EXPECT_TRUE(manager->FileGetInfo(song, &record, AllFileGetInfoOptions()));
    EXPECT_EQ(provider->calls, 2);
    // Without the cache option the providers are always asked.
    EXPECT_TRUE(manager->FileGetInfo(song, &record, {fgioAskProviders}));
    EXPECT_EQ(provider->calls, 3);
}

TEST_F(FileManager, DecodersAreAskedOnlyWithoutTheNoDecodersFlag) {
    InstallDecoders();
    // 1764000 bytes is 44100 × 4 × 10, the same size TFakeDecoder reports, so file and decoder
    // agree.
    const UnicodeString wave = File("tone.wav", std::string(1764000, '\0'));
    ComPtr<IZOLVString> name = MakeStringAdapter(wave);
    ComPtr<IZOLVFileInfo> info = NewInfo();
    // The counting provider rejects ".wav", so with decoders ruled out nobody can answer, and none
    // may even be created.
    EXPECT_EQ(manager->GetFileInfoFromFileURI(name.Get(), ZOLV_FILEINFO_FLAGS_NO_DECODERS, info.Get()),
              E_FAIL);
    EXPECT_EQ(decoders->created, 0);
    ASSERT_EQ(manager->GetFileInfoFromFileURI(name.Get(), 0, info.Get()), S_OK);
    EXPECT_EQ(decoders->created, 1);
    const TNUQCustomFileInfo* r = TZOLVFileInfoHelper::GetData(info.Get());
    // The duration is in milliseconds: 1764000 bytes at 176400 bytes a second is 10 s, or 10000.
    EXPECT_EQ(r->StreamInfo().Duration, 10000u);
    EXPECT_EQ(r->StreamInfo().Channels, 2);
    EXPECT_EQ(r->StreamInfo().SampleRate, 44100u);
    EXPECT_EQ(r->GetFileSize(), 1764000);
    // In kilobits a second: 176400 × 8 / 1000 = 1411.2, cut to 1411.
    EXPECT_EQ(r->StreamInfo().Bitrate, 1411u);

    // A stream is given to the stream providers and the decoders, never to the cache.
    ComPtr<IZOLVStream> stream;
    ASSERT_EQ(manager->CreateStreamForFile(wave, 0, 0, -1, stream), S_OK);
    // The registered provider takes file names, not streams, so without decoders nothing can serve
    // this request. The result is E_INVALIDARG here, where the same flag on a file name gave
    // E_FAIL.
    EXPECT_EQ(manager->GetFileInfoFromStream(stream.Get(), ZOLV_FILEINFO_FLAGS_NO_DECODERS, info.Get()),
              E_INVALIDARG);
    EXPECT_EQ(manager->GetFileInfoFromStream(stream.Get(), 0, info.Get()), S_OK);
    EXPECT_EQ(TZOLVFileInfoHelper::GetData(info.Get())->StreamInfo().Duration, 10000u);
    EXPECT_EQ(manager->GetFileInfoFromStream(nullptr, 0, info.Get()), E_INVALIDARG);
}

TEST_F(FileManager, AClipCutsTheDecodedDurationAndTheFileSize) {
    ComPtr<IZOLVFileInfo> info = NewInfo();
    ComPtr<IZOLVAudioDecoder> decoder(new TFakeDecoder());
    const UnicodeString wave = File("clip.wav", std::string(1000, 'x'));
    // The clip of 2.5 s is a quarter of the decoder's 10 s, so the 1000-byte file counts as 250
    // bytes.
    ASSERT_TRUE(TZOLVFileManagerHelper::GetFileInfoFromAudioStream(wave, info.Get(), 2.5, decoder.Get()));
    const TNUQCustomFileInfo* r = TZOLVFileInfoHelper::GetData(info.Get());
    EXPECT_EQ(r->StreamInfo().Duration, 2500u);
    EXPECT_EQ(r->GetFileSize(), 250);
    // A clip longer than the sound is limited to the decoder's own 10 s. The pointer r is still
    // good, since the call refills the same record.
    ASSERT_TRUE(TZOLVFileManagerHelper::GetFileInfoFromAudioStream(wave, info.Get(), 99, decoder.Get()));
    EXPECT_EQ(r->StreamInfo().Duration, 10000u);
}

TEST_F(FileManager, StreamsFollowTheirFlags) {
    const UnicodeString file = File("bytes.bin", "0123456789abcdef");
    ComPtr<IZOLVStream> s;
    struct Case {
        Cardinal flags;
        Int64 offset, size;
        HRESULT result;
        Int64 expectSize;
    };
    // A clip cannot be combined with writing, nor mapping with creating. The read-write case comes
    // last because it is the one that really changes the file.
    const Case cases[] = {
        {ZOLV_FILESTREAM_READWRITE, 0, 100, E_INVALIDARG, 0},
        {ZOLV_FILESTREAM_MAP | ZOLV_FILESTREAM_CREATE, -1, 0, E_INVALIDARG, 0},
        {ZOLV_FILESTREAM_MAP, -1, 0, S_OK, 16},
        {0, 10, 0, S_OK, 16}, // size 0 is no clip: the whole file
        {0, 10, 4, S_OK, 4},
        {ZOLV_FILESTREAM_READWRITE, 0, -1, S_OK, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(manager->CreateStreamForFile(file, c.flags, c.offset, c.size, s), c.result) << c.flags;
        if (c.result != S_OK) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_TRUE(s);
        EXPECT_EQ(s->GetSize(), c.expectSize);
        Int64 written = 0;
        // Just the read-write case may write. Its single byte overwrites and does not append, so
        // the file keeps its 16 bytes for the checks below.
        const bool writable = c.flags & ZOLV_FILESTREAM_READWRITE;
        EXPECT_EQ(SUCCEEDED(s->Write("Z", 1, &written)), writable) << c.flags;
    }
    ASSERT_EQ(manager->CreateStreamForFile(file, 0, 10, 4, s), S_OK);
    // Four bytes from offset 10 of "0123456789abcdef" are "abcd"; the fifth, zeroed element ends
    // the string for EXPECT_STREQ.
    char window[5] = {};
    EXPECT_EQ(s->Read(window, 4), 4);
    EXPECT_STREQ(window, "abcd");
    ComPtr<IZOLVFileStream> clipped;
    // The clip can be read back through the stream's IZOLVFileStream interface.
    ASSERT_TRUE(Supports(s, clipped));
    Int64 offset = 0, size = 0;
    EXPECT_EQ(clipped->GetClipping(&offset, &size), S_OK);
    EXPECT_EQ(offset, 10);
    EXPECT_EQ(size, 4);

    // A missing file gives the system's error; creating makes it.
    const UnicodeString missing = U(dir / "new.bin");
    EXPECT_EQ(manager->CreateStreamForFile(missing, 0, 0, -1, s),
              ZOLV_HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(manager->CreateStreamForFile(missing, ZOLV_FILESTREAM_CREATE, 0, -1, s), S_OK);
    // The create flag alone gives a writable stream, and the count pointer may be null.
    EXPECT_EQ(s->Write("new", 3, nullptr), S_OK);
    // The stream is let go before the file is read back, so that nothing written is still held by
    // it.
    s = nullptr;
    EXPECT_EQ(ReadFileBytes(dir / "new.bin"), "new");

    ComPtr<IZOLVStream> api;
    EXPECT_EQ(manager->CreateStreamForFile(MakeStringAdapter(file).Get(), 0, 0, -1, api.Out()), S_OK);
    EXPECT_EQ(api->GetSize(), 16);
}

TEST_F(FileManager, NamesExistenceAndFormats) {
    const UnicodeString song = File("Song.Mp3");
    EXPECT_TRUE(manager->IsFileExists(song));
    // A URL is accepted as existing, while a folder is not, since it is no file.
    EXPECT_TRUE(manager->IsFileExists(u"https://example.org/a.mp3"));
    EXPECT_FALSE(manager->IsFileExists(U(dir)));
    EXPECT_FALSE(manager->IsFileExists(U(dir / "none.mp3")));
    EXPECT_TRUE(manager->IsFileExists(song + u":1")); // an address into an existing container
    EXPECT_EQ(manager->FileGetFormat(song), u"MP3");
    // The format is the extension in capitals. The ":3" of a track address is cut off first, and
    // the file need not exist.
    EXPECT_EQ(manager->FileGetFormat(U(dir / "x.flac:3")), u"FLAC");

    // This local type hides the Relative function that fmtest brings in.
    struct Relative {
        const char16_t* name;
        bool relative;
    };
    // Unix roots, drive letters, URLs and network shares all count as absolute. An empty name is
    // not relative either.
    for (const Relative& c :
         {Relative{u"a.mp3", true}, Relative{u"sub/a.mp3", true}, Relative{u"../a.mp3", true},
          Relative{u"/music/a.mp3", false}, Relative{u"C:\\a.mp3", false},
          Relative{u"http://host/a.mp3", false}, Relative{u"\\\\server\\a.mp3", false}, Relative{u"", false}})
        EXPECT_EQ(WideIsRelativeFileName(c.name), c.relative) << N(c.name);

    // The folder may come with or without its closing slash. It must match from the start of the
    // name and in the same case, otherwise the name comes back whole.
    EXPECT_EQ(WideRelativeFileName(u"/music/A/b.mp3", u"/music/"), u"A/b.mp3");
    EXPECT_EQ(WideRelativeFileName(u"/music/A/b.mp3", u"/music"), u"A/b.mp3");
    EXPECT_EQ(WideRelativeFileName(u"/data/music/b.mp3", u"/music/"), u"/data/music/b.mp3");
    EXPECT_EQ(WideRelativeFileName(u"/Music/b.mp3", u"/music/"), u"/Music/b.mp3");

    const UnicodeString list = U(dir / "lists" / "a.m3u");
    EXPECT_EQ(WideAbsoluteFileName(list, u"x.mp3"), U(dir / "lists" / "x.mp3"));
    EXPECT_EQ(WideAbsoluteFileName(list, u"/other/x.mp3"), u"/other/x.mp3");
    // A name from the root of the file system, found there.
    fs::create_directories(dir / "lists");
    // Dropping the leading slash makes a name that looks relative. No such file lies under
    // "lists", so the name has to be tried from the root, where Song.Mp3 is found.
    const std::string rooted = (dir / "Song.Mp3").string().substr(1);
    EXPECT_EQ(WideAbsoluteFileName(list, rtl::Utf8ToUtf16(rooted)), song);
}

// Showing a file: the desktop's file manager is asked over the session bus, else its folder is
// opened; a track inside a container is shown as the container's file.
TEST_F(FileManager, JumpToFileShowsTheFileThatHoldsTheTrack) {
    const fs::path bin = MakeTempDir("opener");
    const fs::path log = bin / "log";
    WriteFileBytes(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + log.string() + "\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));
    // No socket exists at this path, so the session bus cannot be reached and the folder-opening
    // fallback has to run.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (bin / "no-bus").string());

    const UnicodeString sheet = File("disc.flac");
    EXPECT_FALSE(WideJumpToFile(u""));
    EXPECT_TRUE(WideJumpToFile(sheet + u":3"));
    EXPECT_FALSE(WideJumpToFile(U(dir / "missing.flac")));
    // One line in the log: the track address opened the folder of disc.flac, and neither the empty
    // nor the missing name started the opener.
    EXPECT_EQ(ReadFileBytes(log), dir.string() + "\n");
}
