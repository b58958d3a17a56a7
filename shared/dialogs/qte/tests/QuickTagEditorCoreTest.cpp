// The quick tag editor's pages and fields over the headless back end: the fields a tag supports,
// check marks in multiple-file mode, the number fields' texts, when pages load and are prepared
// for saving, and an edit saved into a real MP3 read back by mutagen with nothing else changed.

#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Core.h"

#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/tests/ControlsTestSupport.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/dialogs/qte/tests/QteTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace fs = std::filesystem;

namespace {

using qtetest::Mutagen;

// Tests the layer under the controller: pages bound straight to masks, with controls made under a
// headless root. DataLoad brings a mask's values into the fields and DataSave puts them back into
// the mask; a file changes only when the editor's SaveTags follows. Two of the tests need no mask
// or file at all: the one for the texts of number fields and the one for the list of known tags.
// The order of loading and preparing pages is tested with a stub page that can fail on demand.
class QuickTagEditorCore : public HeadlessRootTest<BareRoot> {
protected:
    template <class T> T* Make() {
        // The root is both owner and parent of the control, so a test never frees it. The bounds
        // are the same for each control, as layout plays no part here.
        auto* c = rtl::New<T>(static_cast<TComponent*>(root_.get()));
        c->SetParent(root_.get());
        c->SetBounds(10, 10, 160, 22);
        return c;
    }
    // An edit page with every field: genre in a combo box, lyrics in a memo, the rest in edits.
    std::unique_ptr<TZOLVQuickTagEditorEditPage> MakePage(TQEKQuickSetMask* mask, bool multiple) {
        auto page = std::make_unique<TZOLVQuickTagEditorEditPage>(mask);
        for (Integer i = 0; i < QEKQuickSetMaskFieldCount; ++i) {
            const auto type = TQEKQuickSetMaskField(i);
            // The casts give the three branches one common type, which the conditional operator
            // needs for unrelated pointer types.
            TControl* control = type == qsGenre    ? static_cast<TControl*>(Make<TVUXComboBox>())
                                : type == qsLyrics ? static_cast<TControl*>(Make<TVUXMemo>())
                                                   : static_cast<TControl*>(Make<TVUXEdit>());
            page->Fields().Add(control, Make<TVUXCheckBox>(), type);
        }
        // Called once the fields are in the collection. It passes on the mode and the change
        // handler, which counts into changes_.
        page->Fields().Initialize(multiple, nullptr, TNotifyEvent(this, &QuickTagEditorCore::Changed));
        return page;
    }
    TZOLVQuickTagEditorEditField* Field(TZOLVQuickTagEditorEditPage& page, TQEKQuickSetMaskField type) {
        TZOLVQuickTagEditorEditField* f = nullptr;
        EXPECT_TRUE(page.Fields().FindByValueType(type, f));
        return f;
    }
    void Changed(TObject*) { ++changes_; }
    int changes_ = 0;
};

// A page without data that records what is done to it: whether the loading flag was up during a
// load and how often it was prepared for saving.
class ThrowingPage : public TZOLVQuickTagEditorCustomPage {
public:
    bool fail = false;
    int prepared = 0;
    bool loadingSeen = false;
    void PrepareToSaveToFile() override { ++prepared; }

protected:
    void DoDataLoad() override {
        // Read before the throw, so the flag is recorded for a failing load too.
        loadingSeen = GetLoading();
        if (fail) throw std::runtime_error("unreadable");
    }
    void DoDataSave() override {}
};

} // namespace

TEST_F(QuickTagEditorCore, TagWithoutAdditionalFieldsOffersOnlyTheBasicFields) {
    TQEKQuickSetMask mask;
    mask.Name = u"ID3v1";
    mask.Attributes = {};
    // The mask claims all fields although the tag lacks atoAdditionalFields. The page has to cut
    // the set down to the basic ones: track number stays enabled, composer does not.
    mask.Fields = QEKQuickSetMaskAllFields();
    mask.SetTitle(u"T");
    auto page = MakePage(&mask, false);
    page->DataLoad();
    EXPECT_TRUE(page->GetLoadedOnce());
    EXPECT_EQ(page->GetCaption(), u"ID3v1");
    EXPECT_EQ(page->Fields().GetAssignedValues(), TQEKQuickSetMaskFields::FromMask(QTEBasicFieldsMask));
    EXPECT_FALSE(Field(*page, qsComposer)->GetControl()->Enabled());
    EXPECT_TRUE(Field(*page, qsTrackNumber)->GetControl()->Enabled());
    // Such a tag takes a genre from the list only; with additional fields the box turns into one
    // with free text.
    EXPECT_EQ(static_cast<TVUXComboBox*>(Field(*page, qsGenre)->GetControl())->Mode(), cbmList);
    EXPECT_EQ(Field(*page, qsTitle)->GetEditValue(), u"T");

    mask.Attributes += atoAdditionalFields;
    // UpdateState is enough to pick up the changed attributes; the page is not loaded again.
    page->UpdateState();
    EXPECT_TRUE(Field(*page, qsComposer)->GetControl()->Enabled());
    EXPECT_EQ(static_cast<TVUXComboBox*>(Field(*page, qsGenre)->GetControl())->Mode(), cbmEdit);
}

