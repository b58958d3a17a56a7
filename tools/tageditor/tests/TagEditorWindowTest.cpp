// The tag editor's window headless, on FLAC files sox made and mutagen tagged: a command line of
// names (one twice) lists each once; an edited title saved with the save action is what mutagen
// reads, and the focus moves on; "-path=" lists a folder and a second one replaces it; numbering
// three of five rows in table order; the numbering menu's format entries; deleting a file puts it
// in the Trash; an analysis run from the window writes its confirmed results.

#include "tools/tageditor/tests/TagEditorTestSupport.h"
#include "tools/tageditor/zATEAnalysisResultDialog.h"
#include "tools/tageditor/zATEMain.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/MessageBox.h"
#include "platform/win/Clock.h"
#include "platform/win/WinTray.h"
#include "platform/win/WinUser.h"
#include "platform/win/tests/IpcChild.h"
#include "runtime/audioinfo/NUQ.FileChangeNotifier.h"
#include "runtime/controls/VUX.Buttons.h"
#include "runtime/controls/VUX.Dialogs.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/controls/VUX.ProgressBars.h"
#include "runtime/controls/VUX.Slider.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.GlobalData.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/VUX.Editors.DropDown.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLVOptionsDialog.h"
#include "shared/dialogs/ZOLVErrorDialog.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Components.h"
#include "shared/dialogs/qte/ZOLV.QuickTagEditor.Menus.h"
#include "shared/sound/JEB.Devices.NULL.h"
#include "shared/sound/JEB.Player.Accessibility.h"
#include "shared/sound/JEB.Player.h"
#include "shared/sound/tests/PumpTestSupport.h"

#include <cstdlib>

using namespace atetest;

namespace {

class TagEditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ZOLV_REQUIRE_TOOL("sox");
        ZOLV_REQUIRE_TOOL("/usr/bin/python3");
        EnsureEngine();
        dir = zolv::testing::MakeTempDir("window");
        previous = TZOLVErrorDialog::SetDisplayProc(
            [this](const UnicodeString&, const UnicodeString& report) { shown.push_back(S(report)); });
        vcl::SetModalResponder([this](const vcl::ModalRequest& r) -> std::optional<Integer> {
            questions.push_back(S(r.text));
            if (r.kind == vcl::ModalRequest::MessageBox) return answer;
            if (auto* results = dynamic_cast<TZOLVATEAnalysisResultPreview*>(r.form)) {
                resultRows = results->lvResults->GetCount();
                return mrOk;
            }
            if (onForm) return onForm(r);
            return mrCancel;
        });
        // The program's options dialog, for this test only.
        OptionsDialogInitialize(Core());
        ATERegisterOptionPages();
        form.reset(rtl::New<TZOLVATEForm>());
    }
    void TearDown() override {
        form.reset();
        OptionsDialogFinalize();
        vcl::SetModalResponder(nullptr);
        TZOLVErrorDialog::SetDisplayProc(previous);
        fs::remove_all(dir);
    }
    fs::path Make(const fs::path& file, const std::string& title, int track) {
        MakeSox(file, 44100, {"synth", "1", "sine", std::to_string(300 + 100 * track), "vol", "0.3"});
        Tag(file, {{"title", title},
                   {"artist", "Artist"},
                   {"album", "Album"},
                   {"tracknumber", std::to_string(track)}});
        return file;
    }
    std::vector<std::string> Titles() const {
        std::vector<std::string> out;
        for (Integer i = 0; i < form->RowCount(); ++i)
            out.push_back(S(form->CellText(i, 3)));
        return out;
    }

    fs::path dir;
    std::unique_ptr<TZOLVATEForm> form;
    std::vector<std::string> shown, questions;
    Integer answer = IDOK;
    Integer resultRows = -1;
    // Answers the other modal forms (cancelled without it).
    std::function<std::optional<Integer>(const vcl::ModalRequest&)> onForm;
    TZOLVErrorDialog::TDisplayProc previous;
};

