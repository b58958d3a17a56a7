// The case and numbering tools over FLAC files made by ffmpeg and read back by mutagen: each
// dialog driven by the class library's scripted responder shows the settings it was given, OK
// writes the files and the settings, Cancel leaves both byte for byte.

#include "shared/core/QEK.Editor.Tools.CaseDialog.h"
#include "shared/core/QEK.Editor.Tools.NumberingDialog.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/MessageBox.h"
#include "runtime/audioinfo/tests/EditorTestSupport.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/VUX.Editors.DropDown.h"

#include <gtest/gtest.h>

#include <optional>

using namespace editortest;
namespace fs = std::filesystem;

namespace tagtooldialogstest {

// Writes the settings to memory as UTF-8 so that two snapshots can be compared as strings; an
// added, removed or altered entry shows up. The size is passed along with the pointer, as the
// stream's memory is not relied on to end in a zero.
std::string IniText(TVUXIniFile& ini) {
    TMemoryStream stream;
    ini.SaveToStream(&stream, stUTF8);
    return std::string(static_cast<const char*>(stream.Memory()), std::size_t(stream.Size()));
}

// Finds the row by the field number in its Tag, so the order of the list does not matter. The
// result is null for a field that is not listed; callers use it at once and must ask for one that
// is.
TVUXListViewItem* FieldRow(TZOLVATEChangeRegisterDialogForm* form, TQEKQuickSetMaskField field) {
    for (Integer i = 0; i < form->lvFields->GetCount(); ++i)
        if (form->lvFields->Items()->GetItem(i)->Tag == Integer(field))
            return form->lvFields->Items()->GetItem(i);
    return nullptr;
}

class TagToolDialogs : public ::testing::Test {
protected:
    void SetUp() override { root = zolv::testing::MakeTempDir("tooldialogs"); }
    // The responders capture locals of the test body by reference, so they are removed before
    // anything else can open a window.
    void TearDown() override {
        vcl::SetModalResponder(nullptr);
        fs::remove_all(root);
    }
    // Creates one audio file with the given tags in the test's folder and returns its full path.
    fs::path Make(const std::string& name, const TMeta& meta) {
        const fs::path p = root / name;
        MakeAudio(p, meta);
        return p;
    }
    fs::path root;
};

TEST_F(TagToolDialogs, CaseDialogOkNeedsAModeAFieldAndNamedTags) {
    // This test works on the form alone and writes no audio, so it does not require the editor
    // tools.
    std::unique_ptr<TZOLVATEChangeRegisterDialogForm> form(
        rtl::New<TZOLVATEChangeRegisterDialogForm>(static_cast<TComponent*>(nullptr)));
    EXPECT_FALSE(form->btnOK->Enabled()) << "both lists on their first entry";
    form->cbCase->SetItemIndexWithNotify(tecmUpper, true);
    EXPECT_FALSE(form->btnOK->Enabled()) << "no field yet";
    FieldRow(form.get(), qsTitle)->SetChecked(true);
    // Ticking a row from code is followed by an explicit update here, whereas the combo's
    // notifying setter above is checked without one.
    form->UpdateOkState();
    EXPECT_TRUE(form->btnOK->Enabled());
    // Limiting the change to certain tag kinds while none is chosen leaves nothing to work on, so
    // OK goes off again.
    form->cbApplyTo->SetStateWithNotify(true);
    EXPECT_FALSE(form->btnOK->Enabled()) << "limited to no tag kind";
    form->ccbApplyTo->SetText(u"ID3v2;");
    form->UpdateOkState();
    // The expected state follows the text the box really holds: OK is on if it kept the tag kind
    // and off if it did not.
    EXPECT_EQ(form->btnOK->Enabled(), !form->ccbApplyTo->Text().empty());
    EXPECT_EQ(form->lvFields->GetCount(), 12) << "the text fields that take a case";

    // The editor's settings in and out again.
    TQEKCaseEditor in;
    in.CaseMode = tecmLower;
    in.TransliterateMode = tetmTranslit;
    in.ApplyToFields = {qsAlbum, qsComposer};
    // A second object receives the result, so a setting that the form fails to store would show up
    // as a default value.
    TQEKCaseEditor out;
    form->LoadFrom(&in);
    form->StoreTo(&out);
    EXPECT_EQ(out.CaseMode, tecmLower);
    EXPECT_EQ(out.TransliterateMode, tetmTranslit);
    EXPECT_EQ(out.ApplyToFields, in.ApplyToFields);
    // The form was limited to certain tag kinds above. Loading settings that name none has to
    // clear that, or the old limit would be stored here.
    EXPECT_TRUE(out.ApplyToTags.empty());
}

TEST_F(TagToolDialogs, CaseChangeWritesTheChosenFieldsOnOkOnly) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    const fs::path f = Make("a.flac", {{"title", "hello world"}, {"artist", "some band"}});
    TVUXIniFile ini;
    // The mode is put in the same section that the dialog's settings are read from and that
    // ConfigLoad reads at the end of the test.
    ini.WriteInteger(u"ATE.CaseEditor", u"CaseMode", Integer(tecmAllWordUpper));
    const std::string iniBefore = IniText(ini);
    const std::string fileBefore = zolv::testing::ReadFileBytes(f);
    TVUXStringList files;
    files.Add(W(f));

