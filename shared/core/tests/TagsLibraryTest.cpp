// The tag library service and the file manager's tag provider on MP3 files that lame made,
// with tags read back by id3v2; edits made from the test plug-in as outside plug-ins make them.
#include "FileManagerFakes.h"
#include "plugins/FileApiProbe.h"
#include "shared/core/ZOLV.TagsLibrary.h"

#include "platform/win/Modules.h"
#include "platform/win/WinUser.h"
#include "platform/win/tests/IpcChild.h"
#include "runtime/audioinfo/NUQ.FileChangeNotifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <unistd.h>

using namespace fmtest;
using namespace zolv::testing;
namespace fs = std::filesystem;

namespace {
// 0.3 s of stereo silence encoded by lame with an ID3v2 tag and, when asked, an ID3v1 tag.
fs::path LameMp3(bool id3v1) {
    const fs::path dir = MakeTempDir("mp3");
    // 0.3 s at 44100 Hz is 13230 frames, and each frame takes 2 channels of 2 bytes: 13230 * 4 =
    // 52920 bytes.
    WriteFileBytes(dir / "in.raw", std::string(52920, '\0'));
    // Raw input has no header, so rate, sample width, sign and byte order must all be told to lame
    // and must agree with the buffer above. The check is an EXPECT because a function that returns
    // a value cannot use ASSERT.
    EXPECT_EQ(RunTool({"lame",
                       "--quiet",
                       "-r",
                       "-s",
                       "44.1",
                       "--bitwidth",
                       "16",
                       "--signed",
                       "--little-endian",
                       "-m",
                       "j",
                       "-b",
                       "128",
                       "--tt",
                       "Original",
                       "--ta",
                       "Someone",
                       id3v1 ? "--add-id3v2" : "--id3v2-only",
                       (dir / "in.raw").string(),
                       (dir / "base.mp3").string()}),
              0);
    return dir / "base.mp3";
}

// Each kind is made once per process, when first needed, and copied for each use.
const fs::path& Made(bool id3v1) {
    // Each static sits on its own path and is built when control first reaches it, so a test that
    // needs one kind does not run lame for the other.
    if (id3v1) {
        static const fs::path withV1 = LameMp3(true);
        return withV1;
    }
    static const fs::path withoutV1 = LameMp3(false);
    return withoutV1;
}

// Gives a test its own copy to edit, so the shared base file keeps its original tags for later
// tests. The first call for a kind runs lame, which is why tests check for that tool beforehand.
fs::path MakeMp3(const fs::path& dir, const std::string& name, bool id3v1) {
    const fs::path out = dir / name;
    fs::copy_file(Made(id3v1), out, fs::copy_options::overwrite_existing);
    return out;
}

// id3v2's listing of both tags.
std::string ListTags(const fs::path& file) {
    std::string out;
    EXPECT_EQ(RunTool({"id3v2", "-l", file.string()}, &out), 0);
    return out;
}

// Whether this process has the file open.
bool HasOpen(const fs::path& file) {
    std::error_code ec;
    // The links under /proc/self/fd hold resolved absolute names, so the path is resolved as well;
    // a temporary directory reached through a symbolic link would otherwise not match.
    const fs::path target = fs::canonical(file, ec);
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
        // Descriptors may close while the directory is being walked, so a link that cannot be read
        // must not throw.
        std::error_code e;
        if (fs::read_symlink(fd.path(), e) == target) return true;
    }
    return false;
}

// Serves this process's window messages (peers greet us) until `done` holds, at most 30 s.
template <class F> bool ServeUntil(F&& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        MSG msg;
        // The queue is emptied before the condition is tested, so a change brought by a message
        // counts in the same round.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        if (done()) return true;
        // Sleeps at most 10 ms and wakes early for input. The time limit matters for conditions
        // that change without any message, such as a line arriving from the child.
        MsgWaitForMultipleObjects(0, nullptr, 0, 10, QS_ALLINPUT);
    }
    return false;
}