TEST_F(TagEditorWindow, FileListOnceEachAndSavingAnEditedTitle) {
    std::vector<fs::path> files;
    for (int i = 1; i <= 3; ++i)
        files.push_back(
            Make(dir / "list" / ("f" + std::to_string(i) + ".flac"), "Title " + std::to_string(i), i));
    zolv::testing::WriteFileBytes(dir / "list" / "notes.txt", "not audio");
    form->ProcessCommandLine(U(files[0]) + u"\r\n" + U(files[1]) + u"\r\n" + U(files[0]) + u"\r\n" +
                             U(files[2]) + u"\r\n" + U(dir / "list" / "notes.txt"));
    EXPECT_EQ(form->Mode(), 1);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Title 1", "Title 2", "Title 3"}));

    form->SelectRows({0}, 0);
    EXPECT_EQ(S(form->Controller()->GetFileName()), files[0].string());
    EXPECT_TRUE(form->pnlEdit->Visible());
    EXPECT_EQ(S(form->eTitle->Text()), "Title 1");
    form->cbTitle->SetChecked(true);
    form->eTitle->SetText(u"Новое имя");
    form->SaveTags();
    EXPECT_TRUE(shown.empty()) << shown[0];
    EXPECT_EQ(ReadTags(files[0]).at("title"), "Новое имя");
    EXPECT_EQ(ReadTags(files[1]).at("title"), "Title 2") << "only the edited file";
    EXPECT_EQ(S(form->CellText(0, 3)), "Новое имя") << "the row is read again";
    // One file saved: the focus moves to the next row.
    EXPECT_EQ(form->SelectedRows(), (std::vector<Integer>{1}));
    EXPECT_EQ(S(form->Controller()->GetFileName()), files[1].string());

    // Removing from the list leaves the file alone.
    form->RemoveSelectedFromList();
    EXPECT_EQ(form->RowCount(), 2);
    EXPECT_TRUE(fs::exists(files[1]));
    EXPECT_EQ(form->Files()->GetCount(), 2);
}

TEST_F(TagEditorWindow, PathSwitchListsAFolderAndASecondOneReplacesIt) {
    Make(dir / "a" / "1.flac", "A one", 1);
    Make(dir / "a" / "sub" / "2.flac", "A two", 2);
    Make(dir / "b" / "3.flac", "B three", 3);
    form->ProcessCommandLine(u"-path=" + U(dir / "a"));
    EXPECT_EQ(form->Mode(), 0);
    EXPECT_EQ(S(form->SelectedFolder()), (dir / "a").string());
    EXPECT_EQ(Titles(), (std::vector<std::string>{"A one"}));
    form->cbSubfolders->Click();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"A one", "A two"}));

    // As a second start hands it over: WM_COPYDATA to the window.
    ASSERT_TRUE(SendDataToHandle(form->Handle(), u"-path=" + U(dir / "b") + u"/"));
    ASSERT_TRUE(pumptest::PumpUntil([&] { return form->SelectedFolder() == U(dir / "b"); }, 20000));
    EXPECT_EQ(Titles(), (std::vector<std::string>{"B three"}));
}

TEST_F(TagEditorWindow, NumberingThreeOfFiveRowsInTableOrder) {
    std::vector<fs::path> files;
    for (int i = 1; i <= 5; ++i)
        files.push_back(Make(dir / "n" / ("t" + std::to_string(i) + ".flac"), "T" + std::to_string(i), 9));
    form->ProcessCommandLine(u"-path=" + U(dir / "n"));
    ASSERT_EQ(form->RowCount(), 5);
    const std::string untouched = zolv::testing::ReadFileBytes(files[1]);
    form->SelectRows({0, 2, 4}, 2);
    // Cancelling the question numbers nothing.
    answer = IDCANCEL;
    form->Numerate(1);
    EXPECT_EQ(ReadTags(files[0]).at("tracknumber"), "9");
    answer = IDOK;
    form->Numerate(1);
    // FLAC keeps the total beside the number.
    for (const auto& [file, number] : {std::pair{files[0], "01"}, {files[2], "02"}, {files[4], "03"}}) {
        const auto tags = ReadTags(file);
        EXPECT_EQ(tags.at("tracknumber") + "/" + tags.at("tracktotal"), std::string(number) + "/03") << file;
    }
    EXPECT_EQ(zolv::testing::ReadFileBytes(files[1]), untouched);
    EXPECT_EQ(S(form->CellText(2, 0)), "02/03");
}

