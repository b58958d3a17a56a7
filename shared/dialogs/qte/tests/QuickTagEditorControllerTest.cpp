// The quick tag editor's controller over real files made by ffmpeg, read back by mutagen: saving
// several files with only some fields checked, removing a named tag, auto-tag from each file's
// name, failures reported, loading by index, case mode and renaming.

#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Controller.h"

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/tests/ControlsTestSupport.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/dialogs/qte/tests/QteTestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using qtetest::Mutagen;

// Drives the controller without its dialog, on audio files made in a temporary directory. The
// fixture is the controller's event receiver: it builds the pages when asked, counts index and
// info changes and records renames. A test lists files in the controller, loads one by index or
// switches to multiple mode, edits through Field and calls SaveChanges, where an empty string
// means success. The result is then checked on the file itself, by a tag dump, an audio checksum
// or its bytes, and not only in the controller's own state.
class QuickTagEditorController : public HeadlessRootTest<BareRoot>,
                                 public IZOLVQuickTagEditorControllerEvents {
protected:
    void TearDown() override {
        // The pages hold pointers to controls made under root_, so they are dropped before the
        // base class tears down.
        controller_.ClearPages(); // the fields' controls belong to the root
        HeadlessRootTest::TearDown();
    }
    TCustomForm* GetOwnerForm() override { return nullptr; }
    // Called by the controller, not by the tests. Page i wraps the editor's mask i; the type
    // lambda in the last test relies on this when it uses an index found among the editor's masks
    // to select a page.
    void CreatePages() override {
        TQEKEditor* editor = controller_.Editor();
        for (Integer i = 0; i < editor->GetPageCount(); ++i) {
            auto page = std::make_unique<TZOLVQuickTagEditorEditPage>(editor->GetPage(i));
            // Casting the counter to the field type covers the whole set, as the types are
            // numbered from 0 without gaps. With a field missing here, Field would fail for that
            // type.
            for (Integer t = 0; t < QEKQuickSetMaskFieldCount; ++t) {
                auto* edit = rtl::New<TVUXEdit>(static_cast<TComponent*>(root_.get()));
                edit->SetParent(root_.get());
                auto* box = rtl::New<TVUXCheckBox>(static_cast<TComponent*>(root_.get()));
                box->SetParent(root_.get());
                page->Fields().Add(edit, box, TQEKQuickSetMaskField(t));
            }
            controller_.RegisterPage(std::move(page));
        }
    }
    void FileIndexChanged() override { ++indexChanges_; }
    void FileInfoChanged(TNUQCustomFileInfo*, TObject*) override { ++infoChanges_; }
    void FileRenamed(const UnicodeString& oldName, const UnicodeString& newName, TObject*) override {
        renames_.push_back(oldName + u">" + newName);
    }
    // Looks the field up on the active page at every call. A save rebuilds the pages, so a field
    // pointer kept from before it must not be used afterwards.
    TZOLVQuickTagEditorEditField* Field(TQEKQuickSetMaskField type) {
        auto* page = dynamic_cast<TZOLVQuickTagEditorEditPage*>(controller_.GetActivePage());
        TZOLVQuickTagEditorEditField* f = nullptr;
        EXPECT_TRUE(page && page->Fields().FindByValueType(type, f));
        return f;
    }
    void AddFile(const fs::path& p) { controller_.Files()->Add(editortest::W(p)); }

    TZOLVQuickTagEditorController controller_{this};
    int indexChanges_ = 0, infoChanges_ = 0;
    std::vector<UnicodeString> renames_;
};

} // namespace

