// The engine's pages in their window over MP3 and FLAC files made by ffmpeg and read back by
// mutagen: a tag without additional fields shows the quick page, a full tag the advanced one;
// typing marks a field; OK writes only the marked fields (into every file when several are
// edited), Cancel leaves the engine's pages and the files as they were.

#include "shared/core/QEK.Editor.Tools.PagesDialog.h"

#include "platform/vcl/Forms.h"
#include "runtime/audioinfo/tests/EditorTestSupport.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.TabControl.h"

#include <gtest/gtest.h>

#include <optional>

using namespace editortest;
namespace fs = std::filesystem;

namespace tageditorpagestest {

// Gives each test its own temporary folder for the audio files it makes, and a scripted answer for
// the pages window in place of a user.
class TagEditorPages : public ::testing::Test {
protected:
    void SetUp() override { root = zolv::testing::MakeTempDir("pages"); }
    // The responder goes first because its script may hold references to locals of the test body,
    // which no longer exist by now.
    void TearDown() override {
        vcl::SetModalResponder(nullptr);
        fs::remove_all(root);
    }
    // Answers the pages window: the script may type into it first.
    void Answer(TModalResult result, std::function<void(TQEKEditorPagesForm*)> script = {}) {
        // Stands in for the user at modal windows. The script runs before the result is returned,
        // so what it types is in the form when the answer takes effect. A request without a pages
        // form is cancelled.
        vcl::SetModalResponder([result, script](const vcl::ModalRequest& r) -> std::optional<Integer> {
            auto* form = dynamic_cast<TQEKEditorPagesForm*>(r.form);
            if (!form) return mrCancel;
            if (script) script(form);
            return result;
        });
    }
    fs::path root;
};

TEST_F(TagEditorPages, QuickAndAdvancedPagesShowTheTagsAndCancelKeepsThem) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    const fs::path f = root / "both.mp3";
    MakeAudio(f, {{"title", "Old"}, {"artist", "Band"}, {"composer", "Writer"}}, true);
    TQEKEditor editor;
    ASSERT_TRUE(editor.LoadFromFile(W(f)));

    // Created without an owner, so the unique_ptr alone frees it. It is filled by LoadFrom without
    // being shown modally, which lets the rows be examined directly.
    std::unique_ptr<TQEKEditorPagesForm> form(
        rtl::New<TQEKEditorPagesForm>(static_cast<TComponent*>(nullptr)));
    form->LoadFrom(&editor);
    ASSERT_EQ(form->EditPageCount(), editor.GetPageCount()) << "a page per tag";
    // The pages are looked up by name because their order is not assumed. The ASSERTs below stop
    // the test before -1 could be used as an index.
    Integer v1 = -1, v2 = -1;
    for (Integer i = 0; i < editor.GetPageCount(); ++i) {
        if (editor.GetPage(i)->Name == u"ID3v1") v1 = i;
        if (editor.GetPage(i)->Name == u"ID3v2") v2 = i;
    }
    ASSERT_GE(v1, 0);
    ASSERT_GE(v2, 0);
    // The ID3v1 page has just the quick fields and composer is not among them, so FindRow returns
    // null there, while the ID3v2 page has a row for it.
    EXPECT_EQ(form->EditPage(v1).Rows.size(), TQEKEditorPagesForm::QuickFields().size());
    EXPECT_EQ(form->FindRow(v1, qsComposer), nullptr) << "ID3v1 has no composer";
    ASSERT_NE(form->FindRow(v2, qsComposer), nullptr);
    EXPECT_EQ(form->FindRow(v2, qsComposer)->Edit->Text(), u"Writer");
    EXPECT_EQ(form->FindRow(v1, qsTitle)->Edit->Text(), u"Old");
    EXPECT_FALSE(form->FindRow(v2, qsTitle)->Mark->GetChecked());
    // Setting the text from code marks the row just as typing does, which the scripts in the other
    // tests rely on.
    form->FindRow(v2, qsTitle)->Edit->SetText(u"Typed");
    EXPECT_TRUE(form->FindRow(v2, qsTitle)->Mark->GetChecked()) << "typing marks the field";
    // The form goes without storing anything, so the title checked after the cancelled dialog must
    // be neither Typed nor Discarded.
    form.reset();