// The menu's format entries keep each file's own number and total and only change how they are
// written; a file without a number stays as it was. Each entry starts from the same two files.
TEST_F(TagEditorWindow, NumberingMenuFormatEntriesRewriteTheFilesOwnNumbers) {
    const fs::path numbered = Make(dir / "m" / "a.flac", "A", 3);
    Tag(numbered, {{"tracktotal", "12"}});
    const fs::path bare = dir / "m" / "b.flac";
    MakeSox(bare, 44100, {"synth", "1", "sine", "440", "vol", "0.3"});
    Tag(bare, {{"title", "B"}});
    const fs::path originals = dir / "originals";
    fs::create_directories(originals);
    fs::copy_file(numbered, originals / "a.flac");
    fs::copy_file(bare, originals / "b.flac");
    const std::string bareBytes = zolv::testing::ReadFileBytes(bare);
    form->ProcessCommandLine(u"-path=" + U(dir / "m"));
    ASSERT_EQ(form->RowCount(), 2);

    struct Case {
        int entry;
        const char* caption;
        const char* cell;
        const char* number;
        const char* total; // "" when the file has none
    };
    const Case cases[] = {
        {2, "Format numbers as X", "3", "3", ""},
        {3, "Format numbers as XX", "03", "03", ""},
        {4, "Format numbers as XX/XX", "03/12", "03", "12"},
        {5, "Format numbers as XXX", "003", "003", ""},
        {6, "Format numbers as XXX/XXX", "003/012", "003", "012"},
    };
    TMenuItem* items = form->pmNumber->Items();
    EXPECT_EQ(S(items->Items(0)->Caption()), "Number tracks (XX)");
    EXPECT_EQ(S(items->Items(1)->Caption()), "Number tracks (XX/XX)");
    for (const Case& c : cases) {
        fs::copy_file(originals / "a.flac", numbered, fs::copy_options::overwrite_existing);
        fs::copy_file(originals / "b.flac", bare, fs::copy_options::overwrite_existing);
        form->RefreshList();
        form->SelectRows({0, 1}, 0);
        questions.clear();
        EXPECT_EQ(S(items->Items(c.entry)->Caption()), c.caption);
        items->Items(c.entry)->Click();
        EXPECT_EQ(questions.size(), 1u) << c.caption;
        auto tags = ReadTags(numbered);
        EXPECT_EQ(tags["tracknumber"], c.number) << c.caption;
        EXPECT_EQ(tags["tracktotal"], c.total) << c.caption;
        EXPECT_EQ(S(form->CellText(0, 0)), c.cell) << c.caption;
        EXPECT_EQ(zolv::testing::ReadFileBytes(bare), bareBytes) << c.caption;
    }

    // The last entry switches the question off.
    TMenuItem* confirm = items->Items(7);
    ASSERT_TRUE(confirm->Checked());
    confirm->Click();
    EXPECT_FALSE(confirm->Checked());
    EXPECT_FALSE(form->AutoNumConfirmation);
    questions.clear();
    form->SelectRows({0}, 0);
    items->Items(2)->Click();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(ReadTags(numbered)["tracknumber"], "3");
}

TEST_F(TagEditorWindow, DeletingMovesTheFileToTheTrash) {
    const fs::path a = Make(dir / "d" / "keep.flac", "Keep", 1);
    const fs::path b = Make(dir / "d" / "gone.flac", "Gone", 2);
    form->ProcessCommandLine(u"-path=" + U(dir / "d"));
    ASSERT_EQ(form->RowCount(), 2);
    const Integer row = S(form->CellText(0, 3)) == "Gone" ? 0 : 1;
    form->SelectRows({row}, row);
    answer = IDCANCEL;
    form->DeleteSelectedFiles();
    EXPECT_TRUE(fs::exists(b));
    answer = IDOK;
    form->DeleteSelectedFiles();
    EXPECT_FALSE(fs::exists(b));
    EXPECT_TRUE(fs::exists(a));
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Keep"}));
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(fs::exists(fs::path(data) / "Trash" / "files" / "gone.flac"));
    fs::remove_all(fs::path(data) / "Trash");
}