// Another process of the system that hears the file change notices (the audio-information
// tests' helper): "received" answers what its listener heard.
struct NoticeListener {
    NoticeListener() : child(ZOLV_TEST_BINARY_DIR "/audioinfo_helper_notifier") {
        // The first line the child prints is its window handle in hexadecimal: "1a2b" becomes
        // 6699. The handle is what Known looks for among the peers.
        window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(child.Read(), nullptr, 16)));
    }
    ~NoticeListener() { child.Finish(); }
    // Waits until this process lists the child's window among its peers. Notices sent before that
    // moment could miss the child, so a test calls this before its first save.
    bool Known() {
        return ServeUntil([&] {
            const auto peers = GlobalData()->Peers();
            return std::find(peers.begin(), peers.end(), window) != peers.end();
        });
    }
    // Asks once, then polls with short reads while still serving messages, so this process goes on
    // answering its peers as the child prepares its reply. If no answer comes within 30 s,
    // "<timeout>" is returned and shows up in the failed comparison.
    std::string Received() {
        child.Send("received");
        std::string answer = "<timeout>";
        ServeUntil([&] { return (answer = child.Read(10)) != "<timeout>"; });
        return answer;
    }
    ipctest::Child child;
    HWND window = nullptr;
};

// Registers the tag service with the fixture's core and then fetches it back by interface, the way
// a plug-in reaches it. Tests work through that pointer and on files in a directory of their own.
class TagsLibrary : public TFileManagerFixture {
protected:
    void SetUp() override {
        TFileManagerFixture::SetUp();
        // Registration has to come before the query below, which can only find a service the core
        // already knows.
        ZOLVTagsLibraryRegister(&core);
        ASSERT_EQ(core.QueryInterface(IZOLVServiceFileTagEditor::IID, service.ReleaseAndGetAddressOf()),
                  S_OK);
        dir = MakeTempDir("tags");
    }
    void TearDown() override {
        // The service is taken out of the core and the fixture's own reference dropped while the
        // core is still up; the base class tears down last.
        core.UnregisterService(service.Get());
        service = nullptr;
        TFileManagerFixture::TearDown();
    }
    // Checks the result code against the expected one and returns the tag. Callers that expect a
    // failure ignore the returned pointer, and the kind is printed when the code differs.
    ComPtr<IZOLVFileTag> EditTag(const fs::path& file, Integer kind, HRESULT expected) {
        ComPtr<IZOLVFileTag> tag;
        EXPECT_EQ(service->EditTag(MakeStringAdapter(U(file)).Get(), kind, IZOLVFileTag::IID,
                                   reinterpret_cast<void**>(tag.Out())),
                  expected)
            << kind;
        return tag;
    }
    ComPtr<IZOLVServiceFileTagEditor> service;
    fs::path dir;
};
} // namespace

