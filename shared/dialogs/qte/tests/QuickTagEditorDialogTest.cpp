// The quick tag editor dialog headless over real files: MP3 (ID3v2.3 and 2.4), FLAC, Ogg Vorbis,
// Opus and M4A made by ffmpeg and tagged by mutagen, edited in the dialog's own controls, one
// file and several at once; mutagen then sees exactly the edited fields changed and ffmpeg the
// same audio. Also the tags menu, moving on after a save, the number fields, the pages a file
// gets, auto-tag by a table of templates, renaming by template on a temporary tree, the change-
// case menu and the rating mark.

#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Dialog.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/WinInput.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/controls/VUX.TabControl.h"
#include "runtime/controls/tests/ControlsTestSupport.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/QEK.Editor.Tools.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileManager.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.BuiltInExtensions.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.Service.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Components.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Menus.h"
#include "shared/dialogs/qte/tests/QteTestSupport.h"
#include "shared/dialogs/tests/DialogLayoutSupport.h"

#include <gtest/gtest.h>

namespace qtedialogtest {

namespace fs = std::filesystem;
using qtetest::Changed;
using qtetest::MutagenAll;
using qtetest::TFamily;

UnicodeString W(const fs::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

class QteDialog : public HeadlessRootTest<BareRoot> {
protected:
    void SetUp() override {
        HeadlessRootTest::SetUp();
        dir_ = zolv::testing::MakeTempDir("qte-dialog");
    }
    void TearDown() override {
        QuickTagEditorExecute(nullptr, nullptr, false, 0);
        PumpMessages();
        HeadlessRootTest::TearDown();
        fs::remove_all(dir_);
    }
    TZOLVQTEFrame* Open(const std::vector<fs::path>& files, bool multiple, Integer index = 0) {
        TVUXStringList list;
        for (const fs::path& f : files)
            list.Add(W(f));
        QuickTagEditorExecute(&list, nullptr, multiple, index);
        PumpMessages();
        TZOLVQTEFrame* d = QuickTagEditorDialog();
        EXPECT_NE(d, nullptr);
        if (d) d->ShowSaveErrors = [this](const UnicodeString& report) { errors_ += report; };
        return d;
    }
    // The tab of the first edit page (of the tag named, when a name is given).
    static Integer EditTab(TZOLVQTEFrame* d, const UnicodeString& tagName = UnicodeString()) {
        for (Integer i = 0; i < d->Controller()->GetPageCount(); ++i)
            if (auto* p = dynamic_cast<TZOLVQuickTagEditorEditPage*>(d->Controller()->GetPages(i)))
                if (tagName.empty() || p->GetMask()->Name == tagName) return i;
        return -1;
    }
    static TVUXCustomTextEdit* Edit(TZOLVQTEFrame* d, TQEKQuickSetMaskField type) {
        return dynamic_cast<TVUXCustomTextEdit*>(d->FieldControl(type));
    }
    static TVUXCheckBox* Box(TZOLVQTEFrame* d, TQEKQuickSetMaskField type) {
        for (const auto& f : d->FieldControls())
            if (f.Type == type) return f.CheckBox;
        return nullptr;
    }
    // Writes through the field's own control, as typing does.
    static void Type(TZOLVQTEFrame* d, TQEKQuickSetMaskField type, const UnicodeString& text) {
        TVUXCustomTextEdit* edit = Edit(d, type);
        ASSERT_NE(edit, nullptr);
        edit->SetText(text);
    }
    void Save(TZOLVQTEFrame* d) {
        d->SaveTagsAction->Execute();
        PumpMessages();
    }

    fs::path dir_;
    UnicodeString errors_;
};

TEST_F(QteDialog, EditingOneFileChangesOnlyTheEditedFieldsInEveryFormat) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    qtetest::MakeCovers(dir_);
    for (const qtetest::TFormat& format : qtetest::Formats()) {
        const fs::path file = qtetest::MakeTagged(dir_, format);
        const interop::TDump before = MutagenAll(file);
        const std::string audio = interop::AudioMd5(file);
        TZOLVQTEFrame* d = Open({file}, false);
        ASSERT_NE(d, nullptr) << format.Name;
        const Integer tab = EditTab(d, format.Family == TFamily::Id3 ? u"ID3v2" : u"");
        ASSERT_GE(tab, 0) << format.Name;
        d->SelectTab(tab);
        EXPECT_TRUE(d->pnlTagInfo->Visible());
        Type(d, qsTitle, u"Edited title");
        Type(d, qsAlbum, u"Edited album");
        Save(d);
        EXPECT_EQ(errors_, u"") << format.Name;
        EXPECT_EQ(QuickTagEditorDialog(), nullptr) << format.Name; // the only file: the dialog closed

        const interop::TDump after = MutagenAll(file);
        std::set<std::string> changed = Changed(before, after);
        const std::string title = qtetest::TitleKey(format.Family), album = qtetest::AlbumKey(format.Family);
        EXPECT_TRUE(changed.count(title) && changed.count(album)) << format.Name;
        changed.erase(title);
        changed.erase(album);
        for (const std::string& k : changed)
            ADD_FAILURE() << format.Name << ": " << k
                          << "\n  before: " << (before.count(k) ? before.at(k) : "-")
                          << "\n  after:  " << (after.count(k) ? after.at(k) : "-");
        ASSERT_TRUE(after.count(title)) << format.Name;
        EXPECT_NE(after.at(title).find("Edited title"), std::string::npos) << format.Name;
        EXPECT_EQ(interop::AudioMd5(file), audio) << format.Name;
    }
}

TEST_F(QteDialog, SeveralFilesAtOnceGetOnlyTheCheckedField) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    qtetest::MakeCovers(dir_);
    std::vector<fs::path> files;
    std::vector<interop::TDump> before;
    std::vector<std::string> audio;
    for (const qtetest::TFormat& format : qtetest::Formats()) {
        files.push_back(qtetest::MakeTagged(dir_, format, "many-"));
        before.push_back(MutagenAll(files.back()));
        audio.push_back(interop::AudioMd5(files.back()));
    }
    TZOLVQTEFrame* d = Open(files, true);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->Controller()->GetMultipleMode());
    EXPECT_TRUE(d->ccbApplyTo->Visible());
    EXPECT_FALSE(d->lbInfo->Visible());
    EXPECT_TRUE(d->pmTags->Items()->Count() == 0 && !d->bCopyTo->Enabled()); // nothing to copy between
    const Integer tab = EditTab(d);
    ASSERT_GE(tab, 0);
    d->SelectTab(tab);
    // Every field shows its check box and stays off until checked.
    EXPECT_TRUE(Box(d, qsArtist)->GetShowCheckMark());
    EXPECT_FALSE(Edit(d, qsArtist)->Enabled());
    Box(d, qsArtist)->SetStateWithNotify(true);
    EXPECT_TRUE(Edit(d, qsArtist)->Enabled());
    Type(d, qsArtist, u"Joint artist");
    Type(d, qsTitle, u"Not applied"); // unchecked
    Save(d);
    EXPECT_EQ(errors_, u"");
    EXPECT_EQ(QuickTagEditorDialog(), nullptr);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const qtetest::TFormat& format = qtetest::Formats()[i];
        const interop::TDump after = MutagenAll(files[i]);
        std::set<std::string> changed = Changed(before[i], after);
        const std::string artist = qtetest::ArtistKey(format.Family);
        EXPECT_TRUE(changed.count(artist)) << format.Name;
        changed.erase(artist);
        // The ID3v1 tag holds the artist too.
        if (format.Family == TFamily::Id3) changed.erase("id3v1");
        // Two ARTIST comments became the one new value, in the first one's place.
        if (format.Family == TFamily::Vorbis && changed.count("vc:order")) {
            std::string expected = before[i].at("vc:order");
            if (const auto at = expected.find("ARTIST,ARTIST"); at != std::string::npos)
                expected.erase(at, 7);
            EXPECT_EQ(after.at("vc:order"), expected) << format.Name;
            changed.erase("vc:order");
        }
        for (const std::string& k : changed)
            ADD_FAILURE() << format.Name << ": " << k
                          << "\n  before: " << (before[i].count(k) ? before[i].at(k) : "-")
                          << "\n  after:  " << (after.count(k) ? after.at(k) : "-");
        EXPECT_EQ(interop::AudioMd5(files[i]), audio[i]) << format.Name;
    }
}

