// Renaming by template: the dialog run by the class library's scripted responder (the preview,
// unticked rows, OK saving the settings and Cancel leaving them byte for byte), then the renaming
// itself on a temporary tree of FLAC files made and tagged by ffmpeg: missing folders made,
// clashes reported and answered, names the file system refuses reported, and nothing lost.

#include "shared/core/QEK.Editor.Tools.RenameDialog.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/MessageBox.h"
#include "runtime/audioinfo/tests/EditorTestSupport.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.Groups.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/foundation/VUX.INI.h"
#include "shared/core/VUX.Editors.DropDown.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace editortest;
namespace fs = std::filesystem;

namespace renamedialogtest {

// Every regular file below the root with its bytes, by relative name.
std::map<std::string, std::string> Tree(const fs::path& root) {
    // Names are relative to the root and sorted by the map, so two snapshots compare directly.
    // Folders aren't recorded, so an empty one goes unnoticed.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[fs::relative(e.path(), root).string()] = zolv::testing::ReadFileBytes(e.path());
    return files;
}

// Drops the names and keeps the bytes. Renaming and moving leave this equal, while a file lost,
// changed or duplicated does not, because a multiset counts equal contents separately.
std::multiset<std::string> Contents(const std::map<std::string, std::string>& tree) {
    std::multiset<std::string> all;
    for (const auto& [name, bytes] : tree)
        all.insert(bytes);
    return all;
}

// The settings as their file would hold them.
std::string IniBytes(TVUXIniFile& ini) {
    // The stream's buffer isn't treated as a terminated string, so the length is passed along.
    TMemoryStream stream;
    ini.SaveToStream(&stream, stUTF8);
    return std::string(static_cast<const char*>(stream.Memory()), std::size_t(stream.Size()));
}

// Works in a temporary folder of its own, with the source files under "in". The tags given to
// Make, not the file names, decide what a template produces.
class RenameByTemplate : public ::testing::Test {
protected:
    void SetUp() override {
        ZOLV_REQUIRE_TOOL("ffmpeg");
        root = zolv::testing::MakeTempDir("rename");
    }
    void TearDown() override {
        // Responders capture locals of the test by reference, so none may stay installed after it.
        vcl::SetModalResponder(nullptr);
        fs::remove_all(root);
    }
    fs::path Make(const std::string& name, const std::string& artist, const std::string& title,
                  const std::string& album = "Album") {
        const fs::path p = root / "in" / name;
        fs::create_directories(p.parent_path());
        MakeAudio(p, {{"artist", artist}, {"title", title}, {"album", album}});
        return p;
    }
    fs::path root;
};

TEST_F(RenameByTemplate, TheDialogPreviewsAndOkTakesTheTickedFiles) {
    // The third file already has the name that the template "%R - %T" makes from its tags, so
    // renaming it would change nothing.
    const fs::path a = Make("a.flac", "Alpha", "One"), b = Make("b.flac", "Beta", "Two"),
                   same = Make("Gamma - Three.flac", "Gamma", "Three");
    TVUXIniFile ini;
    ini.WriteString(u"ATEForm", u"RenameTemplate", u"%R - %T");
    ini.WriteBool(u"ATEForm", u"RenameCanMove", false);
    const std::string before = IniBytes(ini);

    // Runs the dialog once on the same three files and the shared settings. If shown is given, it
    // receives each previewed name with its tick. The result holds the return value, the generator
    // and the list as the dialog left it.
    auto run = [&](TModalResult answer, std::vector<UnicodeString>* shown) {
        TVUXStringList files;
        for (const fs::path& p : {a, b, same})
            files.Add(W(p));
        // Called in place of the modal loop, so what happens here is what the user would do. Any
        // request that isn't the rename form is cancelled.
        vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
            auto* form = dynamic_cast<TZOLVATERenameForm*>(r.form);
            if (!form) return mrCancel;
            TVUXListView* lv = form->lvPreview;
            for (Integer i = 0; shown && i < lv->GetCount(); ++i)
                shown->push_back(lv->Items()->GetItem(i)->GetString(1) +
                                 (lv->Items()->GetItem(i)->Checked() ? u" [x]" : u" [ ]"));
            if (answer != mrOk) return answer;
            // Row 1 is b. It is unticked by hand and the third file is unticked by itself, which
            // leaves only a.
            lv->Items()->GetItem(1)->SetChecked(false);
            form->cbCase->SetItemIndex(tecmUpper);
            // The OK handler may refuse and leave the form open, so the form's own result is
            // returned and not a fixed mrOk.
            form->btnOK->Click();
            return form->ModalResult();
        });
        std::unique_ptr<TZOLVATERenameForm> form(
            rtl::New<TZOLVATERenameForm>(static_cast<TComponent*>(nullptr)));
        std::unique_ptr<TQEKFileNameGenerator> generator;
        const bool ok = form->Execute(&files, generator, &ini);
        std::vector<UnicodeString> kept;
        // Execute changes the list in place, so it is copied out only afterwards.
        for (Integer i = 0; i < files.GetCount(); ++i)
            kept.push_back(files.GetString(i));
        return std::make_tuple(ok, std::move(generator), kept);
    };

    // Cancel: no generator, the list and the settings as they were.
    std::vector<UnicodeString> shown;
    auto [cancelled, none, all] = run(mrCancel, &shown);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(IniBytes(ini), before) << "Cancel changes no setting";
    EXPECT_EQ(shown, (std::vector<UnicodeString>{u"Alpha - One.flac [x]", u"Beta - Two.flac [x]",
                                                 u"Gamma - Three.flac [ ]"}))
        << "a name that stays is not ticked";

    // OK: the unticked files leave the list, the generator carries the choices, settings saved.
    auto [ok, generator, kept] = run(mrOk, nullptr);
    ASSERT_TRUE(ok);
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(kept, (std::vector<UnicodeString>{W(a)}));
    EXPECT_EQ(generator->Template, u"%R - %T");
    EXPECT_EQ(generator->CaseMode, tecmUpper);
    // Read with a default of -1, so a setting that was never saved can't pass for the chosen one.
    EXPECT_EQ(ini.ReadInteger(u"ATEForm", u"RenameCaseMode", -1), Integer(tecmUpper));
    EXPECT_NE(ini.GetSectionData(u"RenameTemplates").find(u"%tn. %R - %T"), UnicodeString::npos)
        << "the three default templates";
    EXPECT_TRUE(fs::exists(a)) << "the dialog renames nothing itself";
}