    // Cancel: the engine's pages are untouched.
    Answer(mrCancel, [v2](TQEKEditorPagesForm* f) { f->FindRow(v2, qsTitle)->Edit->SetText(u"Discarded"); });
    EXPECT_FALSE(TagEditorPagesExecute(&editor));
    EXPECT_EQ(editor.GetPage(v2)->GetTitle(), u"Old");
    EXPECT_TRUE(editor.GetPage(v2)->Fields.Empty());
}

TEST_F(TagEditorPages, OkWritesOnlyTheMarkedFields) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    const fs::path f = root / "one.flac";
    MakeAudio(f, {{"title", "Old"}, {"artist", "Band"}, {"album", "Record"}});
    // The whole file is kept, so even a rewrite that left the tags equal but moved a byte would be
    // noticed.
    const std::string before = zolv::testing::ReadFileBytes(f);
    TVUXStringList files;
    files.Add(W(f));
    // The cancelled run comes first, so the OK run below starts from the original tags.
    Answer(mrCancel, [](TQEKEditorPagesForm* form) { form->FindRow(0, qsTitle)->Edit->SetText(u"Never"); });
    EXPECT_FALSE(TagsEditFiles(&files));
    EXPECT_TRUE(zolv::testing::ReadFileBytes(f) == before) << "Cancel writes nothing";

    Answer(mrOk, [](TQEKEditorPagesForm* form) {
        form->FindRow(0, qsTitle)->Edit->SetText(u"New");
        // A value changed without its mark is not written.
        form->FindRow(0, qsAlbum)->Edit->SetText(u"Ignored");
        // Has to follow SetText, which sets the mark itself; in the other order the album would be
        // marked again and written.
        form->FindRow(0, qsAlbum)->Mark->SetChecked(false);
    });
    TVUXStringList messages;
    EXPECT_TRUE(TagsEditFiles(&files, &messages));
    EXPECT_EQ(messages.GetCount(), 0);
    const auto fields = Fields(f);
    // The title is the one marked field. Album and artist still hold what MakeAudio wrote,
    // although the album's text was changed in the form.
    EXPECT_EQ(fields.at("vc:title"), "New");
    EXPECT_EQ(fields.at("vc:album"), "Record");
    EXPECT_EQ(fields.at("vc:artist"), "Band");
}

TEST_F(TagEditorPages, SeveralFilesShareTheMarkedFields) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    const fs::path a = root / "a.flac", b = root / "b.flac";
    MakeAudio(a, {{"title", "First"}, {"artist", "One"}});
    MakeAudio(b, {{"title", "Second"}, {"artist", "Two"}});
    TVUXStringList files;
    files.Add(W(a));
    files.Add(W(b));
    // Stays at -1 if the pages window never opens, so the check for one page also shows that the
    // script ran.
    Integer tabs = -1;
    Answer(mrOk, [&](TQEKEditorPagesForm* form) {
        tabs = form->EditPageCount();
        // Marks the artist alone. Both files receive it, while their different titles stay apart
        // because that field is unmarked.
        form->FindRow(0, qsArtist)->Edit->SetText(u"Both");
    });
    EXPECT_TRUE(TagsEditFiles(&files));
    EXPECT_EQ(tabs, 1) << "one page for the mixed information";
    EXPECT_EQ(Fields(a).at("vc:artist"), "Both");
    EXPECT_EQ(Fields(b).at("vc:artist"), "Both");
    EXPECT_EQ(Fields(a).at("vc:title"), "First");
    EXPECT_EQ(Fields(b).at("vc:title"), "Second");
}

} // namespace tageditorpagestest