TEST_F(QteDialog, TagsMenuSaveMovesOnAndTheLastSaveCloses) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    ZOLV_REQUIRE_MUTAGEN();
    // A WAV file has two tags (RIFF INFO and ID3v2): no "All"; an MP3 file three (ID3v1, ID3v2,
    // APEv2): "All" first; a FLAC file one: nothing to copy to.
    const fs::path two = dir_ / "two.wav", three = dir_ / "three.mp3", one = dir_ / "one.flac";
    ASSERT_EQ(zolv::testing::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc", "-t",
                                      "0.2", "-metadata", "title=Two", two.string()}),
              0);
    editortest::MakeAudio(three, {{"title", "Three"}}, true);
    ASSERT_EQ(zolv::testing::RunTool({"/usr/bin/python3", qtetest::kHelpers + "mutagen_fields.py", "ape",
                                      three.string(), "Three", "Ape artist"}),
              0);
    editortest::MakeAudio(one, {{"title", "One"}});
    TZOLVQTEFrame* d = Open({two, three, one}, false);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->lbInfo->Caption(), u"1 / 3");
    d->SelectTab(EditTab(d));
    d->RebuildTagsMenu();
    ASSERT_EQ(d->pmTags->Items()->Count(), 1);
    EXPECT_NE(d->pmTags->Items()->Items(0)->Caption(), u"All");
    EXPECT_FALSE(d->bCopyTo->Enabled()) << "a read-only file's tags are not copied about";

    // The WAV file's tags are read only: nothing to save; Page Down goes on.
    EXPECT_FALSE(d->SaveTagsAction->Enabled());
    EXPECT_FALSE(d->DownUp->Enabled());
    d->NextUp->Execute();
    EXPECT_EQ(d->Controller()->GetFileIndex(), 1);
    EXPECT_EQ(d->lbInfo->Caption(), u"2 / 3");
    d->SelectTab(EditTab(d, u"ID3v2"));
    d->RebuildTagsMenu();
    ASSERT_EQ(d->pmTags->Items()->Count(), 3);
    EXPECT_EQ(d->pmTags->Items()->Items(0)->Caption(), u"All");
    EXPECT_TRUE(d->pmTags->Items()->Items(0)->Default());
    // "All" copies the page to every tag of the file.
    Type(d, qsTitle, u"Everywhere");
    d->pmTags->Items()->Items(0)->Click();
    // The second of three saved: the third comes.
    Save(d);
    EXPECT_EQ(errors_, u"");
    const auto tags = qtetest::Mutagen(three);
    EXPECT_EQ(tags.at("id3:TIT2"), "Everywhere");
    EXPECT_EQ(tags.at("ape:title"), "Everywhere");
    EXPECT_EQ(tags.at("id3v1:title"), "Everywhere");
    ASSERT_EQ(QuickTagEditorDialog(), d);
    EXPECT_EQ(d->Controller()->GetFileIndex(), 2);
    EXPECT_FALSE(d->NextUp->Enabled());
    EXPECT_TRUE(d->DownUp->Enabled());
    d->SelectTab(EditTab(d));
    EXPECT_EQ(d->pmTags->Items()->Count(), 0);
    EXPECT_FALSE(d->bCopyTo->Visible());
    Save(d);
    EXPECT_EQ(QuickTagEditorDialog(), nullptr); // the last file: closed
}