TEST_F(RenameByTemplate, RenameMakesTheTargetFolderOrStaysOpen) {
    // The form is never run modally here: OK is clicked directly, and ModalResult shows whether it
    // would have closed.
    std::unique_ptr<TZOLVATERenameForm> form(rtl::New<TZOLVATERenameForm>(static_cast<TComponent*>(nullptr)));
    std::vector<UnicodeString> boxes;
    vcl::SetModalResponder([&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        boxes.push_back(r.text);
        return IDOK;
    });
    // The group's check box switches moving on; the folder in the edit box is meant for that case.
    form->gbMoveTo->SetCheckBoxState(true);
    // Folders can't be made under /proc, whoever runs the test, so this fails reliably.
    form->edMoveTo->SetText(u"/proc/no/such/place");
    form->btnOK->Click();
    EXPECT_EQ(form->ModalResult(), mrNone) << "the dialog stays open";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"/proc/no/such/place"), UnicodeString::npos);
    // The same form is used again, so the failed attempt must not keep a later one from
    // succeeding.
    form->edMoveTo->SetText(W(root / "new" / "deep"));
    form->btnOK->Click();
    EXPECT_EQ(form->ModalResult(), mrOk);
    EXPECT_TRUE(fs::is_directory(root / "new" / "deep")) << "made with its missing parents";
}

TEST_F(RenameByTemplate, MovingCreatesMissingFoldersAndKeepsEveryFile) {
    const fs::path a = Make("a.flac", "Alpha", "One", "First"), b = Make("b.flac", "Beta", "Two", "Second");
    // Two files whose names come out the same, and an existing file in the way of another.
    const fs::path twinA = Make("t1.flac", "Twin", "Song"), twinB = Make("t2.flac", "Twin", "Song");
    const fs::path out = root / "out" / "not" / "yet";
    // Only the folder for b's target exists. The folders for the other artists have to be made by
    // the renaming.
    fs::create_directories(out / "Beta" / "Second");
    zolv::testing::WriteFileBytes(out / "Beta" / "Second" / "Two.flac", "already here");
    // Taken after the blocking file is written, so its bytes have to survive as well.
    const auto before = Contents(Tree(root));

    // The editor list starts with the same files; it shows whether the renaming updates a second
    // list of names.
    TVUXStringList files, editor, messages;
    for (const fs::path& p : {a, b, twinA, twinB}) {
        files.Add(W(p));
        editor.Add(W(p));
    }
    TQEKFileNameGenerator generator;
    // The C++ literal leaves two backslashes in the template, and such a pair separates folders: a
    // becomes Alpha/First/One.flac below the target folder.
    generator.Template = u"%R\\\\%A\\\\%T";
    TQEKRenameOptions options;
    options.MoveToFolder = true;
    options.MoveTo = W(out);
    std::vector<std::pair<std::string, std::string>> asked;
    const Integer done = TZOLVATEFileHelper::RenameFiles(
        &files, options, &editor, &messages, {}, &generator,
        [&](const UnicodeString& newFile, const UnicodeString& existing) {
            asked.emplace_back(rtl::Utf16ToUtf8(newFile), rtl::Utf16ToUtf8(existing));
            // No refuses the replacement and lets the batch go on: twinA, which comes after the
            // refused b, is still moved.
            return TModalResult(mrNo);
        });
    // a and twinA are moved. b meets the file already there, and twinB meets the one that twinA
    // became earlier in the same batch, so the second clash doesn't exist until the batch is under
    // way.
    EXPECT_EQ(done, 2);
    EXPECT_TRUE(fs::exists(out / "Alpha" / "First" / "One.flac")) << "missing folders are made";
    EXPECT_TRUE(fs::exists(out / "Twin" / "Album" / "Song.flac"));
    EXPECT_EQ(asked.size(), 2u) << "both clashes are asked about";
    EXPECT_EQ(messages.GetCount(), 2) << "and reported";
    EXPECT_TRUE(fs::exists(b)) << "a refused replace leaves the file";
    EXPECT_TRUE(fs::exists(twinB));
    EXPECT_EQ(zolv::testing::ReadFileBytes(out / "Beta" / "Second" / "Two.flac"), "already here");
    EXPECT_EQ(Contents(Tree(root)), before) << "nothing is lost or duplicated";
    EXPECT_EQ(editor.GetString(0), W(out / "Alpha" / "First" / "One.flac")) << "the editor's list follows";
    // The entry of a refused file keeps its old name, so the editor still points to a file that
    // exists.
    EXPECT_EQ(editor.GetString(1), W(b));
}