TEST_F(QuickTagEditorCore, MultipleModeAppliesOnlyCheckedAvailableFields) {
    TQEKQuickSetMask mask; // no name: the common page of several files
    mask.Attributes = {};
    mask.Fields = {qsAlbum, qsComposer};
    auto page = MakePage(&mask, true);
    page->DataLoad();
    EXPECT_EQ(page->GetCaption(), u"All files");
    EXPECT_TRUE(Field(*page, qsAlbum)->GetControl()->Enabled());
    EXPECT_FALSE(Field(*page, qsArtist)->GetControl()->Enabled()); // unchecked
    // Composer is checked, but a tag without additional fields cannot hold it.
    EXPECT_FALSE(Field(*page, qsComposer)->GetControl()->Enabled());

    Field(*page, qsAlbum)->SetEditValue(u"Joint");
    // The check mark is set and OnClick then called by hand, in place of a user's click. After
    // that the artist edit is enabled.
    Field(*page, qsArtist)->GetCheckBox()->SetChecked(true);
    Field(*page, qsArtist)->GetCheckBox()->OnClick(nullptr);
    EXPECT_TRUE(Field(*page, qsArtist)->GetControl()->Enabled());
    page->Delete = true;
    page->DataSave();
    // The mask went in with album and composer and comes out with album and artist: the box
    // checked by hand is added, and composer is dropped because the tag cannot hold it.
    EXPECT_EQ(mask.Fields, (TQEKQuickSetMaskFields{qsAlbum, qsArtist}));
    EXPECT_EQ(mask.GetAlbum(), u"Joint");
    EXPECT_TRUE(mask.MarkedForDeletion);
    static_cast<TVUXEdit*>(Field(*page, qsAlbum)->GetControl())->OnChange(nullptr);
    // Filling the page in DataLoad must not count as a change, or the total would be above 2.
    EXPECT_EQ(changes_, 2); // the change handler is bound to the edits: the set value, then the call
}

TEST_F(QuickTagEditorCore, NumberFieldsTexts) {
    TQEKTag tag;
    EXPECT_EQ(TagGetFieldValueAsString(&tag, qsBPM), u""); // 0 shows empty
    TagSetFieldValueFromString(&tag, qsBPM, u"128");
    EXPECT_EQ(TagGetFieldValueAsString(&tag, qsBPM), u"128");
    // Text that is no number sets the value to 0; the earlier 128 is not kept.
    TagSetFieldValueFromString(&tag, qsBPM, u"abc");
    EXPECT_EQ(tag.GetBPM(), 0);
    // A number too large also gives 0 and is not cut to the largest possible value.
    TagSetFieldValueFromString(&tag, qsBPM, u"99999"); // beyond what the tag holds
    EXPECT_EQ(tag.GetBPM(), 0);
    // The unit is accepted on the way in and added again on the way out, with two decimals.
    TagSetFieldValueFromString(&tag, qsTrackGain, u"-6.50 dB");
    EXPECT_FLOAT_EQ(tag.GetTrackGain(), -6.5f);
    EXPECT_EQ(TagGetFieldValueAsString(&tag, qsTrackGain), u"-6.50 dB");
    // Number and total are two fields over one track text: "3" and then "12" give "3/12", so
    // setting the total must keep the number.
    TagSetFieldValueFromString(&tag, qsTrackNumber, u"3");
    TagSetFieldValueFromString(&tag, qsTrackTotal, u"12");
    EXPECT_EQ(tag.GetTrack(), u"3/12");
    TagSetFieldValueFromString(&tag, qsYear, u"1999");
    EXPECT_EQ(TagGetFieldValueAsString(&tag, qsYear), u"1999");

    EXPECT_EQ(TagGetFieldTitle(qsTrackTotal), u"/");
    EXPECT_EQ(TagGetFieldTitle(qsAlbumGain), u"Album Gain (dB)");
    // Without a language file the captions are words, not the fields' property names.
    EXPECT_EQ(TagGetFieldTitle(qsAlbum), u"Album");
    EXPECT_EQ(TagGetFieldTitle(qsAlbumArtist), u"Album Artist");
    EXPECT_EQ(TagGetFieldTitle(qsTrackNumber), u"Track");
    EXPECT_EQ(TagGetFieldTitle(qsDiskNumber), u"Disc");
    EXPECT_EQ(TagGetFieldTitle(qsYear), u"Year");
}