TEST_F(QteDialog, NumberFieldsTakeDigitsOneLeadingMinusAndOnePoint) {
    struct Case {
        WideChar key;
        const char16_t* text;
        Integer selStart;
        bool accepted;
    } const cases[] = {
        {u'7', u"12", 2, true}, {8, u"12", 2, true},     {u'-', u"12", 0, true}, {u'-', u"12", 1, false},
        {u'.', u"12", 2, true}, {u'.', u".5", 2, false}, {u'a', u"", 0, false},  {u' ', u"1", 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QTENumberKeyAccepted(c.key, c.text, c.selStart), c.accepted)
            << char(c.key) << " in " << rtl::Utf16ToUtf8(c.text);

    ZOLV_REQUIRE_TOOL("ffmpeg");
    editortest::MakeAudio(dir_ / "n.flac", {{"title", "N"}});
    TZOLVQTEFrame* d = Open({dir_ / "n.flac"}, false);
    ASSERT_NE(d, nullptr);
    d->SelectTab(EditTab(d));
    root_->Show();
    d->Show();
    PumpMessages();
    TVUXCustomTextEdit* bpm = Edit(d, qsTrackGain);
    bpm->SetText(UnicodeString());
    bpm->SetFocus();
    PumpMessages();
    for (char16_t c : std::u16string(u"1-2.5.")) {
        backend_->InjectKey(0x41, true, char32_t(c));
        backend_->InjectKey(0x41, false);
    }
    PumpMessages();
    EXPECT_EQ(bpm->Text(), u"12.5");
}

TEST_F(QteDialog, PagesFollowWhatTheFileOffers) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    editortest::MakeAudio(dir_ / "p.flac", {{"title", "P"}});
    zolv::testing::WriteFileBytes(dir_ / "not-audio.xyz", "no tags here");

    // A file the editor cannot edit: the basic page alone, no lyrics or cue-sheet page.
    TZOLVQTEFrame* d = Open({dir_ / "not-audio.xyz"}, false);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->Controller()->GetCanEdit());
    ASSERT_EQ(d->TabControl->Tabs()->Count(), 1);
    EXPECT_FALSE(d->SaveTagsAction->Enabled());

    // A FLAC file: basic, lyrics, then its tag; no log without a log of the file's object.
    QuickTagEditorExecute(nullptr, nullptr, false, 0);
    EXPECT_EQ(QuickTagEditorDialog(), nullptr); // an empty list frees the dialog
    d = Open({dir_ / "p.flac"}, false);
    ASSERT_NE(d, nullptr);
    std::vector<UnicodeString> captions;
    for (Integer i = 0; i < d->TabControl->Tabs()->Count(); ++i)
        captions.push_back(d->TabControl->Tabs()->GetItem(i)->Caption());
    EXPECT_EQ(captions.front(), u"Info");
    EXPECT_EQ(std::count(captions.begin(), captions.end(), UnicodeString(u"Log")), 0);
    EXPECT_GE(EditTab(d), 1);

    // The memo tool bar's "Lyrics" mark belongs to the lyrics page alone, whichever page comes
    // first.
    const auto cue = std::find(captions.begin(), captions.end(), UnicodeString(u"Cue sheet"));
    const auto lyrics = std::find(captions.begin(), captions.end(), UnicodeString(u"Lyrics"));
    ASSERT_NE(cue, captions.end());
    ASSERT_NE(lyrics, captions.end());
    for (const auto tab : {cue, lyrics, cue}) {
        d->SelectTab(Integer(tab - captions.begin()));
        PumpMessages();
        EXPECT_EQ(d->cbLyrics->Visible(), tab == lyrics) << rtl::Utf16ToUtf8(*tab);
    }
}

