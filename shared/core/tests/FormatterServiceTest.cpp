// The core's template formatter (marks, ratings, virtual files from the file manager), the shared
// formatter under several threads, and the formatter service for plug-ins.
#include "shared/core/ZOLV.FileInfo.Formatter.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"
#include "shared/core/ZOLV.FileManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace {
// Tests the text a template yields for a file record, through the free functions, a formatter
// object and the service interface. The fixture creates a file manager on a core and gives it this
// statistics library, which knows one file, "/music/rated.mp3"; marks and ratings in the expected
// texts come from here. Its Of helper formats a record holding just a file name and an artist,
// with 3 as the index. Further tests format from four threads at once, check which arguments the
// service refuses, and read the legend with and without a language file.
class TStatistics : public TInterfacedObject, public IZOLVFileStatisticsLibrary {
    ZOLV_CLASS(TStatistics, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVFileStatisticsLibrary)
public:
    bool GetMark(const UnicodeString& name, TZOLVFileMark& mark) override {
        if (name != u"/music/rated.mp3") return false;
        mark = 3.6f;
        return true;
    }
    bool GetStatistics(const UnicodeString& name, TZOLVFileStatistics& s) override {
        if (name != u"/music/rated.mp3") return false;
        s.Rating = 0.838;
        return true;
    }
    void SetMark(const UnicodeString&, TZOLVFileMark) override {}
    void Update(TNUQFileInfo*) override {}
};

// An IZOLVFileInfo of a plug-in's own: not one of the system's adapters.
class TForeignInfo : public TZOLVPropertyList, public IZOLVFileInfo {
    ZOLV_CLASS(TForeignInfo, TZOLVPropertyList)
    ZOLV_INTERFACES(TZOLVPropertyList, IZOLVFileInfo)
public:
    ZOLV_PROPERTY_LIST_METHODS
    HRESULT Assign(IZOLVFileInfo*) noexcept override { return E_NOTIMPL; }
    HRESULT Clone(IZOLVFileInfo**) noexcept override { return E_NOTIMPL; }
};

struct FormatterTest : ::testing::Test {
    TZOLVCore core;
    TZOLVFileManager* manager = nullptr;
    void SetUp() override {
        manager = TZOLVFileManager::CreateInstance(&core);
        manager->SetStatisticsLibrary(ComPtr<IZOLVFileStatisticsLibrary>(new TStatistics()));
    }
    // The manager is freed here, before the fixture's core member is destroyed.
    void TearDown() override { TZOLVFileManager::FreeInstance(); }
    static UnicodeString Of(const UnicodeString& text, const UnicodeString& fileName) {
        TNUQFileInfo info;
        info.SetFileName(fileName);
        info.SetArtist(u"Band");
        // The 3 becomes the "03" of "%in".
        return FormatFileInfo(text, &info, 3);
    }
};
} // namespace
ZOLV_CLASS_IMPL(TStatistics)
ZOLV_CLASS_IMPL(TForeignInfo)

