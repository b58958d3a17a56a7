// The track-list export over a grouped playlist whose tags hold markup characters, quotes and
// non-Latin scripts: the Unicode text, ANSI text and HTML outputs against golden files, the HTML
// read by xmllint's HTML parser without complaint and with the tag texts as text, never markup;
// then the settings' effects (hidden entries, groups off, a template that is not there, the
// extension the template gives) and the save dialog's choice of template.

#include "player/dialogs/ZOLVTrackListExport.h"

#include "platform/rtl/NumberConv.h"
#include "player/app/ZOLVPlayerConfigs.h"
#include "player/app/tests/PlayerTestSupport.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.StringsUtils.h"

using namespace playertest;

namespace {

const fs::path kData = fs::path(ZOLV_TEST_SOURCE_DIR) / "data";

class TrackListExportTest : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        codePage = DefaultCodePage.exchange(1252);
        list = PlaylistController()->AddStorage(u"Mix <&> \"Best\"", false);
        TZOLVPlaylistSettings* s = list->Settings();
        s->BeginUpdate();
        s->SetSetting(psbFollowGlobalGrouping, false);
        s->SetSetting(psbGroupMode, true);
        s->SetGroupFormatLine(u"%R");
        s->EndUpdate();
        Add(u"/music/a/01.mp3", u"Tom & Jerry", u"<script>alert('x')</script>", 1, 185000, 4200000);
        Add(u"/music/a/02.mp3", u"Tom & Jerry", u"Say \"Hi\"", 2, 61000, 1500000);
        Add(u"/music/b/01.flac", u"Кино", u"Группа крови", 1, 285500, 31000000);
        Add(u"/music/c/01.mp3", u"宇多田ヒカル", u"First Love", 3, 257000, 6100000);
        list->ValidateListState(true);
        ASSERT_EQ(list->Groups()->Count(), 3);
    }
    void TearDown() override {
        DefaultCodePage = codePage;
        TVUXFileDialog::SetRunner(nullptr);
        ControllerFixture::TearDown();
    }
    void Add(const UnicodeString& file, const UnicodeString& artist, const UnicodeString& title,
             Integer track, Cardinal ms, Int64 size) {
        TNUQFileInfo info;
        info.SetArtist(artist);
        info.SetTitle(title);
        info.SetTrack(IntToStr(track));
        info.StreamInfo().Duration = ms;
        info.SetFileSize(size);
        list->InternalAddItem(file, &info, -1);
    }
    std::string Export(const UnicodeString& templateName, const fs::path& file,
                       TZOLVTrackListSettings settings = {}) {
        settings.TemplateName = templateName;
        EXPECT_TRUE(ExportTrackListToFile(U(file), list, settings)) << S(templateName);
        TZOLVTrackListCustomTemplate* t = nullptr;
        EXPECT_TRUE(TrackListTemplates()->Find(templateName, t));
        return t ? zolv::testing::ReadFileBytes(fs::path(file).replace_extension(S(t->Ext))) : std::string();
    }

    Cardinal codePage = 0;
    TZOLVPlaylistStorage* list = nullptr;
};

TEST_F(TrackListExportTest, EachTemplateMatchesItsGoldenFile) {
    struct Case {
        const char16_t* name;
        const char* out;
        const char* golden;
    } cases[] = {
        {u"Text Document [Unicode]", "list.txt", "tracklist-unicode.txt"},
        {u"text document [ansi]", "ansi.txt", "tracklist-ansi.txt"},
        {u"HTML Document", "list.html", "tracklist.html"},
    };
    for (const Case& c : cases) {
        const std::string written = Export(c.name, dir / c.out);
        EXPECT_EQ(written, zolv::testing::ReadFileBytes(kData / c.golden)) << c.golden;
    }
}

TEST_F(TrackListExportTest, TheHTMLIsCleanHTMLWithTheTagsAsText) {
    ZOLV_REQUIRE_TOOL("xmllint");
    const fs::path html = dir / "list.html";
    Export(u"HTML Document", html);
    std::string complaints;
    EXPECT_EQ(zolv::testing::RunTool({"xmllint", "--html", "--noout", html.string()}, &complaints), 0);
    EXPECT_EQ(complaints, "");
    // No element came from a tag: one script element would mean markup got through.
    std::string scripts;
    EXPECT_EQ(
        zolv::testing::RunTool({"xmllint", "--html", "--xpath", "count(//script)", html.string()}, &scripts),
        0);
    EXPECT_EQ(scripts, "0\n");
    std::string body;
    ASSERT_EQ(
        zolv::testing::RunTool({"xmllint", "--html", "--xpath", "string(//body)", html.string()}, &body), 0);
    for (const char* text : {"<script>alert('x')</script>", "Say \"Hi\"", "Tom & Jerry", "Группа крови",
                             "宇多田ヒカル", "Mix <&> \"Best\""})
        EXPECT_NE(body.find(text), std::string::npos) << text;
    std::string title;
    ASSERT_EQ(
        zolv::testing::RunTool({"xmllint", "--html", "--xpath", "string(//title)", html.string()}, &title),
        0);
    EXPECT_EQ(title, "Mix <&> \"Best\"\n");
}