// A file whose tags cannot be saved shows them read-only, with the reason beside the disabled
// Save: a WAV file (its container is read-only), a damaged file and an empty one. An editable
// file has writable fields and no reason.
TEST_F(QteDialog, FilesThatCannotBeSavedShowReadOnlyFieldsAndTheReason) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    ASSERT_EQ(
        zolv::testing::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono",
                                "-t", "0.2", "-metadata", "title=Wave title", (dir_ / "w.wav").string()}),
        0);
    std::string noise(20000, '\0');
    std::uint32_t seed = 148;
    for (char& c : noise)
        c = char((seed = seed * 1103515245u + 12345u) >> 24);
    zolv::testing::WriteFileBytes(dir_ / "damaged.mp3", noise);
    zolv::testing::WriteFileBytes(dir_ / "empty.flac", "");
    editortest::MakeAudio(dir_ / "ok.flac", {{"title", "Fine"}});
    const struct {
        const char* file;
        const char16_t* reason;
    } cases[] = {
        {"w.wav", u"Read only: tags in WAV files cannot be saved."},
        {"damaged.mp3", u"The file cannot be read: the file is damaged or not in a known audio format."},
        {"empty.flac", u"The file cannot be read: the file is empty."},
        {"ok.flac", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TZOLVQTEFrame* d = Open({dir_ / c.file}, false);
        ASSERT_NE(d, nullptr);
        const bool editable = *c.reason == 0;
        EXPECT_EQ(d->SaveTagsAction->Enabled(), editable);
        EXPECT_EQ(d->lbReadOnly->Caption(), c.reason);
        EXPECT_EQ(d->lbReadOnly->Visible(), !editable);
        for (const auto& f : d->FieldControls())
            if (auto* edit = dynamic_cast<TVUXCustomTextEdit*>(f.Control)) {
                EXPECT_EQ(edit->ReadOnly(), !editable) << rtl::Utf16ToUtf8(edit->Name());
            } else if (auto* memo = dynamic_cast<TVUXMemo*>(f.Control)) {
                EXPECT_EQ(memo->GetReadOnly(), !editable);
            }
        if (const Integer tab = EditTab(d); tab >= 0 && !editable) {
            // Typed keys change nothing, and the genre list does not open.
            d->SelectTab(tab);
            PumpMessages();
            auto* title = Edit(d, qsTitle);
            const UnicodeString before = title->Text();
            title->SetFocus();
            PumpMessages();
            backend_->InjectKey('X', true, U'x');
            backend_->InjectKey('X', false);
            PumpMessages();
            EXPECT_EQ(title->Text(), before);
            auto* genre = dynamic_cast<TVUXComboBox*>(d->FieldControl(qsGenre));
            ASSERT_NE(genre, nullptr);
            EXPECT_FALSE(genre->DropDown());
            EXPECT_FALSE(d->bRegistry->Enabled());
        }
        QuickTagEditorExecute(nullptr, nullptr, false, 0);
    }
}

// The Tab order runs down the window: the tabs, the address bar, the page's fields (in
// several-file mode each field's check box before it), then Save before Close.
TEST_F(QteDialog, TheTabOrderRunsDownTheWindowAndSaveComesBeforeClose) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    editortest::MakeAudio(dir_ / "t1.flac", {{"title", "One"}});
    editortest::MakeAudio(dir_ / "t2.flac", {{"title", "Two"}});
    auto order = [&](TZOLVQTEFrame* d, std::size_t count) {
        std::vector<std::string> names;
        d->TabControl->SetFocus();
        PumpMessages();
        for (std::size_t i = 0; i < count; ++i) {
            TWinControl* focused = FindControl(GetFocus());
            // The inner edit of a field stands for its field.
            while (focused && focused->Name().empty())
                focused = focused->Parent();
            names.push_back(focused ? rtl::Utf16ToUtf8(focused->Name()) : "?");
            backend_->InjectKey(VK_TAB, true);
            backend_->InjectKey(VK_TAB, false);
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                if (vcl::PreTranslateKeyMessage(m)) continue;
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
        }
        return names;
    };
    TZOLVQTEFrame* d = Open({dir_ / "t1.flac", dir_ / "t2.flac"}, false);
    ASSERT_NE(d, nullptr);
    d->SelectTab(EditTab(d));
    PumpMessages();
    const std::vector<std::string> single{
        "TabControl",  "edFileName", "Next",       "ExploreFolder", "bCopyToClipBoard",
        "bCopyFile",   "bAutoTag",   "eTitle",     "eArtist",       "eAlbum",
        "eEnsemble",   "eComposer",  "eYear",      "eGenre",        "eTrack",
        "eTrackTotal", "eDisk",      "eDiskTotal", "ePublisher",    "eCopyright",
        "eLink",       "eBPM",       "eTrackGain", "eAlbumGain",    "mComment",
        "cbDeleteTag", "bRegistry",  "bSave",      "bClose",        "TabControl"};
    EXPECT_EQ(order(d, single.size()), single);

    QuickTagEditorExecute(nullptr, nullptr, false, 0);
    d = Open({dir_ / "t1.flac", dir_ / "t2.flac"}, true);
    ASSERT_NE(d, nullptr);
    d->SelectTab(EditTab(d));
    PumpMessages();
    // An unchecked field is disabled and takes no focus; a checked one follows its box.
    Box(d, qsTitle)->SetStateWithNotify(true);
    PumpMessages();
    const std::vector<std::string> several = order(d, 12);
    const auto title = std::find(several.begin(), several.end(), "TitleLabel");
    ASSERT_NE(title, several.end()) << "several files: the check boxes are stops";
    ASSERT_LT(title + 3, several.end());
    EXPECT_EQ(*(title + 1), "eTitle");
    EXPECT_EQ(*(title + 2), "ArtistLabel");
    EXPECT_EQ(*(title + 3), "AlbumLabel");
}

