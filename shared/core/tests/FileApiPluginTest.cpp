// A plug-in built apart works on the host's file information through the plug-in API: every
// property identifier it writes lands in its record field, and what the host stores reads back
// the same in the plug-in.
#include "plugins/FileApiProbe.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"
#include "shared/core/ZOLV.FileManager.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Modules.h"
#include "runtime/audioinfo/NUQ.Images.h"
#include "runtime/controls/VUX.Graphics.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

namespace {
// The folder and the library share one name, so renaming the plug-in means changing both parts of
// this path.
std::string PluginPath() {
    return std::string(ZOLV_TEST_CORE_PLUGINS_DIR) + "/zolv_test_fileapi/zolv_test_fileapi.so";
}

// A 3 x 2 PNG, encoded by the imaging layer.
std::string TinyPng() {
    // EXPECT rather than ASSERT below, because a fatal check cannot leave a function that returns
    // a value. The string is built with an explicit length, since PNG data contains zero bytes
    // that would cut it short.
    TVUXBitmap bitmap(3, 2);
    ComPtr<INUQImage> image(new TNUQImage(bitmap));
    TMemoryStream png;
    EXPECT_TRUE(image->SaveToStream(&png, ifPNG));
    return std::string(static_cast<const char*>(png.Memory()), std::size_t(png.Size()));
}
} // namespace

// Each test gets a fresh core, file manager and loaded plug-in. The core is declared first and so
// destroyed last, after the pointers that refer to things registered with it.
class FileApiPlugin : public ::testing::Test {
protected:
    // The order matters: the file manager is set up on the core before the plug-in is initialised
    // with that core, and the probe is asked of the core, not of the plug-in, so only after
    // Initialize.
    void SetUp() override {
        TZOLVFileManager::CreateInstance(&core);
        module = LoadLibraryW(rtl::Utf8ToUtf16(PluginPath()).c_str());
        ASSERT_NE(module, nullptr) << PluginPath();
        auto getHeader =
            reinterpret_cast<ZOLVPluginGetHeaderProc>(GetProcAddress(module, ZOLV_PLUGIN_HEADER_EXPORT));
        ASSERT_NE(getHeader, nullptr);
        IZOLVPlugin* header = nullptr;
        ASSERT_EQ(getHeader(&header), S_OK);
        // Attach takes over the reference that getHeader handed out. Plain construction would add
        // a second one that nobody releases.
        plugin = ComPtr<IZOLVPlugin>::Attach(header);
        ASSERT_EQ(plugin->Initialize(&core), S_OK);
        ASSERT_EQ(core.QueryInterface(IZOLVFileApiProbe::IID, probe.ReleaseAndGetAddressOf()), S_OK);
    }
    // This also runs after a failed ASSERT in SetUp, hence the null checks. Both plug-in
    // interfaces are released before FreeLibrary, because their code, Release included, lives in
    // the module and is gone once it is unloaded.
    void TearDown() override {
        if (probe) core.UnregisterService(probe.Get());
        probe = nullptr;
        if (plugin) plugin->Finalize();
        plugin = nullptr;
        if (module) FreeLibrary(module);
        TZOLVFileManager::FreeInstance();
    }
    ComPtr<IZOLVFileInfo> NewInfo() {
        ComPtr<IZOLVFileInfo> info;
        EXPECT_EQ(core.CreateObject(IZOLVFileInfo::IID, info.ReleaseAndGetAddressOf()), S_OK);
        return info;
    }

    TZOLVCore core;
    HMODULE module = nullptr;
    ComPtr<IZOLVPlugin> plugin;
    ComPtr<IZOLVFileApiProbe> probe;
};

