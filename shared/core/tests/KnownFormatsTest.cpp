// The registry of known file formats: support checks, merged extension lists, open-dialog filter
// strings and file-format extensions registered through the core as plug-ins do.
#include "FileManagerFakes.h"

#include "zolv/apiWrappers.h"

#include <gtest/gtest.h>

using namespace fmtest;

namespace {
// Starts each test with three formats in a fixed order, two audio and one playlist. The expected
// strings, counts and indexes below depend on that order.
class KnownFormats : public TFileManagerFixture {
protected:
    void SetUp() override {
        // The base set-up has to run first, because manager is used right after it.
        TFileManagerFixture::SetUp();
        formats = manager->KnownFormats();
        formats->Add(u"AIFF", u"*.aiff;*.aif;", ffcAudio);
        formats->Add(u"MPEG-3", u"*.mp3;*.mp2;*.mp1", ffcAudio);
        // The entry is kept so that a test can remove it. Its description "-" appears in no dialog
        // filter, as playlists show up there in summary rows alone.
        playlists = formats->Add(u"-", u"*.m3u;*.pls;", ffcPlaylist);
        // The ready-made format object makes its strings through the stored core.
        TZOLVAPIWrappers::Initialize(&core);
    }
    void TearDown() override {
        // The wrappers were given a pointer to core, so they are released before the base fixture
        // is torn down.
        TZOLVAPIWrappers::Finalize();
        TFileManagerFixture::TearDown();
    }
    // Registers a file-format extension the way a plug-in does.
    TZOLVPtr<IZOLVExtensionFileFormat> RegisterFormat(const char16_t* description, const char16_t* exts,
                                                      uint32_t flags) {
        TZOLVPtr<IZOLVExtensionFileFormat> format(new TZOLVExtensionFileFormat(description, exts, flags));
        // S_OK says that the core took the extension, not that a format came of it: flags that
        // name no category, or both, are accepted here and still add no entry.
        EXPECT_EQ(core.RegisterExtension(IZOLVServiceFileFormats::IID, format.Get()), S_OK);
        return format;
    }
    TZOLVFileManagerKnownFormats* formats = nullptr;
    TZOLVFileManagerKnownFormatInfo* playlists = nullptr;
};
} // namespace

TEST_F(KnownFormats, SupportDependsOnTheCategoryExceptForURLsAndVirtualAddresses) {
    EXPECT_TRUE(formats->IsSupported(u"/music/a.MP3"));
    EXPECT_FALSE(formats->IsSupported(u"/music/a.mp3", {ffcPlaylist}));
    EXPECT_TRUE(formats->IsSupported(u"/music/a.m3u", {ffcPlaylist}));
    EXPECT_FALSE(formats->IsSupported(u"/music/a.ogg"));
    // The name equals an extension but has no dot, so it does not match.
    EXPECT_FALSE(formats->IsSupported(u"/music/mp3"));
    // An empty category set leaves no registered format to match, so this address and the cue
    // address below pass by their form alone.
    EXPECT_TRUE(formats->IsSupported(u"http://radio.example/stream", {}));
    EXPECT_TRUE(formats->IsSupported(u"/music/a.cue:2", {}));
    EXPECT_TRUE(manager->CanAddObject(u"/music/a.aif", nullptr));
    TZOLVFileManagerExpandAttributes any;
    // Setting CheckExt to false turns the extension check off, so the .txt file is accepted; with
    // no attributes the check applies and the same file is refused.
    any.Add(u"CheckExt", Variant(false));
    EXPECT_TRUE(manager->CanAddObject(u"/music/a.txt", &any));
    EXPECT_FALSE(manager->CanAddObject(u"/music/a.txt", nullptr));

    EXPECT_TRUE(formats->Remove(playlists));
    // A second removal finds no such entry and answers false. From here on the pointer serves
    // merely as a value to look for.
    EXPECT_FALSE(formats->Remove(playlists));
    EXPECT_FALSE(formats->IsSupported(u"/music/a.m3u"));
}

TEST_F(KnownFormats, ExtensionListsMergeInRegistrationOrderWithoutRepeats) {
    EXPECT_EQ(formats->GetExts({ffcAudio}), u"*.aiff;*.aif;*.mp3;*.mp2;*.mp1;");
    // Extensions are compared without regard to case and the first spelling keeps its place, so
    // "*.MP3" adds nothing and "*.mpa" goes to the end.
    formats->Add(u"Other MP3", u"*.MP3;*.mpa;", ffcAudio);
    EXPECT_EQ(formats->GetExts({ffcAudio}), u"*.aiff;*.aif;*.mp3;*.mp2;*.mp1;*.mpa;");
    EXPECT_EQ(formats->GetExts({}), u"");
    EXPECT_EQ(RemoveDuplicates(u"*.mp3;*.MP3;*.ogg"), u"*.mp3;*.ogg;");
    EXPECT_EQ(RemoveDuplicates(u""), u"");
    // A missing final semicolon is added, but an empty list stays empty and does not become a lone
    // semicolon.
    EXPECT_EQ(WideValidateExtList(u"*.a"), u"*.a;");
    EXPECT_EQ(WideValidateExtList(u""), u"");
}