class TLoggedFile : public TInterfacedObject, public IZOLVQuickTagEditorFileLog {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVQuickTagEditorFileLog)
public:
    UnicodeString Text = u"icy-name: Test radio";
    UnicodeString GetLog() override { return Text; }
};

TEST_F(QteDialog, AFileObjectWithALogGetsTheLogPage) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    editortest::MakeAudio(dir_ / "l.flac", {{"title", "L"}});
    ComPtr<TLoggedFile> logged(new TLoggedFile());
    TVUXStringList list;
    list.Add(W(dir_ / "l.flac"), logged.Get());
    QuickTagEditorExecute(&list, nullptr, false, 0);
    TZOLVQTEFrame* d = QuickTagEditorDialog();
    ASSERT_NE(d, nullptr);
    const Integer last = d->TabControl->Tabs()->Count() - 1;
    EXPECT_EQ(d->TabControl->Tabs()->GetItem(last)->Caption(), u"Log");
    d->SelectTab(last);
    EXPECT_TRUE(d->pnlMemoInfo->Visible());
    EXPECT_FALSE(d->pnlMemoToolBar->Visible());
    EXPECT_TRUE(d->edMemo->GetReadOnly());
    EXPECT_EQ(d->edMemo->GetLines()->GetText().find(u"icy-name: Test radio"), 0u);

    // An empty log (a stream that sent no headers) gives no page.
    logged->Text.clear();
    QuickTagEditorExecute(&list, nullptr, false, 0);
    d = QuickTagEditorDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->TabControl->Tabs()->GetItem(d->TabControl->Tabs()->Count() - 1)->Caption(), u"Log");
}

TEST_F(QteDialog, AutoTagFillsTheFieldsByATableOfTemplates) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    struct Case {
        const char* file;
        const char16_t* templ;
        const char16_t* artist;
        const char16_t* title;
        const char16_t* track;
    } const cases[] = {
        {"03. Song One.flac", u"%track%. %title%", u"", u"Song One", u"03"},
        {"Band-Tune.flac", u"%Artist%-%Title%", u"Band", u"Tune", u""},
        {"Band - 07 - Tune.flac", u"%artist% - %track% - %title%", u"Band", u"Tune", u"07"},
    };
    for (const Case& c : cases) {
        const fs::path f = dir_ / c.file;
        editortest::MakeAudio(f, {{"title", "old"}});
        TZOLVQTEFrame* d = Open({f}, false);
        ASSERT_NE(d, nullptr);
        d->SelectTab(EditTab(d));
        d->Controller()->AutoTag()->Template = c.templ;
        d->aAutoTag->Execute();
        EXPECT_EQ(Edit(d, qsTitle)->Text(), c.title) << c.file;
        EXPECT_EQ(Edit(d, qsArtist)->Text(), c.artist) << c.file;
        EXPECT_EQ(Edit(d, qsTrackNumber)->Text(), c.track) << c.file;
        Save(d);
        EXPECT_EQ(qtetest::Mutagen(f).at("vc:title"), rtl::Utf16ToUtf8(c.title)) << c.file;
    }
}