TEST_F(TagEditorWindow, AnalysisFromTheWindowWritesConfirmedResults) {
    ZOLV_REQUIRE_TOOL("metaflac");
    const fs::path a = Make(dir / "rg" / "a.flac", "A", 1);
    form->ProcessCommandLine(U(a));
    form->SelectRows({0}, 0);
    form->Analyze(ateRGPerFile);
    ASSERT_TRUE(
        pumptest::PumpUntil([&] { return !form->Analyzer()->Active() && resultRows >= 0; }, kBoundMs));
    EXPECT_EQ(resultRows, 1);
    const double want =
        MetaflacReplayGain({fs::copy_file(a, dir / "copy.flac") ? dir / "copy.flac" : a})[0].at(
            "replaygain_track_gain");
    EXPECT_NEAR(Number(ReadTags(a), "replaygain_track_gain"), want, 0.1);
}

} // namespace

namespace {

// An MP3 with an ID3v2 and an APE tag, and mutagen's view of both titles ("-" for a missing tag).
const char* const kTwoTagsScript = R"PY(
import sys
from mutagen.id3 import ID3, TIT2, ID3NoHeaderError
from mutagen.apev2 import APEv2, APENoHeaderError
action, path = sys.argv[1], sys.argv[2]
if action == 'write':
    id3 = ID3(); id3.add(TIT2(encoding=3, text=[sys.argv[3]])); id3.save(path)
    ape = APEv2(); ape['Title'] = sys.argv[3]; ape.save(path)
else:
    try: a = str(ID3(path)['TIT2'].text[0])
    except (ID3NoHeaderError, KeyError): a = '-'
    try: b = str(APEv2(path)['Title'])
    except (APENoHeaderError, KeyError): b = '-'
    print(a + '|' + b)
)PY";

std::string BothTitles(const fs::path& file) {
    std::string out;
    EXPECT_EQ(zolv::testing::RunTool({"/usr/bin/python3", "-c", kTwoTagsScript, "read", file.string()}, &out),
              0);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

} // namespace

// The apply-to box limits the save to the listed tag kinds, the delete-tag box removes the listed
// ones; both go off after the save, while the ticked fields stay ticked for the next edit.
TEST_F(TagEditorWindow, ApplyToAndDeleteTagBoxesAndFieldMarksThatSurviveTheSave) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    const fs::path wav = MakeSox(dir / "src.wav", 44100, {"synth", "1", "sine", "440", "vol", "0.3"});
    struct Case {
        const char* name;
        bool applyTo;
        const char16_t* applyNames;
        bool remove;
        const char16_t* removeNames;
        const char* want;
    };
    const Case cases[] = {
        {"both", false, u"", false, u"", "New|New"},
        {"apply to ID3v2", true, u"ID3v2", false, u"", "New|Old"},
        {"apply to APE", true, u"APE", false, u"", "Old|New"},
        {"remove APE", false, u"", true, u"APE", "New|-"},
        {"box off: list unused", false, u"ID3v2", false, u"APE", "New|New"},
    };
    for (const Case& c : cases) {
        const fs::path folder = dir / c.name;
        std::vector<fs::path> files;
        for (const char* n : {"a.mp3", "b.mp3"}) {
            files.push_back(Convert(wav, folder / n, {"-c:a", "libmp3lame", "-b:a", "64k"}));
            ASSERT_EQ(zolv::testing::RunTool(
                          {"/usr/bin/python3", "-c", kTwoTagsScript, "write", files.back().string(), "Old"}),
                      0);
        }
        form->ProcessCommandLine(u"-path=" + U(folder));
        ASSERT_EQ(form->RowCount(), 2) << c.name;
        form->SelectRows({0}, 0);
        const fs::path first = S(form->Controller()->GetFileName());
        form->cbTitle->SetChecked(true);
        form->eTitle->SetText(u"New");
        form->cbApplyTo->SetChecked(c.applyTo);
        form->ccbApplyTo->SetText(c.applyNames);
        form->cbDeleteTag->SetChecked(c.remove);
        form->ccbDeleteTag->SetText(c.removeNames);
        form->SaveTags();
        EXPECT_TRUE(shown.empty()) << c.name << ": " << (shown.empty() ? "" : shown[0]);
        shown.clear();
        EXPECT_EQ(BothTitles(first), c.want) << c.name;
        EXPECT_EQ(BothTitles(files[0] == first ? files[1] : files[0]), "Old|Old") << c.name;
        EXPECT_FALSE(form->cbApplyTo->GetChecked()) << c.name;
        EXPECT_FALSE(form->cbDeleteTag->GetChecked()) << c.name;
        // The focus moved on; the title stays ticked with the next file's own value.
        EXPECT_EQ(form->SelectedRows(), (std::vector<Integer>{1})) << c.name;
        EXPECT_TRUE(form->cbTitle->GetChecked()) << c.name;
        EXPECT_EQ(S(form->eTitle->Text()), "Old") << c.name;
    }
    // On the last row the save reloads it, the marks kept as well.
    form->eTitle->SetText(u"Last");
    form->SaveTags();
    EXPECT_TRUE(form->cbTitle->GetChecked());
    EXPECT_EQ(S(form->eTitle->Text()), "Last");
    EXPECT_EQ(BothTitles(S(form->Controller()->GetFileName())), "Last|Last");
}