TEST_F(KnownFormats, DialogFiltersListAudioRowsAndSummaries) {
    // Summaries come first, then one row per audio format in registration order. The playlist
    // format gets no row of its own.
    EXPECT_EQ(formats->GetDialogFilter({ffcAudio, ffcPlaylist}, true),
              u"All Supported|*.aiff;*.aif;*.mp3;*.mp2;*.mp1;*.m3u;*.pls;|"
              u"All Playlists|*.m3u;*.pls;|"
              u"AIFF|*.aiff;*.aif;|"
              u"MPEG-3|*.mp3;*.mp2;*.mp1;|");
    EXPECT_EQ(formats->GetDialogFilter({ffcAudio}, true),
              u"All Supported|*.aiff;*.aif;*.mp3;*.mp2;*.mp1;|AIFF|*.aiff;*.aif;|MPEG-3|*.mp3;*.mp2;*.mp1;|");
    // No compact disk format is registered, so that category adds nothing, and passing false drops
    // the summary rows.
    EXPECT_EQ(formats->GetDialogFilter({ffcAudio, ffcCompactDisk}, false),
              u"AIFF|*.aiff;*.aif;|MPEG-3|*.mp3;*.mp2;*.mp1;|");
    // Without summaries nothing is left to show for playlists, so the filter is empty.
    EXPECT_EQ(formats->GetDialogFilter({ffcPlaylist}, false), u"");
    EXPECT_EQ(formats->GetDialogFilter({ffcPlaylist}, true),
              u"All Supported|*.m3u;*.pls;|All Playlists|*.m3u;*.pls;|");
}

TEST_F(KnownFormats, PlugInsRegisterFormatsThroughTheCore) {
    TZOLVPtr<IZOLVExtensionFileFormat> dts = RegisterFormat(u"DTS", u"*.dts;*.wav", ZOLV_FILEFORMAT_AUDIO);
    RegisterFormat(u"Both", u"*.both;", ZOLV_FILEFORMAT_AUDIO | ZOLV_FILEFORMAT_PLAYLIST);
    RegisterFormat(u"None", u"*.none;", 0);
    RegisterFormat(u"List", u"*.lst;", ZOLV_FILEFORMAT_PLAYLIST);
    // Three formats come from SetUp, and of the four registered here just "DTS" and "List" add an
    // entry. They take indexes 3 and 4.
    EXPECT_EQ(formats->GetCount(), 5);
    EXPECT_EQ(formats->GetItem(3).CreateDialogFilterRow(), u"DTS|*.dts;*.wav;");
    EXPECT_EQ(formats->GetItem(4).Category, ffcPlaylist);
    EXPECT_FALSE(formats->IsSupported(u"/x/a.both"));

    // The service as a plug-in sees it.
    TZOLVPtr<IZOLVServiceFileFormats> service;
    ASSERT_EQ(core.QueryInterface(IZOLVServiceFileFormats::IID, service.ReleaseAndGetAddressOf()), S_OK);
    TZOLVPtr<IZOLVString> exts;
    // Flags that name no category are an error here, unlike the empty set given to GetExts, which
    // yields an empty string.
    EXPECT_EQ(service->GetFormats(0, exts.Out()), E_INVALIDARG);
    ASSERT_EQ(service->GetFormats(ZOLV_FILEFORMAT_AUDIO, exts.Out()), S_OK);
    EXPECT_EQ(TZOLVStringHelper::GetData(exts.Get()), u"*.aiff;*.aif;*.mp3;*.mp2;*.mp1;*.dts;*.wav;");
    ASSERT_EQ(service->GetFormats(ZOLV_FILEFORMAT_PLAYLIST, exts.Out()), S_OK);
    EXPECT_EQ(TZOLVStringHelper::GetData(exts.Get()), u"*.m3u;*.pls;*.lst;");
    EXPECT_EQ(service->IsSupported(MakeStringAdapter(u"/x/a.dts").Get(), ZOLV_FILEFORMAT_AUDIO), S_OK);
    // An unsupported file is answered with a failure code, so callers have to compare the result
    // with S_OK.
    EXPECT_EQ(service->IsSupported(MakeStringAdapter(u"/x/a.dts").Get(), ZOLV_FILEFORMAT_PLAYLIST), E_FAIL);
    // Withdrawing a format extension removes nothing.
    EXPECT_EQ(core.UnregisterExtension(dts.Get()), S_OK);
    EXPECT_EQ(formats->GetCount(), 5);
}

TEST_F(KnownFormats, FolderPickerAttributesNeverScanForPlaylists) {
    TZOLVFileManagerExpandAttributes attributes;
    attributes.Add({{u"/music/", false}, {u"/more/", true}}, true, u"");
    // The fixture has registered playlist extensions too, yet the scan list holds the audio ones
    // alone.
    EXPECT_EQ(attributes.GetAsString(u"ScanForExts"), u"*.aiff;*.aif;*.mp3;*.mp2;*.mp1;");
    // The defaults in these three lookups are the opposite of the expected values, so a key that
    // was never stored would fail the test. The setting for one folder is stored under "Recursive"
    // followed by its path.
    EXPECT_TRUE(attributes.GetAsBool(u"Recursive", false));
    EXPECT_FALSE(attributes.GetAsBool(u"Recursive/music/", true));
    EXPECT_TRUE(attributes.GetAsBool(u"Recursive/more/", false));
    EXPECT_TRUE(attributes.GetAsBool(u"Missing", true));
    // A value that cannot be read as a boolean counts like a missing one: the caller's default is
    // returned.
    attributes.Add(u"NotABool", Variant(u"maybe"));
    EXPECT_TRUE(attributes.GetAsBool(u"NotABool", true));

    TZOLVFileManagerExpandAttributes copy;
    copy.Assign(&attributes);
    EXPECT_EQ(copy.GetAsString(u"ScanForExts"), attributes.GetAsString(u"ScanForExts"));
    // Assigning null empties the copy and does not leave the earlier attributes in place.
    copy.Assign(nullptr);
    EXPECT_EQ(copy.GetAsString(u"ScanForExts"), u"");
}