TEST_F(QteDialog, RenamingByATemplateKeepsEveryFileAndReportsTheClash) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    ZOLV_REQUIRE_MUTAGEN();
    fs::create_directories(dir_ / "tree" / "sub");
    const fs::path a = dir_ / "tree" / "a.flac", b = dir_ / "tree" / "sub" / "b.flac",
                   c = dir_ / "tree" / "c.flac";
    editortest::MakeAudio(a, {{"artist", "Band"}, {"title", "One"}});
    editortest::MakeAudio(b, {{"artist", "Band"}, {"title", "Two"}});
    editortest::MakeAudio(c, {{"artist", "Band"}, {"title", "One"}}); // the same name as a's
    TZOLVQTEFrame* d = Open({a, b, c}, false);
    ASSERT_NE(d, nullptr);
    std::vector<UnicodeString> failures;
    std::vector<fs::path> names;
    for (Integer i = 0; i < 3; ++i) {
        d->Controller()->SetFileIndex(i);
        const UnicodeString old = d->Controller()->GetFileName();
        // The generated name keeps the file's extension.
        const UnicodeString name =
            WideExtractFilePath(old) +
            TagsGenerateFileName(u"%R - %T", d->Controller()->Editor()->GetMixedInfo(), i + 1);
        // What the rename box would return.
        d->Controller()->InputName = [&](const UnicodeString&, const UnicodeString&, UnicodeString& value,
                                         Integer, Integer) {
            value = name;
            return true;
        };
        d->Controller()->ShowError = [&](const UnicodeString& text) { failures.push_back(text); };
        d->acRename->Execute();
        names.push_back(rtl::Utf16ToUtf8(d->Controller()->GetFileName()));
    }
    EXPECT_EQ(names[0], (dir_ / "tree" / "Band - One.flac").string());
    EXPECT_EQ(names[1], (dir_ / "tree" / "sub" / "Band - Two.flac").string());
    // The third would have become the first's name: refused, both files still there.
    EXPECT_EQ(names[2], c.string());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(fs::exists(c));
    EXPECT_EQ(qtetest::Mutagen(dir_ / "tree" / "Band - One.flac").at("vc:title"), "One");
    EXPECT_EQ(d->edFileName->Text(), W(c));
}

TEST_F(QteDialog, TheChangeCaseMenuShowsTheModeAndChangesThePage) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    editortest::MakeAudio(dir_ / "case.flac", {{"title", "mixed Case words"}});
    TZOLVQTEFrame* d = Open({dir_ / "case.flac"}, false);
    ASSERT_NE(d, nullptr);
    d->SelectTab(EditTab(d));
    TZOLVQuickTagEditorChangeCaseMenu* menu = d->Controller()->ChangeCaseMenu();
    menu->Prepare();
    EXPECT_TRUE(menu->Items()->Items(0)->Checked()); // right after loading: no change
    menu->Items()->Items(3)->Click();                // upper case
    EXPECT_EQ(Edit(d, qsTitle)->Text(), u"MIXED CASE WORDS");
    menu->Prepare();
    EXPECT_TRUE(menu->Items()->Items(3)->Checked());
    menu->Items()->Items(1)->Click(); // every word capitalized
    EXPECT_EQ(Edit(d, qsTitle)->Text(), u"Mixed Case Words");
}

class TStatisticsStub : public TInterfacedObject, public IZOLVFileStatisticsLibrary {
    ZOLV_INTERFACES(TInterfacedObject, IZOLVFileStatisticsLibrary)
public:
    bool GetMark(const UnicodeString& name, TZOLVFileMark& mark) override {
        mark = name == marked ? TZOLVFileMark(mark_) : 0;
        return true;
    }
    bool GetStatistics(const UnicodeString&, TZOLVFileStatistics& s) override {
        s.PlayCount = 7;
        s.Mark = mark_;
        s.Rating = 0.5;
        return true;
    }
    void SetMark(const UnicodeString& name, TZOLVFileMark mark) override {
        marked = name;
        mark_ = Integer(mark);
    }
    void Update(TNUQFileInfo*) override {}
    UnicodeString marked;
    Integer mark_ = 2;
};

TEST_F(QteDialog, TheRatingControlStoresTheMarkThroughTheFileManager) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    editortest::MakeAudio(dir_ / "mark.flac", {{"title", "M"}});
    const bool made = TZOLVFileManager::Instance() == nullptr;
    TZOLVFileManager* files =
        made ? TZOLVFileManager::CreateInstance(TZOLVCore::Core()) : TZOLVFileManager::Instance();
    ComPtr<TStatisticsStub> stub(new TStatisticsStub());
    files->SetStatisticsLibrary(ComPtr<IZOLVFileStatisticsLibrary>(stub.Get()));
    {
        TZOLVQTEFrame* d = Open({dir_ / "mark.flac"}, false);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->Controller()->GetStatisticsValid());
        EXPECT_EQ(d->mcMark->GetRating(), 2);
        EXPECT_TRUE(d->mcMark->Visible());
        // A click at the right edge is 5, at the left 0.
        EXPECT_EQ(d->mcMark->RatingAt(d->mcMark->Width() - 1), 5);
        EXPECT_EQ(d->mcMark->RatingAt(0), 0);
        d->mcMark->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(d->mcMark->Width() - 2, 4));
        d->mcMark->Perform(WM_LBUTTONUP, 0, MAKELPARAM(d->mcMark->Width() - 2, 4));
        EXPECT_EQ(stub->marked, W(dir_ / "mark.flac"));
        EXPECT_EQ(stub->mark_, 5);
        EXPECT_EQ(d->Controller()->GetStatistics().Mark, 5);
    }
    QuickTagEditorExecute(nullptr, nullptr, false, 0);
    files->SetStatisticsLibrary(nullptr);
    if (made) TZOLVFileManager::FreeInstance();
}

} // namespace qtedialogtest