namespace {

// mutagen's view of a FLAC file's pictures: "count md5-of-the-first", or "0".
const char* const kPicturesScript = R"PY(
import sys, hashlib
from mutagen.flac import FLAC, Picture
action, path = sys.argv[1], sys.argv[2]
f = FLAC(path)
if action == 'add':
    p = Picture(); p.type = 3; p.mime = 'image/png'; p.data = open(sys.argv[3], 'rb').read()
    f.add_picture(p); f.save()
else:
    print('%d %s' % (len(f.pictures), hashlib.md5(f.pictures[0].data).hexdigest() if f.pictures else ''))
)PY";

std::string Pictures(const fs::path& file) {
    std::string out;
    EXPECT_EQ(
        zolv::testing::RunTool({"/usr/bin/python3", "-c", kPicturesScript, "read", file.string()}, &out), 0);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::string Md5(const fs::path& file) {
    std::string out;
    EXPECT_EQ(zolv::testing::RunTool({"md5sum", file.string()}, &out), 0);
    return out.substr(0, 32);
}

} // namespace

// The edit page's album-art field: a picture added from a file is embedded (mutagen sees its
// bytes) and the picture column says so; removing it takes it out; a picture only shown while
// another field is edited stays as it was.
TEST_F(TagEditorWindow, AlbumArtFieldAddsAndRemovesThePicture) {
    ZOLV_REQUIRE_TOOL("convert");
    const fs::path bare = Make(dir / "art" / "a.flac", "A", 1);
    const fs::path covered = Make(dir / "art" / "b.flac", "B", 2);
    const fs::path jpeg = dir / "cover.jpg", png = dir / "cover.png";
    ASSERT_EQ(zolv::testing::RunTool({"convert", "-size", "40x30", "xc:red", jpeg.string()}), 0);
    ASSERT_EQ(zolv::testing::RunTool({"convert", "-size", "20x20", "xc:blue", png.string()}), 0);
    ASSERT_EQ(zolv::testing::RunTool(
                  {"/usr/bin/python3", "-c", kPicturesScript, "add", covered.string(), png.string()}),
              0);
    const std::string coveredPicture = Pictures(covered);
    form->ProcessCommandLine(u"-path=" + U(dir / "art"));
    ASSERT_EQ(form->RowCount(), 2);
    const Integer a = S(form->CellText(0, 3)) == "A" ? 0 : 1, b = 1 - a;
    EXPECT_EQ(S(form->CellText(a, 11)), "0");
    EXPECT_EQ(S(form->CellText(b, 11)), "1");

    form->SelectRows({a}, a);
    EXPECT_FALSE(form->adAlbumArt->HasPicture());
    TZOLVQuickTagEditorAlbumArtDisplayMenu* menu = form->Controller()->AlbumArtMenu();
    menu->ChooseImageToLoad = [&](const UnicodeString&, const UnicodeString&) { return U(jpeg); };
    menu->LoadClick(nullptr);
    ASSERT_TRUE(form->adAlbumArt->HasPicture());
    EXPECT_TRUE(form->cbCoverArt->GetChecked());
    EXPECT_TRUE(form->cbEmbedCover->GetChecked());
    form->SaveTags();
    EXPECT_TRUE(shown.empty()) << shown[0];
    EXPECT_EQ(Pictures(bare), "1 " + Md5(jpeg));
    EXPECT_EQ(S(form->CellText(a, 11)), "1");

    // The next row (the focus moved on) has its own picture: shown, and kept by a title edit.
    ASSERT_EQ(form->SelectedRows(), (std::vector<Integer>{b}));
    EXPECT_TRUE(form->adAlbumArt->HasPicture());
    form->cbTitle->SetChecked(true);
    form->eTitle->SetText(u"B2");
    form->SaveTags();
    EXPECT_EQ(ReadTags(covered).at("title"), "B2");
    EXPECT_EQ(Pictures(covered), coveredPicture);

    form->SelectRows({a}, a);
    ASSERT_TRUE(form->adAlbumArt->HasPicture());
    menu->RemoveClick(nullptr);
    form->cbCoverArt->SetChecked(true);
    form->SaveTags();
    EXPECT_EQ(Pictures(bare), "0");
    EXPECT_EQ(S(form->CellText(a, 11)), "0");
}