    // Remains -1 if the case dialog never opens, so the later comparison also proves that it was
    // shown.
    Integer shownCase = -1;
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        auto* form = dynamic_cast<TZOLVATEChangeRegisterDialogForm*>(r.form);
        if (form) shownCase = form->cbCase->ItemIndex();
        return mrCancel;
    });
    EXPECT_FALSE(ChangeCaseOfFiles(&ini, &files, {}));
    EXPECT_EQ(shownCase, Integer(tecmAllWordUpper)) << "the stored settings are shown";
    EXPECT_EQ(IniText(ini), iniBefore);
    EXPECT_TRUE(zolv::testing::ReadFileBytes(f) == fileBefore);

    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        auto* form = dynamic_cast<TZOLVATEChangeRegisterDialogForm*>(r.form);
        if (!form) return mrCancel;
        // The stored mode is already a real choice, so ticking one field is enough to enable OK.
        FieldRow(form, qsTitle)->SetChecked(true);
        form->UpdateOkState();
        // Answers OK just when the button is enabled, because a user could not press it otherwise;
        // a disabled button makes the run return false and the test fail.
        return form->btnOK->Enabled() ? mrOk : mrCancel;
    });
    EXPECT_TRUE(ChangeCaseOfFiles(&ini, &files, {}));
    const auto after = Fields(f);
    EXPECT_EQ(after.at("vc:title"), "Hello World");
    EXPECT_EQ(after.at("vc:artist"), "some band") << "a field not chosen keeps its case";
    TQEKCaseEditor saved;
    saved.ConfigLoad(&ini, u"ATE.CaseEditor");
    // The set must hold the title and nothing else: the field ticked in the dialog was saved on
    // OK.
    EXPECT_EQ(saved.ApplyToFields, TQEKQuickSetMaskFields{qsTitle});
}

TEST_F(TagToolDialogs, NumberingCommandsByMenuTag) {
    // Tags 0 and 1 number the files by their place in the list, and 2 to 6 only re-format the
    // numbers they have. Tag 9 stands for an unknown entry and gets the same command as 0.
    const struct {
        Integer tag;
        TQEKEditorNumerationFormat format;
        bool numberFiles;
    } cases[] = {{0, tnXX, true},     {1, tnXX_XX, true}, {2, tnX, false},       {3, tnXX, false},
                 {4, tnXX_XX, false}, {5, tnXXX, false},  {6, tnXXX_XXX, false}, {9, tnXX, true}};
    for (const auto& c : cases) {
        const TQEKNumberingCommand command = QEKNumberingCommandOf(c.tag);
        EXPECT_EQ(command.Format, c.format) << c.tag;
        EXPECT_EQ(command.NumberFiles, c.numberFiles) << c.tag;
    }
}