TEST_F(QuickTagEditorController, MultipleModeChangesOnlyCheckedFieldInEveryTagOfEveryFile) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    const fs::path dir = zolv::testing::MakeTempDir("qtec");
    // The three vectors files, before and md5 run in parallel: index i means the same file in
    // each.
    const std::vector<fs::path> files{dir / "a.mp3", dir / "b.flac", dir / "c.mp3"};
    editortest::MakeAudio(files[0], {{"title", "A"}, {"artist", "X"}, {"album", "One"}}, true);
    editortest::MakeAudio(files[1], {{"title", "B"}, {"artist", "Y"}, {"album", "Two"}});
    editortest::MakeAudio(files[2], {{"title", "C"}, {"artist", "Z"}, {"album", "Three"}});
    std::vector<interop::TDump> before;
    std::vector<std::string> md5;
    for (const auto& f : files) {
        // The dump and the checksum are taken before any save, as they are the reference for the
        // comparison at the end.
        before.push_back(Mutagen(f));
        md5.push_back(interop::AudioMd5(f));
        AddFile(f);
    }
    controller_.SetMultipleMode(true);
    // Three files share one page in multiple mode, and there is no next file to jump to.
    ASSERT_EQ(controller_.GetPageCount(), 1);
    EXPECT_FALSE(controller_.GetCanJumpNext());
    // The assigned flag decides what is written, not the text: artist gets both a flag and a
    // value, album only a value, and so the albums One, Two and Three must survive.
    Field(qsArtist)->SetAssigned(true);
    Field(qsArtist)->SetEditValue(u"Joint");
    Field(qsAlbum)->SetEditValue(u"Not applied"); // unchecked
    EXPECT_EQ(controller_.SaveChanges(), u"");
    // One info event for each of the three files saved.
    EXPECT_EQ(infoChanges_, 3);
    // The pages were rebuilt over the engine's new masks.
    ASSERT_EQ(controller_.GetActivePageMask(), controller_.Editor()->GetPage(0));
    EXPECT_EQ(Field(qsArtist)->GetEditValue(), u"Joint");

    for (std::size_t i = 0; i < files.size(); ++i) {
        // The expected dump is the old one with just the artist replaced, under id3:TPE1 in the
        // two MP3 files and vc:artist in the FLAC file. Comparing whole dumps makes a change to
        // any other dumped key fail as well.
        auto expected = before[i];
        for (auto& [k, v] : expected)
            if (k == "id3:TPE1" || k == "vc:artist") v = "Joint";
        EXPECT_EQ(Mutagen(files[i]), expected) << files[i];
        EXPECT_EQ(interop::AudioMd5(files[i]), md5[i]);
    }
}

// Saving what the pages show, without an edit, leaves a file that mutagen tagged as it was.
TEST_F(QuickTagEditorController, ASaveWithoutAnEditLeavesTheFileAsItWas) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    ZOLV_REQUIRE_TOOL("cmp");
    const fs::path dir = zolv::testing::MakeTempDir("qtec");
    const fs::path f = dir / "tagged.mp3", before = dir / "before.mp3";
    // The tagging script takes cover.jpg from this directory, so the picture has to be there
    // first.
    editortest::JpegBytes(dir);
    editortest::MakeAudio(f, {{"title", "Encoded"}});
    ASSERT_EQ(zolv::testing::RunTool({"/usr/bin/python3", qtetest::kHelpers + "mutagen_tag.py", "rich24",
                                      f.string(), (dir / "cover.jpg").string()}),
              0);
    // The copy is made after the script has tagged the file and before the controller sees it;
    // made earlier, it would differ by the script's own work.
    fs::copy_file(f, before);
    AddFile(f);
    controller_.FileLoad(0);
    ASSERT_EQ(controller_.GetFileIndex(), 0);
    EXPECT_EQ(controller_.SaveChanges(), u"");
    // cmp returns 0 only for identical bytes. This is stricter than comparing dumps, since a tag
    // rewritten with equal values but another layout would fail here.
    EXPECT_EQ(zolv::testing::RunTool({"cmp", before.string(), f.string()}), 0);
}