// The expected values follow from the identifiers: text is "p" plus the number, fractions add a
// half (4 gives 4.5), and integers are mostly ten times the number (7 gives 70). A swapped pair of
// identifiers therefore shows up as a wrong value.
TEST_F(FileApiPlugin, PropertiesWrittenByAPlugInLandInTheirRecordFields) {
    ComPtr<IZOLVFileInfo> info = NewInfo();
    const std::string png = TinyPng();
    ASSERT_EQ(probe->Fill(info.Get(), png.data(), Integer(png.size())), S_OK);
    auto* r = static_cast<TNUQFileInfo*>(TZOLVFileInfoHelper::GetData(info.Get()));
    EXPECT_EQ(r->GetAlbum(), u"p1");
    EXPECT_EQ(r->GetAlbumArtist(), u"p3");
    EXPECT_EQ(r->GetArtist(), u"p6");
    EXPECT_EQ(r->GetComment(), u"p10");
    EXPECT_EQ(r->GetComposer(), u"p11");
    EXPECT_EQ(r->GetCopyright(), u"p12");
    EXPECT_EQ(r->GetCueSheet(), u"p13");
    EXPECT_EQ(r->GetDate(), u"p14");
    // Properties 15 and 16 are two halves of one record text, joined by a slash; 27 and 29 do the
    // same for the track.
    EXPECT_EQ(r->GetDisk(), u"p15/p16");
    EXPECT_EQ(r->GetFileName(), u"p18");
    EXPECT_EQ(r->GetGenre(), u"p20");
    EXPECT_EQ(r->GetLyrics(), u"p21");
    EXPECT_EQ(r->GetPublisher(), u"p23");
    EXPECT_EQ(r->GetTitle(), u"p25");
    EXPECT_EQ(r->GetTrack(), u"p27/p29");
    EXPECT_EQ(r->GetLink(), u"p30");
    EXPECT_EQ(r->StreamInfo().Codec, u"p32");
    EXPECT_EQ(r->GetAlbumGain(), 4.5f);
    EXPECT_EQ(r->GetAlbumPeak(), 5.5f);
    // The API counts seconds, the record milliseconds: 17.5 becomes 17500.
    EXPECT_EQ(r->StreamInfo().Duration, 17500u);
    EXPECT_EQ(r->GetTrackGain(), 26.5f);
    EXPECT_EQ(r->GetTrackPeak(), 28.5f);
    EXPECT_EQ(r->StreamInfo().Bitrate, 70u);
    EXPECT_EQ(r->GetBPM(), 80);
    EXPECT_EQ(r->StreamInfo().Channels, 2);
    EXPECT_EQ(r->StreamInfo().SampleRate, 44100u);
    EXPECT_EQ(r->StreamInfo().BitDepth.Value, -32);
    // The value needs more than 32 bits, so a narrowing step anywhere on the way would show.
    EXPECT_EQ(r->GetFileSize(), 19000000000LL);
    ASSERT_TRUE(r->GetAlbumArt());
    EXPECT_EQ(r->GetAlbumArt()->GetDataSize(), Int64(png.size()));
    TSize size;
    EXPECT_EQ(r->GetAlbumArt()->GetInfo(size), ifPNG);
    EXPECT_EQ(size, TSize(3, 2));

    // And the plug-in reads back what it wrote.
    ComPtr<IZOLVString> text;
    ASSERT_EQ(probe->Describe(info.Get(), text.Out()), S_OK);
    // The text is grouped by value type, with identifiers rising in each group: texts, floats,
    // 32-bit integers, the 64-bit file size, then the album art with its 3x2 dimensions.
    EXPECT_EQ(
        TZOLVStringHelper::GetData(text.Get()),
        u"1=p1;3=p3;6=p6;10=p10;11=p11;12=p12;13=p13;14=p14;15=p15;16=p16;18=p18;20=p20;21=p21;23=p23;"
        u"25=p25;27=p27;29=p29;30=p30;32=p32;4=4.5;5=5.5;17=17.5;26=26.5;28=28.5;7=70;8=80;9=2;24=44100;"
        u"31=-32;19=19000000000;2=4:3x2;");
}

TEST_F(FileApiPlugin, ARecordFilledByTheHostReadsTheSameInThePlugIn) {
    // The test does not delete this record itself; it is handed to the adapter below.
    auto* record = new TNUQFileInfo();
    record->SetTitle(u"Title");
    record->SetTrack(u"3/12");
    record->SetBPM(-5);
    record->StreamInfo().SampleRate = 48000;
    record->StreamInfo().BitDepth.Put(24, false);
    ComPtr<IZOLVFileInfo> info(new TZOLVFileInfoAdapter(record, true));
    ComPtr<IZOLVString> text;
    ASSERT_EQ(probe->Describe(info.Get(), text.Out()), S_OK);
    const UnicodeString described = TZOLVStringHelper::GetData(text.Get());
    // Only fragments are searched for, so properties left unset here do not matter. The single
    // track text "3/12" must come out as 27=3 and 29=12.
    EXPECT_NE(described.find(u"25=Title;27=3;29=12;"), UnicodeString::npos) << rtl::Utf16ToUtf8(described);
    EXPECT_NE(described.find(u"8=0;"), UnicodeString::npos);
    EXPECT_NE(described.find(u"24=48000;31=24;"), UnicodeString::npos);
    EXPECT_NE(described.find(u"2=-;"), UnicodeString::npos);
}