TEST_F(FormatterTest, MarksRatingsAndVirtualFilesComeFromTheFileManager) {
    struct Case {
        const char16_t* text;
        const char16_t* file;
        const char16_t* expected;
    };
    for (const Case& c : {
             // The mark 3.6 is shown as four stars, and the rating 0.838 on a scale of five as
             // 4.19. Without statistics the mark is empty but the rating is a dash. For a track
             // address "%D" gives the container file, for a plain file its folder, and for a URL
             // "Radio".
             Case{u"%M", u"/music/rated.mp3", u"****"},
             Case{u"%M", u"/music/other.mp3", u""},
             Case{u"%rt", u"/music/rated.mp3", u"4.19"},
             Case{u"%rt", u"/music/other.mp3", u"-"},
             Case{u"%D", u"/music/album.cue:3", u"/music/album.cue"},
             Case{u"%pd", u"/music/album.cue:3", u"album.cue"},
             Case{u"%D", u"http://radio.example/stream", u"Radio"},
             Case{u"%D", u"/music/rock/a.mp3", u"/music/rock"},
             Case{u"%R - %in", u"/music/a.mp3", u"Band - 03"},
         })
        EXPECT_EQ(Of(c.text, c.file), c.expected)
            << rtl::Utf16ToUtf8(c.text) << " " << rtl::Utf16ToUtf8(c.file);

    // Without formatted values the mark is a number.
    std::unique_ptr<TZOLVFileInfoFormatter> plain = rtl::Create<TZOLVFileInfoFormatter>();
    // Default-constructed settings replace the formatter's own, so the mark 3.6 prints with two
    // decimals and not as stars.
    plain->Settings = TNUQFileInfoFormatterSettings{};
    TNUQFileInfo info;
    info.SetFileName(u"/music/rated.mp3");
    EXPECT_EQ(plain->Evaluate(u"%M", &info), u"3.60");

    EXPECT_EQ(GetTitleFromFileName(u"/music/rock/a song.flac"), u"a song");
    // A URL is returned whole, where a path loses its folder and extension.
    EXPECT_EQ(GetTitleFromFileName(u"http://radio.example/x"), u"http://radio.example/x");
    EXPECT_EQ(FormatFileInfoPreview(u"%M|%rt|%R", false), u"****|4.19|Artist");

    info.SetArtist(u"Band");
    info.SetTitle(u"Song");
    EXPECT_EQ(GetCopyToClipboardTemplate(), u"[%E] [%L] %R - %T   </%H/%B/%S/>");
    SetCopyToClipboardTemplate(u"%R: %T");
    EXPECT_EQ(FormatFileInfoForCopyToClipboard(&info), u"Band: Song");
    // The template belongs to the process and not to the fixture, so the default checked above is
    // put back for later tests.
    SetCopyToClipboardTemplate(u"[%E] [%L] %R - %T   </%H/%B/%S/>");
}