TEST_F(TagToolDialogs, NumberingPreviewsAndWritesOnOkOnly) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    std::vector<fs::path> paths;
    // The three files carry tracks 7, 8 and 9, so a new number taken from the list position cannot
    // be mistaken for the old one.
    for (int i = 0; i < 3; ++i)
        paths.push_back(
            Make("t" + std::to_string(i) + ".flac", {{"title", "T"}, {"track", std::to_string(7 + i)}}));
    const fs::path untracked = Make("none.flac", {{"title", "No number"}});
    TVUXStringList files;
    for (const fs::path& p : paths)
        files.Add(W(p));
    TVUXIniFile ini;
    // Preselects the format with a total, which is why the preview below reads 01/03 and not 01.
    ini.WriteInteger(u"ATEForm", u"AutoNumFormat", Integer(tnXX_XX));
    const std::string iniBefore = IniText(ini);

    std::vector<UnicodeString> preview;
    int boxes = 0;
    // Installs a responder for one run. The answer is captured by value because the responder is
    // still called after this lambda has returned; preview and boxes are shared by reference.
    auto script = [&](TModalResult answer) {
        vcl::SetModalResponder([&, answer](const vcl::ModalRequest& r) -> std::optional<Integer> {
            // The confirmation is a message box and not a form, so it is handled before the cast.
            // It is accepted here, while the check makes sure that a hasty Enter would cancel.
            if (r.kind == vcl::ModalRequest::MessageBox) {
                ++boxes;
                EXPECT_TRUE(r.flags & MB_DEFBUTTON2) << "Cancel is the default";
                return IDOK;
            }
            auto* form = dynamic_cast<TQEKNumberingDialog*>(r.form);
            if (!form) return mrCancel;
            // Cleared for each dialog, so the list holds the last preview and not the sum of both
            // runs.
            preview.clear();
            for (Integer i = 0; i < form->lvPreview->GetCount(); ++i)
                preview.push_back(form->lvPreview->Items()->GetItem(i)->GetString(1) + u" -> " +
                                  form->lvPreview->Items()->GetItem(i)->GetString(2));
            return answer;
        });
    };
    script(mrCancel);
    EXPECT_FALSE(NumerateFilesExecute(&ini, &files, {}));
    // The new number is the position in the list and the total is the number of files: the file
    // with track 7 comes first of three and gets 01/03.
    EXPECT_EQ(preview, (std::vector<UnicodeString>{u"7 -> 01/03", u"8 -> 02/03", u"9 -> 03/03"}));
    EXPECT_EQ(IniText(ini), iniBefore);
    EXPECT_EQ(Fields(paths[0]).at("vc:tracknumber"), "7") << "Cancel writes nothing";

    script(mrOk);
    EXPECT_TRUE(NumerateFilesExecute(&ini, &files, {}));
    // The counter runs across both runs, so this also shows that the cancelled one asked nothing.
    EXPECT_EQ(boxes, 1) << "asked once before writing";
    for (int i = 0; i < 3; ++i) {
        const auto fields = Fields(paths[std::size_t(i)]);
        // The number and the total from 01/03 end up in two separate fields, each with its leading
        // zero.
        EXPECT_EQ(fields.at("vc:tracknumber"), "0" + std::to_string(i + 1));
        EXPECT_EQ(fields.at("vc:tracktotal"), "03");
    }

    // Re-formatting keeps each file's own number, and a file without one stays as it is.
    TVUXStringList one;
    one.Add(W(untracked));
    one.Add(W(paths[2]));
    const std::string untouched = zolv::testing::ReadFileBytes(untracked);
    std::vector<UnicodeString> tracks;
    // Tag 6 re-formats with three digits and a total. Just one file is changed, yet tracks has an
    // entry for both, empty for the file without a number. The last file becomes 003/003 from its
    // own 03 and 03, not from the two files in this list.
    EXPECT_EQ(QEKNumerateFiles(&one, QEKNumberingCommandOf(6), {}, &tracks), 1);
    EXPECT_EQ(tracks, (std::vector<UnicodeString>{u"", u"003/003"}));
    EXPECT_TRUE(zolv::testing::ReadFileBytes(untracked) == untouched);
}

} // namespace tagtooldialogstest