TEST_F(RenameByTemplate, AnswersToAClashAndCopies) {
    const fs::path a = Make("a.flac", "Same", "Name"), b = Make("b.flac", "Same", "Name");
    // Read now, because b is moved away later in the test.
    const std::string bytesB = zolv::testing::ReadFileBytes(b);
    TQEKFileNameGenerator generator;
    generator.Template = u"%R - %T";
    // Renames a single file with a fixed answer to a clash and returns the number of messages, so
    // 0 means nothing was reported.
    auto rename = [&](const fs::path& file, TModalResult answer, bool copies) {
        TVUXStringList files, messages;
        files.Add(W(file));
        TQEKRenameOptions options;
        options.WorkWithCopies = copies;
        TZOLVATEFileHelper::RenameFiles(
            &files, options, nullptr, &messages, {}, &generator,
            [answer](const UnicodeString&, const UnicodeString&) { return answer; });
        return messages.GetCount();
    };
    const fs::path target = root / "in" / "Same - Name.flac";
    // The target doesn't exist yet, so the answer No has no effect and the file simply gets its
    // new name.
    EXPECT_EQ(rename(a, mrNo, false), 0);
    ASSERT_TRUE(fs::exists(target));
    // A copy under a free name, the original kept.
    EXPECT_EQ(rename(b, mrOk, true), 0);
    EXPECT_TRUE(fs::exists(root / "in" / "Same - Name (2).flac"));
    EXPECT_TRUE(fs::exists(b));
    // Replace: the target takes the file in one rename.
    EXPECT_EQ(rename(b, mrYes, false), 0);
    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(zolv::testing::ReadFileBytes(target), bytesB);
    // Cancel ends the batch with the file left.
    const fs::path c = Make("c.flac", "Same", "Name");
    // Cancel counts as a reported problem here, hence the one message.
    EXPECT_EQ(rename(c, mrCancel, false), 1);
    EXPECT_TRUE(fs::exists(c));
}

TEST_F(RenameByTemplate, NamesTheFileSystemRefusesAreReported) {
    // 200 Cyrillic letters: a name part within the generator's 255 characters but 400 bytes, more
    // than the file system takes.
    std::string longTitle;
    for (int i = 0; i < 200; ++i)
        longTitle += "\xD0\x96";
    // The slash, colon, question mark and asterisk in the second file's tags each become an
    // underscore: "A/B" and "x:y?*" give "A_B - x_y__". The slash in a tag therefore makes no
    // folder.
    const fs::path a = Make("a.flac", "Artist", longTitle), b = Make("b.flac", "A/B", "x:y?*");
    const auto before = Tree(root);
    TVUXStringList files, messages;
    files.Add(W(a));
    files.Add(W(b));
    TQEKFileNameGenerator generator;
    generator.Template = u"%R - %T";
    // One file is renamed: the refusal of the first doesn't stop the batch before the second.
    EXPECT_EQ(TZOLVATEFileHelper::RenameFiles(&files, {}, nullptr, &messages, {}, &generator), 1);
    ASSERT_EQ(messages.GetCount(), 1);
    EXPECT_NE(messages.GetString(0).find(u"too long"), UnicodeString::npos)
        << rtl::Utf16ToUtf8(messages.GetString(0));
    EXPECT_TRUE(fs::exists(a)) << "the refused file stays";
    // Characters other systems refuse are replaced in what tags contribute.
    EXPECT_TRUE(fs::exists(root / "in" / "A_B - x_y__.flac"));
    // The second file has a new name, so only the contents are compared, not the whole trees.
    EXPECT_EQ(Contents(Tree(root)), Contents(before));
}

} // namespace renamedialogtest