TEST_F(FormatterTest, ThreadsFormattingAtOnceGetTheirOwnResults) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            // Each thread has its own record, so a wrong text can only come from state shared
            // inside the formatting.
            TNUQFileInfo info;
            info.SetFileName(u"/music/t" + rtl::Utf8ToUtf16(std::to_string(t)) + u".mp3");
            info.SetTitle(u"Title " + rtl::Utf8ToUtf16(std::to_string(t)));
            for (int i = 1; i <= 200; ++i) {
                // Indexes are padded to two digits and grow beyond that: 7 gives "07", 200 stays
                // "200". Thread 2 at index 7 expects "t2 Title 2 07".
                const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
                const UnicodeString expected = u"t" + rtl::Utf8ToUtf16(std::to_string(t)) + u" Title " +
                                               rtl::Utf8ToUtf16(std::to_string(t)) + u" " +
                                               rtl::Utf8ToUtf16(number);
                // Mismatches are counted in an atomic and checked once after the joins.
                if (FormatFileInfo(u"%F %T %in", &info, i) != expected) ++wrong;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(FormatterTest, TheServiceFormatsTheSystemsFileInformationOrTheDemonstrationRecord) {
    ComPtr<TZOLVFileInfoFormatterService> service = rtl::New<TZOLVFileInfoFormatterService>();
    IZOLVServiceFileInfoFormatter* formatter = service.Get();
    ComPtr<IZOLVString> result;
    // With no record given the service formats its demonstration record, whose artist is "Artist".
    ASSERT_EQ(formatter->Format(MakeStringAdapter(u"%R").Get(), nullptr, 0, nullptr, result.Out()), S_OK);
    EXPECT_EQ(TZOLVStringHelper::GetData(result.Get()), u"Artist");

    ComPtr<IZOLVFileInfo> info;
    // A record made by the core is one of the system's adapters, so the service accepts it and
    // reads "Mine" from it.
    ASSERT_EQ(core.CreateObject(IZOLVFileInfo::IID, info.ReleaseAndGetAddressOf()), S_OK);
    info->SetValueAsObject(ZOLV_FILEINFO_ARTIST, MakeStringAdapter(u"Mine").Get());
    ASSERT_EQ(formatter->Format(MakeStringAdapter(u"%R").Get(), info.Get(), 0, nullptr, result.Out()), S_OK);
    EXPECT_EQ(TZOLVStringHelper::GetData(result.Get()), u"Mine");

    ComPtr<TForeignInfo> foreign = rtl::New<TForeignInfo>();
    EXPECT_EQ(formatter->Format(MakeStringAdapter(u"%R").Get(), foreign.Get(), 0, nullptr, result.Out()),
              E_INVALIDARG);
    // The result held "Mine" before the refused call and must now be null, so a caller cannot take
    // an old text for a new one.
    EXPECT_FALSE(result);
    // A nonzero third argument is refused, even though the template and the null record are the
    // ones accepted above.
    EXPECT_EQ(formatter->Format(MakeStringAdapter(u"%R").Get(), nullptr, 1, nullptr, result.Out()),
              E_INVALIDARG);
    EXPECT_EQ(formatter->Format(nullptr, nullptr, 0, nullptr, result.Out()), E_INVALIDARG);
    // A broken template is an empty text, not a failure.
    ASSERT_EQ(formatter->Format(MakeStringAdapter(u"%Nope(").Get(), nullptr, 0, nullptr, result.Out()), S_OK);
    EXPECT_EQ(TZOLVStringHelper::GetData(result.Get()), u"");

    IZOLVServiceFileInfoFormatterUtils* utils = service.Get();
    ZOLV_RECT rect{0, 0, 10, 10};
    // Starts as S_OK so that E_ACCESSDENIED can only come from the worker's call. The legend may
    // be shown from the main thread alone; the same call succeeds there below.
    HRESULT fromWorker = S_OK;
    std::thread([&] { fromWorker = utils->ShowMacrosLegend(&rect, 0, nullptr); }).join();
    EXPECT_EQ(fromWorker, E_ACCESSDENIED);
    EXPECT_EQ(utils->ShowMacrosLegend(&rect, 1, nullptr), S_OK);
    // The result still holds the empty text of the broken template, so this call passes a real
    // string object where the one before passed null.
    EXPECT_EQ(utils->ShowMacrosLegend(&rect, 0, result.Get()), S_OK);
}

TEST(FormatterLegend, ItemsFollowTheLanguagesTemplatesSection) {
    LangFile()->LoadFromString(u"[Templates]\r\n%A=&Album\r\n%R=Artist\r\n%%=Per&cent\r\n");
    const auto items = FileInfoFormatterLegendItems();
    ASSERT_EQ(items.size(), 3u);
    // The caption keeps its "&" mark, while the legend text of the same item is the bare macro
    // "%A".
    EXPECT_EQ(items[0].Caption, u"&Album");
    EXPECT_EQ(FileInfoFormatterLegendText(items[0]), u"%A");
    // An item with an empty second field falls back to its caption, with the "&" taken out.
    EXPECT_EQ(FileInfoFormatterLegendText({u"Ca&ption", u""}), u"Caption");
    // LangFile is shared by the process; clearing it removes the section loaded above, so the next
    // call must use the built-in list.
    LangFile()->Clear();
    // Without a language file's list (the plug-ins' legend once popped up empty) it is English.
    const auto english = FileInfoFormatterLegendItems();
    ASSERT_GE(english.size(), 18u);
    EXPECT_EQ(FileInfoFormatterLegendText(english[0]), u"%R");
    // A built-in caption carries the macro, a tab and its meaning, unlike the captions from a
    // language file.
    EXPECT_EQ(english[0].Caption, u"%R\tArtist");
}