namespace qtedialogtest {

// The album-art manager of the process's core with its built-in folder provider, for a test.
class TAlbumArtScope {
public:
    explicit TAlbumArtScope(const fs::path& dir) {
        manager_ = ComPtr<TZOLVAlbumArtManager>(
            new TZOLVAlbumArtManager(TZOLVCore::Core(), W(dir / "AlbumArts.db")));
        TZOLVAlbumArtManagerBuiltInExtensions::Register(TZOLVCore::Core(), W(dir / "no-catalogs.ini"));
    }
    ~TAlbumArtScope() {
        manager_->Unregister();
        // A finished search lets go of the manager on its pool thread just after its answer.
        for (int i = 0; i < 6000 && manager_->RefCount() > 1; ++i)
            CheckSynchronize(10);
        manager_ = nullptr;
    }

private:
    ComPtr<TZOLVAlbumArtManager> manager_;
};

// Serves the main thread's queued calls and the messages until done holds (at most a minute).
bool ServeUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 6000 && !done(); ++i) {
        CheckSynchronize(10);
        PumpMessages();
    }
    return done();
}

TEST_F(QteDialog, AFolderPictureIsShownButWrittenOnlyWhenChosen) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    qtetest::MakeCovers(dir_);
    const fs::path file = dir_ / "bare.flac";
    editortest::MakeAudio(file, {{"title", "Bare"}});
    TAlbumArtScope art(dir_);
    TZOLVQTEFrame* d = Open({file}, false);
    ASSERT_NE(d, nullptr);
    // The folder's cover comes in after the load: shown, not to be embedded.
    ASSERT_TRUE(ServeUntil([&] { return d->adAlbumArt->HasPicture(); }));
    EXPECT_EQ(d->adAlbumArt->GetSourceKind(), aasFolderOrTag);
    EXPECT_FALSE(d->cbEmbedCover->GetChecked());
    EXPECT_TRUE(d->cbEmbedCover->Visible());
    // The album-art menu: a file's picture is no tag's, so Remove has nothing to remove.
    TZOLVQuickTagEditorAlbumArtDisplayMenu* menu = d->Controller()->AlbumArtMenu();
    menu->Prepare();
    EXPECT_TRUE(menu->Save()->Enabled());
    EXPECT_FALSE(menu->Remove()->Enabled());
    EXPECT_TRUE(menu->Resize()->Enabled());
    Save(d);
    EXPECT_EQ(qtetest::Mutagen(file).at("pictures"), "0");

    // A picture the user loads is meant to go in: assigned and embedded.
    d = Open({file}, false);
    ASSERT_NE(d, nullptr);
    ServeUntil([&] { return d->adAlbumArt->HasPicture() && !d->adAlbumArt->GetBusy(); });
    d->adAlbumArt->LoadFromFile(W(dir_ / "back.png"));
    EXPECT_EQ(d->adAlbumArt->GetSourceKind(), aasUserFile);
    EXPECT_TRUE(d->cbEmbedCover->GetChecked());
    // The preview grown for the picture lies whole on its page, the embed box under it.
    PumpMessages();
    EXPECT_EQ(d->adAlbumArt->Width(), 260);
    EXPECT_EQ(d->adAlbumArt->Height(), 260);
    EXPECT_GE(d->ImagePreview->Top(), 0);
    EXPECT_GE(d->ImagePreview->Left(), 0);
    EXPECT_LE(d->ImagePreview->BoundsRect().Bottom, d->pnlBasicInfo->ClientHeight());
    dialoglayout::ExpectInside(d, d);
    Save(d);
    EXPECT_EQ(qtetest::Mutagen(file).at("pictures"), "1");

    // Now embedded: Remove is there for it.
    d = Open({file}, false);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->adAlbumArt->GetSourceKind(), aasNone);
    EXPECT_TRUE(d->adAlbumArt->HasPicture());
    EXPECT_TRUE(d->cbEmbedCover->GetChecked());
    menu = d->Controller()->AlbumArtMenu();
    menu->Prepare();
    EXPECT_TRUE(menu->Remove()->Enabled());
    menu->Remove()->Click();
    Save(d);
    EXPECT_EQ(qtetest::Mutagen(file).at("pictures"), "0");
}

} // namespace qtedialogtest

namespace qtedialogtest {

TEST_F(QteDialog, EveryPageLaysOutAtTheSmallestSizeAndAt1000By800) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    editortest::MakeAudio(dir_ / "layout.mp3", {{"title", "Layout"}});
    TZOLVQTEFrame* d = Open({dir_ / "layout.mp3"}, false);
    ASSERT_NE(d, nullptr);
    const TSize smallest(d->Width(), d->Height());
    EXPECT_EQ(d->Constraints()->MinWidth(), smallest.cx);
    // The tab strip is high enough for its captions.
    EXPECT_GT(d->TabControl->GetTabHeight(), 10);
    EXPECT_GE(d->TabControl->Height(), d->TabControl->GetTabHeight());
    for (const TSize size : {TSize(1000, 800), smallest, TSize(300, 200)}) {
        d->SetBounds(d->Left(), d->Top(), size.cx, size.cy);
        PumpMessages();
        EXPECT_GE(d->Width(), smallest.cx); // never below the smallest size
        for (Integer tab = 0; tab < d->TabControl->Tabs()->Count(); ++tab) {
            d->SelectTab(tab);
            PumpMessages();
            dialoglayout::ExpectInside(d, d);
            dialoglayout::ExpectNoOverlap(d->pnlTagInfo, d);
            dialoglayout::ExpectNoOverlap(d->pnlTagFields, d);
            dialoglayout::ExpectNoOverlap(d->pnlAddress, d);
            dialoglayout::ExpectNoOverlap(d->pnlButtons, d);
        }
    }
    // The comment takes what the larger size gives.
    d->SetBounds(d->Left(), d->Top(), smallest.cx, smallest.cy);
    PumpMessages();
    const Integer small = d->FieldControl(qsComment)->Height();
    d->SetBounds(d->Left(), d->Top(), 1000, 800);
    PumpMessages();
    EXPECT_GT(d->FieldControl(qsComment)->Height(), small + 200);