// The tag columns say which tags a file has: "+" with values, "-" empty, nothing without one;
// grouping by folder puts each folder's rows together under its name.
TEST_F(TagEditorWindow, TagPresenceColumnsAndGroupingByFolder) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    ZOLV_REQUIRE_TOOL("lame");
    ZOLV_REQUIRE_TOOL("metaflac");
    const fs::path wav = MakeSox(dir / "src.wav", 44100, {"synth", "1", "sine", "440", "vol", "0.3"});
    const fs::path mp3 = Convert(wav, dir / "g" / "b" / "both.mp3", {"-c:a", "libmp3lame", "-b:a", "64k"});
    ASSERT_EQ(zolv::testing::RunTool({"/usr/bin/python3", "-c", kTwoTagsScript, "write", mp3.string(), "T"}),
              0);
    const fs::path bare = dir / "g" / "a" / "bare.mp3";
    fs::create_directories(bare.parent_path());
    ASSERT_EQ(zolv::testing::RunTool({"lame", "--silent", "-b", "64", wav.string(), bare.string()}), 0);
    const fs::path flac = Make(dir / "g" / "a" / "c.flac", "C", 1);
    // sox leaves a comment of its own; metaflac takes every value out, the comment block stays.
    const fs::path empty =
        MakeSox(dir / "g" / "b" / "empty.flac", 44100, {"synth", "1", "sine", "440", "vol", "0.3"});
    ASSERT_EQ(zolv::testing::RunTool({"metaflac", "--remove-all-tags", empty.string()}), 0);
    const fs::path m4a = Convert(wav, dir / "g" / "m.m4a", {"-c:a", "aac", "-metadata", "title=M"});
    form->cbSubfolders->SetChecked(true);
    form->ProcessCommandLine(u"-path=" + U(dir / "g"));
    ASSERT_EQ(form->RowCount(), 5);
    std::map<std::string, std::string> presence;
    for (Integer r = 0; r < form->RowCount(); ++r) {
        std::string cells;
        for (Integer c = 12; c <= 17; ++c)
            cells += (S(form->CellText(r, c)) + ".");
        presence[fs::path(S(form->Row(r)->Tag->GetFileName())).filename().string()] = cells;
    }
    //                            ID3v1 ID3v2 APE WMA Vorbis M4A
    EXPECT_EQ(presence["both.mp3"], ".+.+....");
    EXPECT_EQ(presence["bare.mp3"], "......");
    EXPECT_EQ(presence["c.flac"], "....+..");
    EXPECT_EQ(presence["empty.flac"], "....-..");
    EXPECT_EQ(presence["m.m4a"], ".....+.");

    form->SetGroupByFolder(true);
    std::vector<std::string> groups;
    for (Integer r = 0; r < form->RowCount(); ++r) {
        TVUXListViewGroupInfo* group = form->lvTable->Items()->GetItem(r)->Group();
        ASSERT_NE(group, nullptr);
        const std::string folder = fs::path(S(form->Row(r)->Tag->GetFileName())).parent_path().string();
        EXPECT_EQ(S(group->Caption()), folder);
        if (groups.empty() || groups.back() != folder) groups.push_back(folder);
    }
    EXPECT_EQ(groups.size(), 3u) << "each folder's rows together";
    form->SetGroupByFolder(false);
    EXPECT_EQ(form->lvTable->Items()->GetItem(0)->Group(), nullptr);
}

