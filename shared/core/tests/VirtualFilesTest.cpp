// Virtual file addresses, containers and the cache of expanded containers, and how the file
// manager finds tracks through a container expander (a fake one for ".fake" files).
#include "FileManagerFakes.h"

#include <gtest/gtest.h>

using namespace fmtest;
using namespace zolv::testing;
namespace fs = std::filesystem;

// The tests climb from the text of an address to the file manager. The first ones split names,
// build a container from a list and query single tracks without a manager. The fixture then
// registers a fake expander with the core, and its tests write small text files and ask the
// manager for tracks by address. A line such as "2 60 130.5 Second" stands for part 2, running
// from 60 to 130.5, with that title. The expander's call counter tells whether an answer came from
// the cache or from a new expansion, so the order of requests within a test matters.
ZOLV_CLASS_IMPL(fmtest::TFakeTrack)
ZOLV_CLASS_IMPL(fmtest::TFakeExpander)
ZOLV_CLASS_IMPL(fmtest::TCountingProvider)
ZOLV_CLASS_IMPL(fmtest::TFakeDecoder)
ZOLV_CLASS_IMPL(fmtest::TFakeDecoders)
ZOLV_CLASS_IMPL(fmtest::TRecordingReceiver)

TEST(FileURI, TheLastColonSeparatesOnlyBetweenOrdinaryCharacters) {
    // The separator is the position of the last colon counted from 1: in "C:\a.cue:3" the drive's
    // colon is at 2 and the last one at 9. A 0 in this column means the position is not checked.
    struct Case {
        const char16_t* name;
        bool isVirtual;
        Integer separator;
        const char16_t* container;
        const char16_t* part;
    };
    // The refused names each break the rule in their own way: a slash or backslash after the
    // colon, nothing after it, nothing before it, a second colon beside it, or no colon at all.
    // The stream address has ordinary characters on both sides of its last colon and is still no
    // virtual file.
    const Case cases[] = {
        {u"C:\\a.cue:3", true, 9, u"C:\\a.cue", u"3"},
        {u"/music/disc.cue:12", true, 16, u"/music/disc.cue", u"12"},
        {u"\\\\server\\share\\a.iso:12", true, 21, u"\\\\server\\share\\a.iso", u"12"},
        {u"/books/a.m4b:chapter001", true, 13, u"/books/a.m4b", u"chapter001"},
        {u"C:\\a.mp3", false, 2, nullptr, nullptr},
        {u"a:", false, 2, nullptr, nullptr},
        {u":a", false, 1, nullptr, nullptr},
        {u"a::b", false, 3, nullptr, nullptr},
        {u"a:/b", false, 2, nullptr, nullptr},
        {u"/music/a.mp3", false, 0, nullptr, nullptr},
        {u"http://host:8000/stream:1", false, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        Integer separator = -1;
        EXPECT_EQ(TZOLVFileURI::CheckURI(c.name, separator), c.isVirtual) << N(c.name);
        if (c.separator) {
            EXPECT_EQ(separator, c.separator) << N(c.name);
        }
        // The filler text proves that Parse leaves both outputs alone when the name is not
        // virtual. GetContainerFileName, in contrast, then returns the name itself.
        UnicodeString container = u"untouched", part = u"untouched";
        EXPECT_EQ(TZOLVFileURI::Parse(c.name, container, part), c.isVirtual);
        EXPECT_EQ(container, c.isVirtual ? c.container : u"untouched");
        EXPECT_EQ(part, c.isVirtual ? c.part : u"untouched");
        EXPECT_EQ(TZOLVFileURI::GetContainerFileName(c.name), c.isVirtual ? c.container : c.name);
    }
}

TEST(FileURI, AnExistingFileWithAColonInItsNameIsAPlainName) {
    const fs::path dir = MakeTempDir("colon");
    // Both names have the same shape and only the first exists on disk, so the file's existence
    // alone decides the different answers.
    WriteFileBytes(dir / "Live at 10:30.mp3", "x");
    EXPECT_FALSE(TZOLVFileURI::IsVirtual(U(dir / "Live at 10:30.mp3")));
    EXPECT_TRUE(TZOLVFileURI::IsVirtual(U(dir / "Live at 10:31.mp3")));
}

TEST(FileContainer, KeepsTheTracksOfItsFirstFileAndReplacesRepeatedParts) {
    ComPtr<IZOLVObjectList> list(new TZOLVObjectListAdapter());
    auto track = [](const char16_t* address, const char16_t* title) {
        return ComPtr<IZOLVVirtualFile>(new TFakeTrack(address, 0, 10, title, 0));
    };
    // The first track fixes the container as /m/a.cue. The plain string, the track of b.cue and
    // the one of A.cue, which differs in case, are passed over. The second "a.cue:1" takes the
    // place of the first, which leaves two children in the order 1, 2.
    list->Add(track(u"/m/a.cue:1", u"one").Get());
    list->Add(MakeStringAdapter(u"not a virtual file").Get());
    list->Add(track(u"/m/b.cue:2", u"other file").Get());
    list->Add(track(u"/m/a.cue:2", u"two").Get());
    list->Add(track(u"/m/A.cue:3", u"other case, other file").Get());
    list->Add(track(u"/m/a.cue:1", u"one again").Get());
    ComPtr<TZOLVFileContainer> container(new TZOLVFileContainer(list.Get()));
    EXPECT_EQ(container->GetFileName(), u"/m/a.cue");
    ASSERT_EQ(container->GetChildCount(), 2);
    EXPECT_EQ(container->GetChildFileURI(0), u"/m/a.cue:1");
    EXPECT_EQ(container->GetChildFileURI(1), u"/m/a.cue:2");
    ComPtr<IZOLVVirtualFile> found;
    ASSERT_TRUE(container->FindChild(u"1", found));
    ComPtr<IZOLVFileInfo> info(new TZOLVFileInfoAdapter());
    EXPECT_EQ(found->GetFileInfo(info.Get()), S_OK);
    EXPECT_EQ(TZOLVFileInfoHelper::GetData(info.Get())->GetTitle(), u"one again");
    // Part 3 existed only under A.cue. A failed search also clears the output, which still held
    // part 1.
    EXPECT_FALSE(container->FindChild(u"3", found));
    EXPECT_EQ(found, nullptr);
}

TEST(VirtualFile, AnswersItsPropertiesAndComparesStreams) {
    ComPtr<IZOLVVirtualFile> a(new TFakeTrack(u"/m/a.cue:1", 12.5, 80, u"t", 3));
    // Here -1 stands for an unset value. The clip bounds then answer E_FAIL, while the index is
    // handed out as -1 with S_OK.
    ComPtr<IZOLVVirtualFile> b(new TFakeTrack(u"/m/a.cue:2", -1, -1, u"t", -1));
    ComPtr<IZOLVVirtualFile> c(new TFakeTrack(u"/m/c.cue:1", 0, 1, u"t", 0));
    double v = 0;
    Integer i = 0;
    EXPECT_EQ(a->GetValueAsFloat(ZOLV_VIRTUALFILE_CLIPSTART, &v), S_OK);
    EXPECT_EQ(v, 12.5);
    EXPECT_EQ(a->GetValueAsFloat(ZOLV_VIRTUALFILE_CLIPFINISH, &v), S_OK);
    EXPECT_EQ(v, 80);
    EXPECT_EQ(a->GetValueAsInt32(ZOLV_VIRTUALFILE_INDEX, &i), S_OK);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(b->GetValueAsFloat(ZOLV_VIRTUALFILE_CLIPSTART, &v), E_FAIL);
    EXPECT_EQ(b->GetValueAsFloat(ZOLV_VIRTUALFILE_CLIPFINISH, &v), E_FAIL);
    EXPECT_EQ(b->GetValueAsInt32(ZOLV_VIRTUALFILE_INDEX, &i), S_OK);
    EXPECT_EQ(i, -1);
    EXPECT_EQ(a->GetValueAsFloat(7, &v), E_INVALIDARG);
    EXPECT_EQ(ZOLVVirtualFileAddress(a.Get()), u"/m/a.cue:1");
    ComPtr<IZOLVString> source;
    EXPECT_EQ(
        a->GetValueAsObject(ZOLV_VIRTUALFILE_AUDIOSOURCE, IZOLVString::IID, source.ReleaseAndGetAddressOf()),
        E_INVALIDARG);
    ComPtr<IZOLVStream> stream;
    EXPECT_EQ(a->CreateStream(stream.Out()), E_NOTIMPL);

    // Two tracks share a stream when their containers match: a.cue:1 and a.cue:2 do, c.cue:1 does
    // not. Null counts as a different stream.
    EXPECT_EQ(a->IsInSameStream(b.Get()), S_OK);
    EXPECT_EQ(a->IsInSameStream(c.Get()), E_FAIL);
    EXPECT_EQ(a->IsInSameStream(nullptr), E_FAIL);
    EXPECT_EQ(a->IsExists(), ZOLV_FALSE);
    // Information only goes into the system's own file information.
    ComPtr<TZOLVPropertyList> foreign(new TZOLVPropertyList());
    EXPECT_EQ(
        a->GetFileInfo(reinterpret_cast<IZOLVFileInfo*>(static_cast<IZOLVPropertyList*>(foreign.Get()))),
        E_INVALIDARG);
}

// Adds a fake expander to the file manager fixture. The raw pointer is for reading the call
// counter, while the extension reference keeps the object alive for as long as the fixture.
class VirtualFiles : public TFileManagerFixture {
protected:
    void SetUp() override {
        TFileManagerFixture::SetUp();
        dir = MakeTempDir("vf");
        expander = new TFakeExpander();
        extension = ComPtr<IUnknown>(static_cast<IZOLVExtensionFileExpander*>(expander));
        ASSERT_EQ(core.RegisterExtension(IZOLVServiceFileManager::IID, extension.Get()), S_OK);
    }
    // Writes the track lines and returns the container's address. Calling it again with the same
    // name replaces the content, which lets a test change a container after it was expanded.
    UnicodeString Fake(const std::string& name, const std::string& lines) {
        WriteFileBytes(dir / name, lines);
        return U(dir / name);
    }
    fs::path dir;
    TFakeExpander* expander = nullptr;
    ComPtr<IUnknown> extension;
};

TEST_F(VirtualFiles, AContainerIsExpandedOnceAndItsTracksFoundByAddress) {
    const UnicodeString disc = Fake("disc.fake", "1 0 60 First\n2 60 130.5 Second\n");
    ComPtr<IZOLVVirtualFile> file;
    ASSERT_TRUE(manager->GetVirtualFile(disc + u":2", file));
    EXPECT_EQ(ZOLVVirtualFileAddress(file.Get()), disc + u":2");
    ASSERT_TRUE(manager->GetVirtualFile(disc + u":1", file));
    // A part the container lacks is answered from the cached expansion as well; it neither starts
    // a new one nor leaves the previous track in the output.
    EXPECT_FALSE(manager->GetVirtualFile(disc + u":3", file));
    EXPECT_EQ(expander->calls, 1);
    EXPECT_EQ(file, nullptr);

    // Through the API: the information, the clip length from the decoder... and the audio source.
    ComPtr<IZOLVFileInfo> info(new TZOLVFileInfoAdapter());
    EXPECT_EQ(manager->GetFileInfoFromFileURI(MakeStringAdapter(disc + u":2").Get(),
                                              ZOLV_FILEINFO_FLAGS_NO_DECODERS, info.Get()),
              S_OK);
    EXPECT_EQ(TZOLVFileInfoHelper::GetData(info.Get())->GetTitle(), u"Second");
    EXPECT_EQ(TZOLVFileInfoHelper::GetData(info.Get())->GetFileName(), disc + u":2");
    // The address questions are answered for the container behind the track: its full name, its
    // directory with the closing slash, and a format taken from its extension without the ":2".
    EXPECT_EQ(manager->GetAudioSource(disc + u":2"), disc);
    EXPECT_EQ(manager->GetAudioSourcePath(disc + u":2"), U(dir) + u"/");
    EXPECT_EQ(manager->FileGetFormat(disc + u":2"), u"FAKE");
    EXPECT_TRUE(manager->IsFileExists(disc + u":1"));
    ComPtr<IZOLVVirtualFile> viaApi;
    EXPECT_EQ(manager->GetVirtualFile(MakeStringAdapter(disc + u":1").Get(), 0, viaApi.Out()), S_OK);
    EXPECT_EQ(manager->GetVirtualFile(MakeStringAdapter(disc + u":9").Get(), 0, viaApi.Out()), E_FAIL);
    EXPECT_EQ(expander->calls, 1);
}

TEST_F(VirtualFiles, AContainerNoExpanderOpensIsRememberedAsFailed) {
    // An empty file gives the expander no tracks, so the container counts as failed. The failure
    // is kept for the container and not for the part, which is why asking for part 4 after part 3
    // does not raise the counter.
    const UnicodeString broken = Fake("broken.fake", "");
    ComPtr<IZOLVVirtualFile> file;
    EXPECT_FALSE(manager->GetVirtualFile(broken + u":3", file));
    EXPECT_FALSE(manager->GetVirtualFile(broken + u":4", file));
    EXPECT_EQ(expander->calls, 1);
    EXPECT_TRUE(manager->IsFailedContainer(broken));
    // Even once the file could be opened, it is not asked again during the run.
    Fake("broken.fake", "1 0 1 Now\n");
    EXPECT_FALSE(manager->GetVirtualFile(broken + u":1", file));
    EXPECT_EQ(expander->calls, 1);
    // Without a cached container the audio source is the container itself.
    EXPECT_EQ(manager->GetAudioSource(broken + u":1"), broken);
    EXPECT_EQ(manager->GetAudioSource(u"/music/a.mp3"), u"/music/a.mp3");
}

TEST_F(VirtualFiles, TheCacheKeyIsTheExactContainerName) {
    // The names differ only in case and are two separate files. A key that ignored case would
    // answer the second request with the track titled "Upper".
    const UnicodeString upper = Fake("A.fake", "1 0 1 Upper\n");
    const UnicodeString lower = Fake("a.fake", "1 0 1 Lower\n");
    ComPtr<IZOLVVirtualFile> file;
    ASSERT_TRUE(manager->GetVirtualFile(upper + u":1", file));
    ASSERT_TRUE(manager->GetVirtualFile(lower + u":1", file));
    EXPECT_EQ(expander->calls, 2);
    EXPECT_EQ(manager->VirtualFileCache()->Count(), 2);
    ComPtr<IZOLVFileInfo> info(new TZOLVFileInfoAdapter());
    EXPECT_EQ(file->GetFileInfo(info.Get()), S_OK);
    EXPECT_EQ(TZOLVFileInfoHelper::GetData(info.Get())->GetTitle(), u"Lower");
}

TEST_F(VirtualFiles, ATrackThatFailsToSynchronizeHasItsContainerExpandedAgain) {
    const UnicodeString disc = Fake("sync.fake", "1 0 1 One\n");
    ComPtr<IZOLVVirtualFile> file;
    ASSERT_TRUE(manager->GetVirtualFile(disc + u":1", file));
    // Reaches the fake object behind the interface, to make the very track that the cache handed
    // out fail from now on.
    auto* track = dynamic_cast<TFakeTrack*>(file.As<IObject>()->GetObject());
    ASSERT_NE(track, nullptr);
    track->failSynchronize = true;
    ComPtr<IZOLVVirtualFile> playing;
    manager->GetVirtualFileForPlaying(disc + u":1", playing);
    ASSERT_TRUE(playing);
    // The first track is still held by `file`, so a new object cannot reuse its address and
    // comparing the pointers is meaningful.
    EXPECT_NE(playing.Get(), file.Get());
    EXPECT_EQ(expander->calls, 2);

    // Streams of a track that has none come from its audio source, whole and read-only.
    ComPtr<IZOLVVirtualFile> vf;
    ComPtr<IZOLVStream> stream;
    ASSERT_EQ(manager->CreateStreamForFileURI(disc + u":1", vf, stream), S_OK);
    EXPECT_TRUE(vf);
    // The size is that of the whole container file and not of the clip, and writing is refused.
    EXPECT_EQ(stream->GetSize(), Int64(ReadFileBytes(dir / "sync.fake").size()));
    Int64 written = 0;
    EXPECT_EQ(stream->Write("x", 1, &written), E_NOTIMPL);
}

TEST_F(VirtualFiles, ExpansionAddsTheTracksOfAContainerUnlessToldNotTo) {
    // The extension has to be registered as audio before AddObject is asked to add such a file.
    RegisterAudio(u"*.fake;");
    const UnicodeString disc = Fake("album.fake", "1 0 1 A\n2 1 2 B\n3 2 3 C\n");
    ComPtr<TRecordingReceiver> receiver(new TRecordingReceiver());
    bool stop = false;
    manager->AddObject(disc, nullptr, receiver.Get(), nullptr, stop);
    // The receiver gets one address for each track, in the container's order, and not the
    // container itself.
    EXPECT_EQ(receiver->files, (std::vector<UnicodeString>{disc + u":1", disc + u":2", disc + u":3"}));
    // The tracks found on the way are cached: no second expansion to play one.
    ComPtr<IZOLVVirtualFile> file;
    EXPECT_TRUE(manager->GetVirtualFile(disc + u":3", file));
    EXPECT_EQ(expander->calls, 1);

    receiver->files.clear();
    TZOLVFileManagerExpandAttributes whole;
    // Switches expansion off for this one call, so the container arrives as a single file.
    whole.Add(u"fmaExpandContainers", Variant(false));
    manager->AddObject(disc, nullptr, receiver.Get(), &whole, stop);
    EXPECT_EQ(receiver->files, std::vector<UnicodeString>{disc});

    receiver->files.clear();
    // The same result through the global setting. It is put back right after the call, before the
    // check, because later calls in this process share it.
    SplitFilesToSubTracks = false;
    manager->AddObject(disc, nullptr, receiver.Get(), nullptr, stop);
    SplitFilesToSubTracks = true;
    EXPECT_EQ(receiver->files, std::vector<UnicodeString>{disc});

    // A stop from the receiver ends the tracks too.
    receiver->files.clear();
    // The receiver asks to stop after the second of three tracks. The third must not arrive, and
    // the flag must come back set so that the caller ends its own loop too.
    receiver->stopAfter = 2;
    manager->AddObject(disc, nullptr, receiver.Get(), nullptr, stop);
    EXPECT_TRUE(stop);
    EXPECT_EQ(receiver->files.size(), 2u);
}