TEST_F(QuickTagEditorCore, OnlyLoadedPagesArePreparedEvenWhenLoadingFailed) {
    TZOLVQuickTagEditorCustomPages pages;
    auto shown = std::make_unique<ThrowingPage>();
    auto failed = std::make_unique<ThrowingPage>();
    auto never = std::make_unique<ThrowingPage>();
    // Plain pointers are taken before the pages are moved into the collection, which owns them
    // from then on.
    ThrowingPage *s = shown.get(), *f = failed.get(), *n = never.get();
    pages.Add(std::move(shown));
    pages.Add(std::move(failed));
    pages.Add(std::move(never));
    s->DataLoad();
    EXPECT_TRUE(s->loadingSeen);
    EXPECT_FALSE(s->GetLoading());
    f->fail = true;
    // The exception reaches the caller, yet the page counts as loaded and its loading flag is down
    // again.
    EXPECT_THROW(f->DataLoad(), std::runtime_error);
    EXPECT_TRUE(f->GetLoadedOnce());
    EXPECT_FALSE(f->GetLoading());
    // Whether a page is prepared depends on its having been loaded once, not on the load's
    // success: the first two pages get one call each, the third none.
    pages.PrepareToSaveToFile();
    EXPECT_EQ(s->prepared, 1);
    EXPECT_EQ(f->prepared, 1);
    EXPECT_EQ(n->prepared, 0);
}

TEST_F(QuickTagEditorCore, PopulateKnownTagsListsTheManagersNames) {
    auto* box = Make<TVUXCheckComboBox>();
    PopulateKnownTags(box);
    PopulateKnownTags(box); // again: no duplicates
    ASSERT_EQ(box->Count(), TagsManager()->GetTagNameCount());
    // Item(0) below needs at least one entry, and two equal counts of 0 would pass the line above.
    ASSERT_GT(box->Count(), 0);
    EXPECT_EQ(box->Item(0).Text, TagsManager()->GetTagName(0));
    EXPECT_FALSE(box->Item(0).Checked);
}

TEST_F(QuickTagEditorCore, EditSavedIntoRealFileChangesOnlyThatField) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    const fs::path dir = zolv::testing::MakeTempDir("qte");
    const fs::path f = dir / "song.mp3";
    editortest::MakeAudio(f, {{"title", "Old"}, {"artist", "Artist"}, {"album", "Album"}, {"comment", "C"}},
                          true);
    const auto before = Mutagen(f);
    const std::string md5 = interop::AudioMd5(f);

    TQEKEditor editor;
    ASSERT_TRUE(editor.LoadFromFile(editortest::W(f)));
    // Declared after the editor and so destroyed before it, as the pages work on the editor's
    // masks.
    std::vector<std::unique_ptr<TZOLVQuickTagEditorEditPage>> pages;
    TZOLVQuickTagEditorEditPage *id3v2 = nullptr, *id3v1 = nullptr;
    for (Integer i = 0; i < editor.GetPageCount(); ++i) {
        pages.push_back(MakePage(editor.GetPage(i), false));
        pages.back()->DataLoad();
        // The pointer stays good while the vector grows, since only the owning pointers move and
        // not the pages.
        if (editor.GetPage(i)->Name == u"ID3v2") id3v2 = pages.back().get();
        if (editor.GetPage(i)->Name == u"ID3v1") id3v1 = pages.back().get();
    }
    ASSERT_NE(id3v2, nullptr);
    ASSERT_NE(id3v1, nullptr);
    EXPECT_FALSE(Field(*id3v1, qsComposer)->GetControl()->Enabled());
    EXPECT_TRUE(Field(*id3v2, qsComposer)->GetControl()->Enabled());
    EXPECT_EQ(Field(*id3v2, qsTitle)->GetEditValue(), u"Old");
    EXPECT_EQ(Field(*id3v2, qsBPM)->GetEditValue(), u"");
    Field(*id3v2, qsTitle)->SetEditValue(u"New title");
    // Every page is saved back, the untouched ones too, so this also shows that an unedited page
    // returns the values it loaded.
    for (auto& p : pages)
        p->DataSave();
    ASSERT_TRUE(editor.SaveTags());

    // Only the ID3v2 title may differ. The ID3v1 title has to stay as it was, since each tag is
    // edited through its own page.
    auto expected = before;
    expected["id3:TIT2"] = "New title";
    EXPECT_EQ(Mutagen(f), expected);
    EXPECT_EQ(interop::AudioMd5(f), md5);
}