// Files and folders dropped on the table join the file list (folders with their subfolders,
// each file once); "Jump to" offers the tree's folder and selects the one typed; "Show in
// folder" asks the desktop's file manager over the session bus to show the focused file.
TEST_F(TagEditorWindow, DropJumpToAndShowInFolder) {
    ZOLV_REQUIRE_TOOL("dbus-daemon");
    const fs::path one = Make(dir / "drop" / "one.flac", "One", 1);
    Make(dir / "drop" / "sub" / "two.flac", "Two", 2);
    const fs::path three = Make(dir / "other" / "three #3.flac", "Three", 3);
    zolv::testing::WriteFileBytes(dir / "other" / "notes.txt", "not audio");
    TVUXStringList dropped;
    for (const fs::path& p : {dir / "drop", one, three, dir / "other" / "notes.txt"})
        dropped.Add(U(p));
    form->DropFiles(&dropped);
    EXPECT_EQ(form->Mode(), 1);
    std::vector<std::string> titles = Titles();
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"One", "Three", "Two"}));

    form->ProcessCommandLine(u"-path=" + U(dir / "drop"));
    std::string offered;
    onForm = [&](const vcl::ModalRequest& r) -> std::optional<Integer> {
        auto* query = dynamic_cast<TVUXInputQueryDialog*>(r.form);
        if (!query) return mrCancel;
        offered = S(query->Edit()->Text());
        query->Edit()->SetText(U(dir / "other") + u"/ ");
        return mrOk;
    };
    form->JumpTo();
    EXPECT_EQ(offered, (dir / "drop").string());
    EXPECT_EQ(S(form->SelectedFolder()), (dir / "other").string());
    ASSERT_EQ(Titles(), (std::vector<std::string>{"Three"}));

    // A private bus with a stand-in file manager that logs its calls.
    const fs::path bus = dir / "bus";
    fs::create_directories(bus);
    zolv::testing::WriteFileBytes(
        bus / "bus.conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:path=" +
            (bus / "socket").string() +
            "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            "<allow own=\"*\"/></policy></busconfig>\n");
    ipctest::Child daemon("/usr/bin/dbus-daemon",
                          {"--config-file=" + (bus / "bus.conf").string(), "--nofork", "--print-address=1"});
    const std::string address = daemon.Read();
    ASSERT_EQ(address.rfind("unix:", 0), 0u) << address;
    zolv::testing::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", address);
    ipctest::Child fileManager(
        "/usr/bin/python3", {ZOLV_TEST_SOURCE_DIR "/../../../runtime/foundation/tests/data/dbus_standins.py",
                             (bus / "calls").string(), address, "filemanager"});
    ASSERT_EQ(fileManager.Read(), "ready");
    form->SelectRows({0}, 0);
    EXPECT_TRUE(form->ShowInFolder());
    const std::string calls = zolv::testing::ReadFileBytes(bus / "calls");
    EXPECT_EQ(calls.rfind("ShowItems file://" + (dir / "other").string() + "/three%20%233.flac startup=", 0),
              0u)
        << calls;
}

// The preview player plays the focused file (here on the null output) with its panel in the
// address's place; a lock of another file leaves it playing, while saving the played file (the
// tag editor locks it first) stops it.
TEST_F(TagEditorWindow, PreviewPlayerStopsWhenItsFileIsLocked) {
    const fs::path a = Make(dir / "p" / "a.flac", "A", 1);
    Make(dir / "p" / "b.flac", "B", 2);
    MakeSox(a, 44100, {"synth", "30", "sine", "440", "vol", "0.3"});
    Tag(a, {{"title", "A"}});
    form->ProcessCommandLine(u"-path=" + U(dir / "p"));
    ASSERT_EQ(form->RowCount(), 2);
    const Integer row = S(form->CellText(0, 3)) == "A" ? 0 : 1;
    TJEBDeviceParams params;
    params.DeviceName = TJEBNullDevice::DeviceName;
    form->Player()->SetDeviceParams(params);
    form->SelectRows({row}, row);
    EXPECT_FALSE(form->pnlPlayer->Visible());
    form->PlayFocused();
    ASSERT_TRUE(pumptest::PumpUntil([&] { return form->Player()->GetState() == opsPlay; }, 20000));
    EXPECT_TRUE(form->pnlPlayer->Visible());
    EXPECT_FALSE(form->lbAddress->Visible());
    EXPECT_EQ(S(form->lbPlayerFile->Caption()), "a.flac");
    form->slPlayerVolume->SetPosition(50);
    EXPECT_FLOAT_EQ(form->Player()->VolumeSettings().Level(), 0.5f);

    FileChangeNotifier()->Lock(U(dir / "p" / "b.flac"));
    FileChangeNotifier()->Unlock(U(dir / "p" / "b.flac"));
    EXPECT_EQ(form->Player()->GetState(), opsPlay);

    form->cbTitle->SetChecked(true);
    form->eTitle->SetText(u"A2");
    form->SaveTags();
    EXPECT_EQ(ReadTags(a).at("title"), "A2");
    ASSERT_TRUE(pumptest::PumpUntil([&] { return form->Player()->GetState() == opsStop; }, 20000));
    EXPECT_FALSE(form->pnlPlayer->Visible());
    EXPECT_TRUE(form->lbAddress->Visible());
}