TEST_F(TagsLibrary, TheFileManagerReadsTagsThroughTheProvider) {
    ZOLV_REQUIRE_TOOL("lame");
    const fs::path mp3 = MakeMp3(dir, "song.mp3", true);
    TNUQFileInfo info;
    ASSERT_TRUE(manager->FileGetInfo(U(mp3), &info, {fgioAskCache, fgioAskProviders}));
    EXPECT_EQ(info.GetTitle(), u"Original");
    EXPECT_EQ(info.GetArtist(), u"Someone");
    // These values describe the audio and not the tag: lame was given 44.1 kHz input and joint
    // stereo, which is two channels.
    EXPECT_EQ(info.StreamInfo().SampleRate, 44100u);
    EXPECT_EQ(info.StreamInfo().Channels, 2);

    // From a stream: the file stream's name hints at the format.
    ComPtr<IZOLVStream> stream;
    ASSERT_EQ(manager->CreateStreamForFile(U(mp3), 0, 0, -1, stream), S_OK);
    ComPtr<IZOLVFileInfo> api(new TZOLVFileInfoAdapter());
    ASSERT_EQ(manager->GetFileInfoFromStream(stream.Get(), ZOLV_FILEINFO_FLAGS_NO_DECODERS, api.Get()), S_OK);
    EXPECT_EQ(TZOLVFileInfoHelper::GetData(api.Get())->GetTitle(), u"Original");

    // Neither form fills an object that is not the system's own.
    ComPtr<IUnknown> provider = ZOLVTagsLibraryCreateFileInfoProvider();
    ComPtr<IZOLVExtensionFileInfoProvider> byName;
    ASSERT_TRUE(Supports(provider, byName));
    ComPtr<TZOLVPropertyList> foreign(new TZOLVPropertyList());
    // The cast puts an object of another class behind an IZOLVFileInfo pointer. The pointer's type
    // proves nothing here, so the provider has to examine the object itself before filling it.
    auto* fake = reinterpret_cast<IZOLVFileInfo*>(static_cast<IZOLVPropertyList*>(foreign.Get()));
    EXPECT_EQ(byName->GetFileInfo(MakeStringAdapter(U(mp3)).Get(), fake), E_INVALIDARG);
    // The target is a proper one this time and only the file is missing, which gives a different
    // code from a bad target.
    EXPECT_EQ(byName->GetFileInfo(MakeStringAdapter(U(dir / "none.mp3")).Get(), api.Get()), E_FAIL);
}