    // Several files: the apply-to row comes in, the dialog grows by it and the rest keeps its room.
    editortest::MakeAudio(dir_ / "layout2.mp3", {{"title", "Layout 2"}});
    QuickTagEditorExecute(nullptr, nullptr, false, 0);
    d = Open({dir_ / "layout.mp3", dir_ / "layout2.mp3"}, true);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Height(), smallest.cy + d->ccbApplyTo->Height() + 4);
    d->SelectTab(EditTab(d));
    PumpMessages();
    EXPECT_TRUE(d->pnlApplyTo->Visible());
    dialoglayout::ExpectInside(d, d);
    dialoglayout::ExpectNoOverlap(d->pnlTagInfo, d);
    dialoglayout::ExpectNoOverlap(d->pnlTagFields, d);
    EXPECT_EQ(d->FieldControl(qsComment)->Height(), small);
}

// At 192 pixels per inch the dialog is twice its 96-dpi size, and so are its controls, their
// places and its fonts; the smallest size follows.
TEST_F(QteDialog, TheDialogScalesWithTheScreensPixelsPerInch) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    editortest::MakeAudio(dir_ / "dpi.flac", {{"title", "Dpi"}});
    struct TLayout {
        TSize client;
        TRect title, save;
        Integer fontHeight, minHeight;
    };
    auto layoutAt = [&](UINT dpi) {
        win::DesktopSettings settings;
        settings.dpi = dpi;
        backend_->SetSettings(settings);
        PumpMessages();
        TZOLVQTEFrame* d = Open({dir_ / "dpi.flac"}, false);
        TLayout l{};
        if (!d) return l;
        d->SelectTab(EditTab(d));
        PumpMessages();
        l.client = TSize(d->ClientWidth(), d->ClientHeight());
        // Where a control stands in the dialog's client area.
        auto place = [d](TControl* c) {
            const TPoint at = c->ClientToScreen(TPoint(0, 0)), origin = d->ClientToScreen(TPoint(0, 0));
            return Bounds(at.X - origin.X, at.Y - origin.Y, c->Width(), c->Height());
        };
        l.title = place(d->FieldControl(qsTitle));
        l.save = place(d->bSave);
        l.fontHeight = std::abs(static_cast<TVUXEdit*>(d->FieldControl(qsTitle))->Font()->Height());
        l.minHeight = d->Constraints()->MinHeight();
        EXPECT_EQ(d->CurrentPPI(), Integer(dpi));
        for (Integer tab = 0; tab < d->TabControl->Tabs()->Count(); ++tab) {
            d->SelectTab(tab);
            PumpMessages();
            dialoglayout::ExpectInside(d, d);
            for (TWinControl* panel :
                 {static_cast<TWinControl*>(d->pnlTagFields), static_cast<TWinControl*>(d->pnlAddress),
                  static_cast<TWinControl*>(d->pnlButtons)})
                dialoglayout::ExpectNoOverlap(panel, d);
        }
        QuickTagEditorExecute(nullptr, nullptr, false, 0);
        PumpMessages();
        return l;
    };
    const TLayout one = layoutAt(96), two = layoutAt(192);
    win::DesktopSettings normal;
    backend_->SetSettings(normal);
    EXPECT_EQ(one.client, TSize(650, 500));
    EXPECT_EQ(two.client, TSize(1300, 1000));
    // Heights that follow the font (edits, the tab strip) grow by about as much as the font.
    for (const auto& [a, b] : {std::pair{one.title, two.title}, {one.save, two.save}}) {
        EXPECT_NEAR(b.Left, 2 * a.Left, 2);
        EXPECT_NEAR(b.Width(), 2 * a.Width(), 2);
        EXPECT_GE(b.Top, a.Top * 3 / 2);
        EXPECT_GE(b.Height(), a.Height() * 3 / 2);
        EXPECT_LE(b.Right, two.client.cx) << "inside the dialog";
        EXPECT_LE(b.Bottom, two.client.cy);
    }
    EXPECT_EQ(two.fontHeight, 2 * one.fontHeight);
    EXPECT_GE(two.minHeight, 2 * one.minHeight - 2);
}

} // namespace qtedialogtest