// The options dialog's menu row and header show the page's caption, also without a language file.
TEST_F(TrackListExportTest, ThePageIsNamedInTheOptionsMenu) {
    std::unique_ptr<TZOLVOptionsFrameTrackList> page(rtl::New<TZOLVOptionsFrameTrackList>(nullptr));
    EXPECT_EQ(page->Caption(), u"Track list");
}

TEST_F(TrackListExportTest, SettingsShapeWhatIsWritten) {
    // The first group collapsed: its entries are not visible, and without hidden entries the
    // header counts and sums the other two only.
    list->Groups()->GetItem(0)->SetExpanded(false);
    list->ValidateListState(true);
    TZOLVTrackListSettings s;
    s.IncludeHidden = false;
    s.RowFormatString = u"%T";
    const std::string hidden = Export(u"HTML Document", dir / "hidden.html", s);
    EXPECT_EQ(hidden.find("Say &quot;Hi&quot;"), std::string::npos);
    EXPECT_NE(hidden.find("2<b> / </b>9:02<b> / </b>35.38 MB"), std::string::npos) << hidden;

    // Groups off: no heading even in a grouped playlist; a two-line row is one line with <br>.
    s = {};
    s.ShowGroups = false;
    s.RowFormatString = u"%T%nl%R";
    const std::string flat = Export(u"HTML Document", dir / "flat.txt", s);
    EXPECT_TRUE(fs::exists(dir / "flat.html")) << "the template's extension";
    EXPECT_FALSE(fs::exists(dir / "flat.txt"));
    EXPECT_EQ(flat.find("<ul>"), std::string::npos);
    EXPECT_NE(flat.find("First Love<br>宇多田ヒカル<br>\r\n"), std::string::npos) << flat;

    s.TemplateName = u"Spreadsheet";
    EXPECT_FALSE(ExportTrackListToFile(U(dir / "none.txt"), list, s));
    EXPECT_FALSE(fs::exists(dir / "none.txt"));
}

TEST_F(TrackListExportTest, TheDialogStartsOnTheConfiguredTemplateAndExportsTheChosenOne) {
    LastPlsDir = U(dir);
    TrackListSettings().TemplateName = u"Text Document [ANSI]";
    shell::FileDialogRequest asked;
    TVUXFileDialog::SetRunner([&](const shell::FileDialogRequest& r, shell::FileDialogResult& result) {
        asked = r;
        result.files = {U(dir / "chosen")};
        result.filterIndex = 0; // the user picked HTML
        return shell::FileDialogOutcome::Chosen;
    });
    ASSERT_TRUE(ExportTrackList(list));
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.filterIndex, 2);
    ASSERT_EQ(asked.filters.size(), 3u);
    EXPECT_EQ(S(asked.filters[0].name), "HTML Document");
    EXPECT_EQ(S(asked.folder), dir.string() + "/");
    EXPECT_EQ(S(asked.fileName), "Mix _&_ _Best_");
    EXPECT_TRUE(fs::exists(dir / "chosen.html"));
    EXPECT_EQ(TrackListSettings().TemplateName, u"Text Document [ANSI]") << "not stored";
    TrackListSettings() = {};
}

TEST(TrackListSettings, KeysRoundTripThroughTheConfiguration) {
    const fs::path dir = zolv::testing::MakeTempDir("tracklist");
    TVUXIniFile ini(U(dir / "c.ini"));
    TZOLVTrackListSettings s, back;
    TrackListSettingsLoad(back, &ini);
    EXPECT_EQ(back.RowFormatString, u"[%L] %tn. %R - %T");
    EXPECT_TRUE(back.ShowGroups && back.IncludeHidden);
    s.RowFormatString = u"%T";
    s.ShowGroups = false;
    s.TemplateName = u"HTML Document";
    s.IncludeHidden = false;
    TrackListSettingsSave(s, &ini);
    EXPECT_EQ(ini.ReadString(u"TrackListExport", u"Format", u""), u"%T");
    TrackListSettingsLoad(back, &ini);
    EXPECT_EQ(back.RowFormatString, u"%T");
    EXPECT_FALSE(back.ShowGroups || back.IncludeHidden);
    EXPECT_EQ(back.TemplateName, u"HTML Document");
}

} // namespace