// The splitters, the table's columns, the grouping and the player's volume are saved and come
// back in a new window.
TEST_F(TagEditorWindow, LayoutSettingsAreSavedAndRestored) {
    const fs::path iniFile = dir / "ZOLV3ate.ini";
    {
        TVUXIniFile fresh(U(iniFile));
        form->ConfigLoad(&fresh);
        EXPECT_TRUE(form->GetGroupByFolder()) << "grouped by default";
    }
    form->pnlLeft->SetWidth(321);
    form->pnlBottom->SetHeight(233);
    form->lvTable->GetColumns()->GetItem(3)->SetWidth(222);
    form->lvTable->GetColumns()->GetItem(5)->SetVisible(false);
    form->SetGroupByFolder(false);
    form->Player()->VolumeSettings().SetLevel(0.25f);
    DefaultCodePage = 1251;
    {
        TVUXIniFile ini(U(iniFile));
        form->ConfigSave(&ini);
        ini.UpdateFile();
    }
    DefaultCodePage = 0;
    form.reset(rtl::New<TZOLVATEForm>());
    EXPECT_NE(form->pnlLeft->Width(), 321);
    TVUXIniFile ini(U(iniFile));
    form->ConfigLoad(&ini);
    EXPECT_EQ(form->pnlLeft->Width(), 321);
    EXPECT_EQ(form->pnlBottom->Height(), 233);
    EXPECT_EQ(form->lvTable->GetColumns()->GetItem(3)->Width(), 222);
    EXPECT_FALSE(form->lvTable->GetColumns()->GetItem(5)->Visible());
    EXPECT_TRUE(form->lvTable->GetColumns()->GetItem(4)->Visible());
    EXPECT_FALSE(form->GetGroupByFolder());
    EXPECT_FLOAT_EQ(form->Player()->VolumeSettings().Level(), 0.25f);
    EXPECT_EQ(DefaultCodePage.load(), 1251u);
    DefaultCodePage = 0;
}

namespace {
class RecordingTaskbar final : public win::TaskbarProgressSink {
public:
    void SetProgress(double fraction, bool visible) override { calls.emplace_back(fraction, visible); }
    std::vector<std::pair<double, bool>> calls;
};
} // namespace

// The Settings button opens the options dialog, whose sound output page reaches the preview
// player through the core; the progress box's position shows on the taskbar entry and goes
// when it finishes.
TEST_F(TagEditorWindow, SettingsButtonAndTaskbarProgress) {
    form->btnSettings->Click();
    ASSERT_NE(OptionsDialog(), nullptr);
    EXPECT_TRUE(OptionsDialog()->Visible());
    EXPECT_EQ(SoundOutGetCurrentPlayer(), form->Player());
    // Sound output with its conversion page, network, plug-ins, language.
    EXPECT_GE(OptionsFrames()->GetCount(), 5);

    auto sink = std::make_shared<RecordingTaskbar>();
    win::SetTaskbarProgressSink(sink);
    win::FakeClock clock;
    win::Clock* previousClock = win::SetClock(&clock);
    form->pbProgress->StartProgress(false);
    clock.Advance(1000);
    form->pbProgress->Progress(40);
    form->pbProgress->StopProgress();
    win::SetClock(previousClock);
    win::SetTaskbarProgressSink(nullptr);
    ASSERT_GE(sink->calls.size(), 2u);
    EXPECT_TRUE(std::find(sink->calls.begin(), sink->calls.end(), std::pair<double, bool>(0.4, true)) !=
                sink->calls.end());
    EXPECT_FALSE(sink->calls.back().second) << "cleared at the end";
}