TEST_F(TagsLibrary, OneTagIsACopyWithItsKindAndDeletionMark) {
    ZOLV_REQUIRE_TOOL("lame");
    const fs::path withV1 = MakeMp3(dir, "v1.mp3", true);
    const fs::path withoutV1 = MakeMp3(dir, "nov1.mp3", false);
    // Two kinds of refusal are kept apart: 0 and 7 are no tag kinds at all and give E_INVALIDARG,
    // while a valid kind that the file lacks gives E_FAIL.
    EditTag(withV1, 0, E_INVALIDARG);
    EditTag(withV1, 7, E_INVALIDARG);
    EditTag(withoutV1, ZOLV_TAG_KIND_ID3V1, E_FAIL);
    EditTag(withoutV1, ZOLV_TAG_KIND_APEV2, E_FAIL);

    ComPtr<IZOLVFileTag> v1 = EditTag(withV1, ZOLV_TAG_KIND_ID3V1, S_OK);
    ComPtr<IZOLVFileTag> v2 = EditTag(withV1, ZOLV_TAG_KIND_ID3V2, S_OK);
    ASSERT_TRUE(v1 && v2);
    Integer kind = 0;
    EXPECT_EQ(v1->GetValueAsInt32(ZOLV_FILETAG_KIND, &kind), S_OK);
    EXPECT_EQ(kind, ZOLV_TAG_KIND_ID3V1);
    EXPECT_EQ(v2->GetValueAsInt32(ZOLV_FILETAG_KIND, &kind), S_OK);
    EXPECT_EQ(kind, ZOLV_TAG_KIND_ID3V2);
    ComPtr<IZOLVString> title;
    ASSERT_EQ(v2->GetValueAsObject(ZOLV_FILEINFO_TITLE, IZOLVString::IID, title.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(TZOLVStringHelper::GetData(title.Get()), u"Original");
    // Starting at -1 shows that the getter really wrote a value. The mark is stored as a yes or
    // no, so the 5 set below is read back as 1.
    Integer mark = -1;
    EXPECT_EQ(v2->SetValueAsInt32(ZOLV_FILETAG_DELETE_ON_SAVE, 5), S_OK);
    EXPECT_EQ(v2->GetValueAsInt32(ZOLV_FILETAG_DELETE_ON_SAVE, &mark), S_OK);
    EXPECT_EQ(mark, 1);
    // Changing the copy leaves the file alone.
    EXPECT_EQ(v2->SetValueAsObject(ZOLV_FILEINFO_TITLE, MakeStringAdapter(u"Changed").Get()), S_OK);
    EXPECT_NE(ListTags(withV1).find("Original"), std::string::npos);
    // Names are turned into kind numbers, and an unknown name gives 0, which EditTag refuses as an
    // invalid kind.
    EXPECT_EQ(TZOLVFileTagAdapter::TagKind(u"id3v2"), 3);
    EXPECT_EQ(TZOLVFileTagAdapter::TagKind(u"Lyrics3"), 0);

    // Off the main thread neither the service nor a tag answers.
    HRESULT fromWorker = S_OK, readFromWorker = S_OK;
    // The worker only records its results; they are checked after the join. Both start as S_OK, so
    // a call that never assigned its result would fail the checks below.
    std::thread worker([&] {
        ComPtr<IZOLVFileTag> t;
        fromWorker = service->EditTag(MakeStringAdapter(U(withV1)).Get(), ZOLV_TAG_KIND_ID3V2,
                                      IZOLVFileTag::IID, reinterpret_cast<void**>(t.Out()));
        readFromWorker = v2->GetValueAsInt32(ZOLV_FILETAG_KIND, &kind);
    });
    worker.join();
    EXPECT_EQ(fromWorker, E_ACCESSDENIED);
    EXPECT_EQ(readFromWorker, E_ACCESSDENIED);
}

TEST_F(TagsLibrary, AnEditorHoldsNoFileOpenAndSavesEveryTag) {
    ZOLV_REQUIRE_TOOL("lame");
    ZOLV_REQUIRE_TOOL("id3v2");
    const fs::path mp3 = MakeMp3(dir, "edit.mp3", true);
    ComPtr<IZOLVString> name = MakeStringAdapter(U(mp3));
    ComPtr<IUnknown> wrong;
    // Three refusals with three codes: an interface the editor does not offer, a file that does
    // not exist, and a null source.
    EXPECT_EQ(service->EditFile(name.Get(), IZOLVStream::IID, wrong.ReleaseAndGetAddressOf()), E_NOINTERFACE);
    EXPECT_EQ(service->EditFile(MakeStringAdapter(U(dir / "none.mp3")).Get(), IZOLVFileTagEditor::IID,
                                wrong.ReleaseAndGetAddressOf()),
              E_UNEXPECTED);
    EXPECT_EQ(service->EditFile(nullptr, IZOLVFileTagEditor::IID, wrong.ReleaseAndGetAddressOf()),
              E_INVALIDARG);

    ComPtr<IZOLVFileTagEditor> editor;
    ASSERT_EQ(service->EditFile(name.Get(), IZOLVFileTagEditor::IID, reinterpret_cast<void**>(editor.Out())),
              S_OK);
    // The editor has read the tags by now and keeps no descriptor on the file; the same is checked
    // again after Save.
    EXPECT_FALSE(HasOpen(mp3));
    ASSERT_EQ(editor->GetTagCount(), 3); // ID3v2, APEv2 (none in the file), ID3v1
    ComPtr<IZOLVFileTag> tag;
    // Indexes run from 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(editor->GetTag(3, IZOLVFileTag::IID, reinterpret_cast<void**>(tag.Out())), E_INVALIDARG);
    // Taken before SetInfo on purpose. At the end of the test its title reads "Edited", so the
    // object follows the editor's tag and is not a snapshot, unlike what the service's EditTag
    // returns.
    ASSERT_EQ(editor->GetTag(0, IZOLVFileTag::IID, reinterpret_cast<void**>(tag.Out())), S_OK);
    ComPtr<IZOLVFileInfo> info;
    ASSERT_EQ(editor->GetInfo(info.Out()), S_OK);
    EXPECT_EQ(TZOLVFileInfoHelper::GetData(info.Get())->GetArtist(), u"Someone");
    EXPECT_EQ(info->SetValueAsObject(ZOLV_FILEINFO_TITLE, MakeStringAdapter(u"Edited").Get()), S_OK);
    ComPtr<TZOLVPropertyList> foreign(new TZOLVPropertyList());
    // An object of a foreign class is refused here with E_HANDLE, where the provider answers the
    // same trick with E_INVALIDARG. The real information set next must still be accepted.
    EXPECT_EQ(
        editor->SetInfo(reinterpret_cast<IZOLVFileInfo*>(static_cast<IZOLVPropertyList*>(foreign.Get()))),
        E_HANDLE);
    EXPECT_EQ(editor->SetInfo(info.Get()), S_OK);

    HRESULT saveFromWorker = S_OK;
    // The temporary thread is joined at once, so the two saves never overlap. The refusal must
    // leave the editor usable, since the main thread saves with it straight afterwards.
    std::thread([&] { saveFromWorker = editor->Save(); }).join();
    EXPECT_EQ(saveFromWorker, E_ACCESSDENIED);
    EXPECT_EQ(editor->Save(), S_OK);
    EXPECT_FALSE(HasOpen(mp3));

    // A tag of the editor outlives the editor.
    editor = nullptr;
    ComPtr<IZOLVString> title;
    ASSERT_EQ(tag->GetValueAsObject(ZOLV_FILEINFO_TITLE, IZOLVString::IID, title.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(TZOLVStringHelper::GetData(title.Get()), u"Edited");

    const std::string listing = ListTags(mp3);
    EXPECT_NE(listing.find("id3v1 tag info"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Title  : Edited"), std::string::npos) << listing;
    EXPECT_NE(listing.find("TIT2 (Title/songname/content description): Edited"), std::string::npos)
        << listing;
    // A single SetInfo has to reach both the ID3v1 and the ID3v2 tag; one that was skipped would
    // still show the old title.
    EXPECT_EQ(listing.find("Original"), std::string::npos) << listing;
}

TEST_F(TagsLibrary, AnEditorOverAStreamWritesIntoThatStream) {
    ZOLV_REQUIRE_TOOL("lame");
    const fs::path mp3 = MakeMp3(dir, "stream.mp3", false);
    ComPtr<IZOLVStream> stream;
    // The stream is opened for reading and writing because Save writes through it; the editor gets
    // no file name here. Offset 0 and length -1 take the whole file.
    ASSERT_EQ(manager->CreateStreamForFile(U(mp3), ZOLV_FILESTREAM_READWRITE, 0, -1, stream), S_OK);
    ComPtr<IZOLVFileTagEditor> editor;
    ASSERT_EQ(
        service->EditFile(stream.Get(), IZOLVFileTagEditor::IID, reinterpret_cast<void**>(editor.Out())),
        S_OK);
    ComPtr<IZOLVFileInfo> info;
    ASSERT_EQ(editor->GetInfo(info.Out()), S_OK);
    // Only the album is changed in the information read from the editor, so the title must come
    // through the save as it was.
    info->SetValueAsObject(ZOLV_FILEINFO_ALBUM, MakeStringAdapter(u"Streamed").Get());
    ASSERT_EQ(editor->SetInfo(info.Get()), S_OK);
    ASSERT_EQ(editor->Save(), S_OK);
    // Editor and stream are released before the file is read again, so the check sees what reached
    // the disk.
    editor = nullptr;
    stream = nullptr;
    TNUQFileInfo read;
    // The cache is left out of the options, so the providers have to read the saved file.
    ASSERT_TRUE(manager->FileGetInfo(U(mp3), &read, {fgioAskProviders}));
    EXPECT_EQ(read.GetAlbum(), u"Streamed");
    EXPECT_EQ(read.GetTitle(), u"Original");
}

TEST_F(TagsLibrary, APlugInEditsAppliesAndSavesButNotFromAWorker) {
    ZOLV_REQUIRE_TOOL("lame");
    ZOLV_REQUIRE_TOOL("id3v2");
    const fs::path mp3 = MakeMp3(dir, "plugin.mp3", true);
    const std::string path =
        std::string(ZOLV_TEST_CORE_PLUGINS_DIR) + "/zolv_test_fileapi/zolv_test_fileapi.so";
    HMODULE module = LoadLibraryW(rtl::Utf8ToUtf16(path).c_str());
    ASSERT_NE(module, nullptr);
    auto getHeader =
        reinterpret_cast<ZOLVPluginGetHeaderProc>(GetProcAddress(module, ZOLV_PLUGIN_HEADER_EXPORT));
    IZOLVPlugin* header = nullptr;
    ASSERT_EQ(getHeader(&header), S_OK);
    // The export hands out a reference that the caller owns. Attach takes it over without adding
    // another, so clearing the pointer later balances it.
    ComPtr<IZOLVPlugin> plugin = ComPtr<IZOLVPlugin>::Attach(header);
    // Initialize gives the plug-in the core, where it registers its probe service; the query below
    // depends on that.
    ASSERT_EQ(plugin->Initialize(&core), S_OK);
    ComPtr<IZOLVFileApiProbe> probe;
    ASSERT_EQ(core.QueryInterface(IZOLVFileApiProbe::IID, probe.ReleaseAndGetAddressOf()), S_OK);

    ComPtr<IZOLVString> name = MakeStringAdapter(U(mp3));
    // The refused edit comes first and must not get in the way of the allowed one after it.
    EXPECT_EQ(probe->WorkerEdit(name.Get()), E_ACCESSDENIED);
    Integer tags = 0;
    EXPECT_EQ(probe->EditTitle(name.Get(), MakeStringAdapter(u"From the plug-in").Get(), &tags), S_OK);
    // The plug-in counts the same three tags as the editor in the test above, the absent APEv2
    // included.
    EXPECT_EQ(tags, 3);
    const std::string listing = ListTags(mp3);
    EXPECT_NE(listing.find("Title  : From the plug-in"), std::string::npos) << listing;
    EXPECT_NE(listing.find("TIT2 (Title/songname/content description): From the plug-in"), std::string::npos)
        << listing;

    // The order matters. The probe and the plug-in are objects whose code lives in the module, so
    // their references go before FreeLibrary; releasing one afterwards would call into unloaded
    // code.
    core.UnregisterService(probe.Get());
    probe = nullptr;
    plugin->Finalize();
    plugin = nullptr;
    FreeLibrary(module);
}

// Every save of the plug-in tag editor, by file name or through a file stream, locks the file
// for the other processes (a player lets go of it) and unlocks it afterwards.
TEST_F(TagsLibrary, EverySaveTellsTheOtherProcesses) {
    ZOLV_REQUIRE_TOOL("lame");
    // Called for its effect alone: this process needs its own notifier before the child starts and
    // greets its peers.
    FileChangeNotifier();
    NoticeListener other;
    ASSERT_TRUE(other.Known());
    const fs::path byName = MakeMp3(dir, "by-name.mp3", true);
    const fs::path byStream = MakeMp3(dir, "by-stream.mp3", false);

    ComPtr<IZOLVFileTagEditor> editor;
    ASSERT_EQ(service->EditFile(MakeStringAdapter(U(byName)).Get(), IZOLVFileTagEditor::IID,
                                reinterpret_cast<void**>(editor.Out())),
              S_OK);
    // Nothing was edited, yet the save still has to send its lock and unlock notices.
    EXPECT_EQ(editor->Save(), S_OK);
    editor = nullptr;

    ComPtr<IZOLVStream> stream;
    ASSERT_EQ(manager->CreateStreamForFile(U(byStream), ZOLV_FILESTREAM_READWRITE, 0, -1, stream), S_OK);
    ASSERT_EQ(
        service->EditFile(stream.Get(), IZOLVFileTagEditor::IID, reinterpret_cast<void**>(editor.Out())),
        S_OK);
    EXPECT_EQ(editor->Save(), S_OK);
    editor = nullptr;
    stream = nullptr;

    // The whole string is compared, so a missing, repeated or reordered notice fails. Each save
    // gives one L and one U entry with the full path, and the save through a stream must report
    // its file's name too.
    EXPECT_EQ(other.Received(), "L:" + byName.string() + "|U:" + byName.string() + "|L:" + byStream.string() +
                                    "|U:" + byStream.string());
}