TEST_F(QuickTagEditorController, RemoveSwitchDropsNamedTagAndAutoTagFillsFromEachName) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    const fs::path dir = zolv::testing::MakeTempDir("qtec");
    const fs::path a = dir / "Alpha - First.mp3", b = dir / "Beta - Second.mp3";
    editortest::MakeAudio(a, {{"title", "a"}, {"album", "Keep"}}, true);
    editortest::MakeAudio(b, {{"title", "b"}, {"album", "Keep"}}, true);
    // Makes sure there is an ID3v1 tag to remove; without it the later count of 0 would prove
    // nothing.
    ASSERT_TRUE(Mutagen(a).count("id3v1:title"));
    AddFile(a);
    AddFile(b);
    controller_.AutoTag()->Template = u"%artist% - %title%";
    controller_.SetMultipleMode(true);
    controller_.RemoveTags = true;
    controller_.RemoveTagNames = u"ID3v1;";
    // No field is checked and ExecuteAutoTag is not called: the save itself applies the template
    // to each file's name. "Beta - Second.mp3" against "%artist% - %title%" gives the artist Beta
    // and the title Second.
    EXPECT_EQ(controller_.SaveChanges(), u"");
    const auto da = Mutagen(a), db = Mutagen(b);
    EXPECT_EQ(da.count("id3v1:title"), 0u);
    EXPECT_EQ(da.at("id3:TPE1"), "Alpha");
    EXPECT_EQ(da.at("id3:TIT2"), "First");
    EXPECT_EQ(db.at("id3:TPE1"), "Beta");
    EXPECT_EQ(db.at("id3:TIT2"), "Second");
    // The template does not name the album, so its old value stays.
    EXPECT_EQ(db.at("id3:TALB"), "Keep");
}

TEST_F(QuickTagEditorController, LoadingByIndexCaseModeAndAutoTagInSingleMode) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    controller_.FileLoad(0); // no files: nothing happens
    EXPECT_EQ(controller_.GetFileIndex(), -1);
    EXPECT_EQ(indexChanges_, 0);

    const fs::path dir = zolv::testing::MakeTempDir("qtec");
    for (const char* n : {"1.flac", "2.flac", "Artist - Song.flac"}) {
        // Each title equals its file name, so the title field tells which file is loaded.
        editortest::MakeAudio(dir / n, {{"title", n}});
        AddFile(dir / n);
    }
    // An index past the end is cut to the last file: 10 with three files gives 2, from where one
    // can go back but not on.
    controller_.FileLoad(10);
    EXPECT_EQ(controller_.GetFileIndex(), 2);
    EXPECT_TRUE(controller_.GetCanJumpBack());
    EXPECT_FALSE(controller_.GetCanJumpNext());
    EXPECT_EQ(Field(qsTitle)->GetEditValue(), u"Artist - Song.flac");

    // Changing the case rewrites the field's text at once and also leaves the mode set in the
    // editor, until an edit resets it to tecmNone.
    controller_.ChangeCase(tecmUpper);
    EXPECT_EQ(Field(qsTitle)->GetEditValue(), u"ARTIST - SONG.FLAC");
    EXPECT_EQ(controller_.Editor()->CaseMode, tecmUpper);
    controller_.HandlerEditChange(nullptr); // the user typed
    EXPECT_EQ(controller_.Editor()->CaseMode, tecmNone);

    // No template yet: the dialog asks first, and a cancel ends it.
    int asked = 0;
    // The comma expression counts the call and then returns false, which stands for a cancelled
    // dialog.
    controller_.AutoTagDialog = [&](HWND, TQEKAutoTag*) { return ++asked, false; };
    EXPECT_FALSE(controller_.ExecuteAutoTag());
    EXPECT_EQ(asked, 1);
    controller_.AutoTag()->Template = u"%artist% - %title%";
    // The stub would still answer false, so success here comes from the template that is now set.
    EXPECT_TRUE(controller_.ExecuteAutoTag());
    EXPECT_EQ(Field(qsArtist)->GetEditValue(), u"Artist");
    EXPECT_EQ(Field(qsTitle)->GetEditValue(), u"Song");
    EXPECT_EQ(controller_.SaveChanges(), u"");
    controller_.SetFileIndex(0);
    EXPECT_EQ(Field(qsTitle)->GetEditValue(), u"1.flac");
    // Two changes: FileLoad(10) and SetFileIndex(0). The load on an empty list, the auto-tag and
    // the save add none.
    EXPECT_EQ(indexChanges_, 2);
}

