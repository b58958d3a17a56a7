// The tag editor's batch tools on temporary trees of files sox made and mutagen tagged: renaming
// by a table of templates (tags that name folders or climb out stay inside the target folder),
// clashes answered "no to all", a target that is a hard link of the source, a read-only target
// folder, copies; tags from file names by a table of templates with an unticked file left byte
// for byte; a Cyrillic title transliterated.

#include "tools/tageditor/tests/TagEditorTestSupport.h"
#include "tools/tageditor/zATEAutoTag.h"

#include "runtime/controls/VUX.ListView.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/core/QEK.Editor.Tools.RenameDialog.h"
#include "shared/core/QEK.Editor.Tools.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace atetest;

namespace {

// Each test builds its own tree of tagged files in a fresh temporary folder, runs the editor's
// real helper, dialog or case editor on it, and then judges the result from disk: file names,
// whole bytes and tags read back. Make supplies the input files, Rename carries the options,
// template and clash question to the helper, and Below lists what a folder holds afterwards. Bytes
// that must survive are read before the tool runs, since the source may be gone after it.
class BatchTools : public ::testing::Test {
protected:
    void SetUp() override {
        ZOLV_REQUIRE_TOOL("sox");
        ZOLV_REQUIRE_TOOL("/usr/bin/python3");
        EnsureEngine();
        dir = zolv::testing::MakeTempDir("batch");
    }
    // The folder "locked" gets its write permission back first: a failed ASSERT can leave a test
    // while it is still 0555, and its files could then not be deleted. In tests that never made
    // that folder the chmod fails and its result is ignored.
    void TearDown() override {
        ::chmod((dir / "locked").c_str(), 0755);
        fs::remove_all(dir);
    }
    // The audio is the same 0.3 second tone each time, so files differ by their tags. The path is
    // returned so that a call can stand inside a list of files.
    fs::path Make(const fs::path& file, const std::map<std::string, std::string>& tags) {
        MakeSox(file, 44100, {"synth", "0.3", "sine", "440", "vol", "0.3"});
        Tag(file, tags);
        return file;
    }
    // Every regular file below the folder, relative, sorted.
    std::vector<std::string> Below(const fs::path& folder) const {
        std::vector<std::string> out;
        // The iterator throws when the folder is missing, so callers create it first. Empty
        // folders leave no trace in the result.
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) out.push_back(fs::relative(e.path(), folder).string());
        // Directory order is unspecified; without the sort a comparison with a fixed list could
        // fail by chance.
        std::sort(out.begin(), out.end());
        return out;
    }
    // The result is the number of files renamed or copied, and what went wrong per file lands in
    // messages. An empty question means that no clash callback is given. The list and the
    // generator are locals, so they serve this one call only.
    Integer Rename(const std::vector<fs::path>& files, const std::string& templ,
                   const TQEKRenameOptions& options, TVUXStringList& messages,
                   const TQEKRenameReplaceQuestion& question = {}) {
        TVUXStringList list;
        for (const fs::path& f : files)
            list.Add(U(f));
        TQEKFileNameGenerator generator;
        generator.Template = rtl::Utf8ToUtf16(templ);
        return TZOLVATEFileHelper::RenameFiles(&list, options, nullptr, &messages, {}, &generator, question);
    }
    fs::path dir;
};

TEST_F(BatchTools, RenameByTemplatesStaysInsideTheTargetFolder) {
    struct Case {
        std::map<std::string, std::string> tags;
        std::string templ, want;
    };
    // The templates carry no extension; the source's ".flac" is kept. A slash inside a tag turns
    // into an underscore, so "AC/DC" gives "AC_DC" and "../x" gives "_x", while the backslashes of
    // "%R\%A\%T" do make the folders Band/LP.
    const Case cases[] = {
        {{{"artist", "Band"}, {"title", "Song"}}, "%R - %T", "Band - Song.flac"},
        {{{"artist", "Band"}, {"title", "Song"}, {"tracknumber", "07"}}, "%tn. %T", "07. Song.flac"},
        // A tag's delimiters and dots never make or climb folders; the template's own do.
        {{{"artist", "AC/DC"}, {"title", "Back"}}, "%R - %T", "AC_DC - Back.flac"},
        {{{"artist", "../x"}, {"title", "Up"}}, "%R\\%T", "_x/Up.flac"},
        {{{"artist", "Band"}, {"album", "LP"}, {"title", "One"}}, "%R\\%A\\%T", "Band/LP/One.flac"},
    };
    for (const Case& c : cases) {
        // The cases share both folders, and a file left from the case before would show up in the
        // full listing below.
        fs::remove_all(dir / "in");
        fs::remove_all(dir / "out");
        const fs::path f = Make(dir / "in" / "source.flac", c.tags);
        const std::string bytes = zolv::testing::ReadFileBytes(f);
        TVUXStringList messages;
        TQEKRenameOptions options;
        options.MoveToFolder = true;
        options.MoveTo = U(dir / "out");
        fs::create_directories(dir / "out");
        EXPECT_EQ(Rename({f}, c.templ, options, messages), 1) << c.templ;
        // Comparing the whole listing also catches a stray second file, not just a missing one.
        EXPECT_EQ(Below(dir / "out"), std::vector<std::string>{c.want}) << c.templ;
        EXPECT_FALSE(fs::exists(f));
        if (fs::exists(dir / "out" / c.want))
            EXPECT_EQ(zolv::testing::ReadFileBytes(dir / "out" / c.want), bytes) << "moved whole";
        // Had the artist "../x" been used as it stands, out/../x would have made this very folder.
        EXPECT_FALSE(fs::exists(dir / "x")) << "nothing above the target folder";
    }
}

TEST_F(BatchTools, RenameClashesHardLinksReadOnlyFoldersAndCopies) {
    // "No to all": asked once, every later clash skipped.
    std::vector<fs::path> files;
    for (int i = 1; i <= 3; ++i) {
        files.push_back(Make(dir / "in" / ("s" + std::to_string(i) + ".flac"),
                             {{"artist", "A"}, {"title", "T" + std::to_string(i)}}));
        // Each target is taken beforehand: s1.flac, tagged A and T1, wants the name "A - T1.flac".
        zolv::testing::WriteFileBytes(dir / "in" / ("A - T" + std::to_string(i) + ".flac"), "existing");
    }
    TVUXStringList messages;
    int asked = 0;
    EXPECT_EQ(Rename(files, "%R - %T", {}, messages,
                     [&](const UnicodeString&, const UnicodeString&) {
                         ++asked;
                         return mrNoToAll;
                     }),
              0);
    // Three clashes but one question: the answer has to be remembered from file to file within the
    // call.
    EXPECT_EQ(asked, 1);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(zolv::testing::ReadFileBytes(dir / "in" / ("A - T" + std::to_string(i) + ".flac")),
                  "existing");
    // A skipped clash is still reported, one message for each of the three files.
    EXPECT_EQ(messages.GetCount(), 3);

    // A target that differs only in letter case is another file here: it is asked about.
    const fs::path lower = Make(dir / "case" / "a - t.flac", {{"artist", "A"}, {"title", "T"}});
    zolv::testing::WriteFileBytes(dir / "case" / "A - T.flac", "other file");
    asked = 0;
    EXPECT_EQ(Rename({lower}, "%R - %T", {}, messages,
                     [&](const UnicodeString&, const UnicodeString&) {
                         ++asked;
                         return mrNo;
                     }),
              0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(zolv::testing::ReadFileBytes(dir / "case" / "A - T.flac"), "other file");

    // A hard link of the source as the target: the same file, renamed without a question.
    const fs::path linked = Make(dir / "link" / "old.flac", {{"artist", "L"}, {"title", "K"}});
    const std::string bytes = zolv::testing::ReadFileBytes(linked);
    // Both names now lead to one inode. A plain POSIX rename between such names succeeds and
    // removes nothing, so the listing below checks that the old name is really gone.
    fs::create_hard_link(linked, dir / "link" / "L - K.flac");
    asked = 0;
    EXPECT_EQ(Rename({linked}, "%R - %T", {}, messages,
                     [&](const UnicodeString&, const UnicodeString&) {
                         ++asked;
                         return mrNo;
                     }),
              1);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(Below(dir / "link"), std::vector<std::string>{"L - K.flac"});
    EXPECT_EQ(zolv::testing::ReadFileBytes(dir / "link" / "L - K.flac"), bytes);

    // A read-only target folder: a message, both files stay.
    if (::geteuid() != 0) {
        // Root is left out because a 0555 folder doesn't stop its writes.
        const fs::path src = Make(dir / "ro" / "src.flac", {{"artist", "R"}, {"title", "O"}});
        const std::string srcBytes = zolv::testing::ReadFileBytes(src);
        fs::create_directories(dir / "locked");
        // The target has to be written before the chmod, as no file can be created there
        // afterwards.
        zolv::testing::WriteFileBytes(dir / "locked" / "R - O.flac", "kept");
        ::chmod((dir / "locked").c_str(), 0555);
        TVUXStringList failed;
        TQEKRenameOptions options;
        options.MoveToFolder = true;
        options.MoveTo = U(dir / "locked");
        // The answer is yes, so the zero comes from the folder's permissions and not from a
        // refusal.
        EXPECT_EQ(Rename({src}, "%R - %T", options, failed,
                         [](const UnicodeString&, const UnicodeString&) { return mrYes; }),
                  0);
        // An ASSERT, because the next line reads the first message.
        ASSERT_EQ(failed.GetCount(), 1);
        EXPECT_NE(S(failed.GetString(0)).find("R - O.flac"), std::string::npos) << S(failed.GetString(0));
        EXPECT_EQ(zolv::testing::ReadFileBytes(src), srcBytes);
        EXPECT_EQ(zolv::testing::ReadFileBytes(dir / "locked" / "R - O.flac"), "kept");
        ::chmod((dir / "locked").c_str(), 0755);
    }

    // Copies keep the originals; a replaced target gets the whole copy.
    const fs::path original = Make(dir / "copy" / "c.flac", {{"artist", "C"}, {"title", "P"}});
    fs::create_directories(dir / "copies");
    // The old content differs from the original's, so equal bytes at the end prove the
    // replacement.
    zolv::testing::WriteFileBytes(dir / "copies" / "C - P.flac", "old copy");
    TQEKRenameOptions copies;
    copies.MoveToFolder = true;
    copies.MoveTo = U(dir / "copies");
    copies.WorkWithCopies = true;
    EXPECT_EQ(Rename({original}, "%R - %T", copies, messages,
                     [](const UnicodeString&, const UnicodeString&) { return mrYes; }),
              1);
    EXPECT_TRUE(fs::exists(original));
    EXPECT_EQ(zolv::testing::ReadFileBytes(dir / "copies" / "C - P.flac"),
              zolv::testing::ReadFileBytes(original));
}

TEST_F(BatchTools, TagsFromFileNamesByTemplates) {
    struct Case {
        std::string name, templ;
        std::map<std::string, std::string> want;
        std::vector<Integer> columns;
    };
    // The columns follow the template's fields: album is 1, artist 2, title 4, track 5 and year 6.
    // The backslash in the last template matches the parent folder, so "LP/1999 - Tune.flac" gives
    // album LP, date 1999 and title Tune.
    const Case cases[] = {
        {"Band - Song.flac", "%artist% - %title%", {{"artist", "Band"}, {"title", "Song"}}, {2, 4}},
        {"03. Intro.flac", "%track%. %title%", {{"tracknumber", "03"}, {"title", "Intro"}}, {4, 5}},
        {"LP/1999 - Tune.flac",
         "%album%\\%year% - %title%",
         {{"album", "LP"}, {"date", "1999"}, {"title", "Tune"}},
         {1, 4, 6}},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "at");
        const fs::path f = Make(dir / "at" / c.name, {{"comment", "kept"}});
        // This name fits the first template too: were its tick ignored, the title "Untouched"
        // would become "File".
        const fs::path other = Make(dir / "at" / "Other - File.flac", {{"title", "Untouched"}});
        const std::string otherBytes = zolv::testing::ReadFileBytes(other);
        auto* dialog = rtl::New<TZOLVATEAutoTag>(nullptr);
        dialog->AutoTag()->Template = rtl::Utf8ToUtf16(c.templ);
        TVUXStringList list;
        list.Add(U(f));
        list.Add(U(other));
        dialog->Fill(&list);
        // Hidden columns are checked as well as shown ones, so a column left over from another
        // field fails the test.
        for (Integer col = 1; col < 7; ++col)
            EXPECT_EQ(dialog->ColumnVisible(col),
                      std::find(c.columns.begin(), c.columns.end(), col) != c.columns.end())
                << c.templ << " column " << col;
        // Item 1 is the second file added, so this relies on Fill keeping the order of the list.
        dialog->lvBefore->Items()->GetItem(1)->SetChecked(false);
        EXPECT_EQ(dialog->Save(), 1) << c.templ;
        // The dialog has no owner and is freed by hand, ahead of the ASSERT below that could leave
        // the test early.
        rtl::Free(dialog);
        const auto tags = ReadTags(f);
        for (const auto& [k, v] : c.want) {
            // Checked first because at() throws on a missing key.
            ASSERT_TRUE(tags.count(k)) << c.templ << ": " << k;
            EXPECT_EQ(tags.at(k), v) << c.templ << ": " << k;
        }
        // No template names this field, so saving must leave it alone.
        EXPECT_EQ(tags.at("comment"), "kept");
        EXPECT_EQ(zolv::testing::ReadFileBytes(other), otherBytes) << "an unticked file stays byte for byte";
    }
}

TEST_F(BatchTools, CaseChangeTransliteratesACyrillicTitle) {
    const fs::path f = Make(dir / "ru.flac", {{"title", "Привет мир"}, {"artist", "Группа"}});
    TQEKCaseEditor editor;
    editor.TransliterateMode = tetmTranslit;
    editor.CaseMode = tecmAllWordUpper;
    // Title alone is in the mask. It goes through both steps: "Привет мир" becomes Latin letters,
    // and the small first letter of the second word is raised, giving "Privet Mir".
    editor.ApplyToFields = TQEKQuickSetMaskFields{qsTitle};
    EXPECT_TRUE(editor.Process(U(f)));
    const auto tags = ReadTags(f);
    EXPECT_EQ(tags.at("title"), "Privet Mir");
    EXPECT_EQ(tags.at("artist"), "Группа") << "only the chosen field";
}

} // namespace