TEST_F(QuickTagEditorController, RenameClashAndFailedSaveAreReported) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    const fs::path dir = zolv::testing::MakeTempDir("qtec");
    editortest::MakeAudio(dir / "a.flac", {{"title", "A"}});
    editortest::MakeAudio(dir / "b.flac", {{"title", "B"}});
    AddFile(dir / "a.flac");
    controller_.FileLoad(0);

    // Rename returns the error text, or an empty string when it worked. Both refusals, for a taken
    // name and for a folder that does not exist, must leave the current file name alone and raise
    // no FileRenamed event.
    EXPECT_FALSE(controller_.Rename(editortest::W(dir / "b.flac")).empty()); // never replaced
    EXPECT_EQ(Mutagen(dir / "b.flac").at("vc:title"), "B");
    EXPECT_FALSE(controller_.Rename(editortest::W(dir / "missing" / "c.flac")).empty());
    EXPECT_EQ(controller_.GetFileName(), editortest::W(dir / "a.flac"));
    EXPECT_TRUE(renames_.empty());

    EXPECT_EQ(controller_.Rename(editortest::W(dir / "c.flac")), u"");
    EXPECT_EQ(controller_.GetFileName(), editortest::W(dir / "c.flac"));
    ASSERT_EQ(renames_.size(), 1u);
    EXPECT_TRUE(fs::exists(dir / "c.flac"));

    // The file vanished under the editor: one message naming it, and nothing made in its place.
    fs::remove(dir / "c.flac");
    const UnicodeString failed = controller_.SaveChanges();
    EXPECT_NE(failed.find(u"c.flac"), UnicodeString::npos);
    EXPECT_EQ(failed.find(u"\r\n"), UnicodeString::npos);
    EXPECT_FALSE(fs::exists(dir / "c.flac"));
}

// Typing into a tag the file does not have: the tag is written, or the save is refused with the
// writer's reason and the dialog keeps the file.
TEST_F(QuickTagEditorController, TypingIntoATagTheFileLacksWritesItOrSaysWhy) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    ZOLV_REQUIRE_TOOL("wavpack");
    const fs::path dir = zolv::testing::MakeTempDir("qtec");
    // Selects the page of the named tag, then checks and fills its title. If no page has that
    // name, the active page stays as it was and the assertion ends the lambda, though not the test
    // around it.
    auto type = [&](const char16_t* tag, const char16_t* title) {
        for (Integer i = 0; i < controller_.Editor()->GetPageCount(); ++i)
            if (controller_.Editor()->GetPage(i)->Name == tag) controller_.SetActivePageIndex(i);
        ASSERT_EQ(controller_.GetActivePageMask()->Name, tag);
        Field(qsTitle)->SetAssigned(true);
        Field(qsTitle)->SetEditValue(title);
    };
    const fs::path mp3 = dir / "a.mp3";
    editortest::MakeAudio(mp3, {{"title", "A"}});
    AddFile(mp3);
    controller_.FileLoad(0);
    // The MP3 file was made without an ID3v1 tag, yet the editor offers a page for one, and saving
    // creates the tag.
    type(u"ID3v1", u"Typed");
    EXPECT_EQ(controller_.SaveChanges(), u"");
    EXPECT_EQ(Mutagen(mp3).at("id3v1:title"), "Typed");

    const fs::path wv = dir / "a.wv";
    ASSERT_EQ(
        zolv::testing::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "anullsrc=r=44100:cl=stereo", "-t", "0.3", "-c:a", "wavpack", wv.string()}),
        0);
    // Kept to show that a refused save writes nothing at all, not even a partial tag.
    const std::string bytes = zolv::testing::ReadFileBytes(wv);
    // The list is emptied first, so that index 0 means the WavPack file and not the MP3 file.
    controller_.Files()->Clear();
    AddFile(wv);
    controller_.FileLoad(0);
    type(u"ID3v2", u"Typed");
    const UnicodeString failed = controller_.SaveChanges();
    EXPECT_NE(failed.find(u"takes no ID3v2 tag"), UnicodeString::npos) << rtl::Utf16ToUtf8(failed);
    EXPECT_NE(failed.find(u"a.wv"), UnicodeString::npos);
    EXPECT_EQ(zolv::testing::ReadFileBytes(wv), bytes);
    EXPECT_EQ(controller_.GetFileName(), editortest::W(wv));
}
