/*
 * Checks the tag editor's tools that number tracks, build file names from tags, change letter case
 * and save a whole record. The table tests work on tags and records in memory. The others make a
 * small audio file in a temporary folder, run the tool on it and mostly read the fields back from
 * disk, so that they judge what was really written. Tests that need outside tools say so in their
 * first line.
 */
#include "shared/core/QEK.Editor.Tools.h"

#include "platform/rtl/UnicodeConv.h"
#include "runtime/audioinfo/tests/EditorTestSupport.h"
#include "runtime/foundation/VUX.INI.h"

#include <gtest/gtest.h>

using namespace editortest;
namespace fs = std::filesystem;

// A number or total of -1 means that the tag's own value is used, and a total of 0 means none. The
// tag "5" with format tnXXX_XXX and total 20 keeps its 5 and becomes "005/020". The format gives
// the least number of digits, so 123 stays "123" under tnXX.
TEST(TagEditorTools, NumberingTable) {
    struct Case {
        const char16_t* track;
        TQEKEditorNumerationFormat format;
        Integer number, total;
        bool changed;
        const char16_t* result;
    };
    const Case cases[] = {
        {u"", tnXX_XX, 3, -1, true, u"03"}, // no total: two digits alone
        {u"03", tnXX, 3, -1, false, u"03"},
        {u"3/12", tnXX_XX, -1, -1, true, u"03/12"}, // the tag's own number and total
        {u"", tnX, 7, 10, true, u"7"},
        {u"", tnXXX_XXX, 7, 12, true, u"007/012"},
        {u"", tnXXX_XXX, 7, 0, true, u"007"},
        {u"", tnXXX, 12, -1, true, u"012"},
        {u"", tnXX, 123, -1, true, u"123"},
        {u"5", tnXXX_XXX, -1, 20, true, u"005/020"},
        {u"abc", tnXX, -1, -1, false, u"abc"}, // no number to start from
        {u"", tnXX, -1, 5, false, u""},
    };
    for (const Case& c : cases) {
        TQEKTag tag;
        tag.SetTrack(c.track);
        // A marker value: when nothing changes, the call has to leave the caller's text as it was
        // and not empty it.
        UnicodeString text = u"untouched";
        EXPECT_EQ(TagsAutoNumerate(&tag, c.format, text, c.number, c.total), c.changed) << U8(c.track);
        EXPECT_EQ(U8(tag.GetTrack()), U8(c.result)) << U8(c.track) << " " << int(c.format);
        EXPECT_EQ(U8(text), c.changed ? U8(c.result) : "untouched");
    }
}

TEST(TagEditorTools, NumberingAFileSavesOnlyWhenSomethingChanged) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    const fs::path dir = zolv::testing::MakeTempDir("numbering");
    const fs::path f = dir / "n.flac";
    MakeAudio(f, {{"title", "Song"}, {"track", "3"}});
    UnicodeString text;
    // With -1 the 3 comes from the file, and together with the total of 9 it becomes "03/09". The
    // file stores the two in separate fields, which are checked one by one below.
    EXPECT_TRUE(TagsAutoNumerate(W(f), tnXX_XX, text, -1, 9));
    EXPECT_EQ(text, u"03/09");
    const auto after = Fields(f);
    EXPECT_EQ(after.at("vc:tracknumber"), "03");
    EXPECT_EQ(after.at("vc:tracktotal"), "09");
    EXPECT_EQ(after.at("vc:title"), "Song");

    // The same numbers again: nothing to write, the file is not touched.
    const std::string bytes = zolv::testing::ReadFileBytes(f);
    // The time is compared as well as the bytes, since writing the same content again would leave
    // the bytes equal and change only the time.
    const auto modified = fs::last_write_time(f);
    EXPECT_FALSE(TagsAutoNumerate(W(f), tnXX_XX, text, 3, 9));
    EXPECT_TRUE(zolv::testing::ReadFileBytes(f) == bytes);
    EXPECT_EQ(fs::last_write_time(f), modified);
    EXPECT_FALSE(TagsAutoNumerate(W(dir / "missing.mp3"), tnXX, text, 1, -1));
}

TEST(TagEditorTools, FileNamesFromTagsStayInsideTheirFolder) {
    struct Case {
        const char16_t* templ;
        const char16_t* artist;
        const char16_t* title;
        const char* expected;
    };
    // Slashes inside a tag turn into "_", while those of the template make folders. So the artist
    // "../../etc" first becomes ".._.._etc" and then loses its leading dots, which leaves
    // "_.._etc". A part made only of dots disappears, and if nothing is left the old name is used.
    const Case cases[] = {
        {u"%R - %T", u"Artist", u"Title", "Artist - Title.mp3"},
        {u"%R\\\\%A\\\\01 %T", u"Artist", u"Title", "Artist/Album/01 Title.mp3"},
        {u"%R/%A/%T", u"Artist", u"Title", "Artist/Album/Title.mp3"},
        // Tags cannot add folders, climb out or hide the file.
        {u"%R/%T", u"../../etc", u"passwd", "_.._etc/passwd.mp3"},
        {u"%R - %T", u"AC/DC", u"a\\b", "AC_DC - a_b.mp3"},
        {u"%T", u"", u"..", "old name.mp3"},
        {u"%R/%T", u"..", u".hidden", "hidden.mp3"},
        {u"%T", u"", u"x\u0001y\u001Fz\u007F!", "xyz!.mp3"},
        {u"%T", u"", u"a:b?c*", "a_b_c_.mp3"},
        // Nor can the template's own text.
        {u"../%T", u"", u"Title", "Title.mp3"},
        {u"/abs/./%T", u"", u"Title", "abs/Title.mp3"},
        // Every macro empty: the file's old name.
        {u"%R - %T", u"", u"", "old name.mp3"},
        {u"", u"Artist", u"Title", "old name.mp3"},
    };
    TNUQFileInfo record;
    // Supplies both the extension of every result and the name to fall back on.
    record.SetFileName(u"/music/src/old name.mp3");
    record.SetAlbum(u"Album");
    for (const Case& c : cases) {
        record.SetArtist(c.artist);
        record.SetTitle(c.title);
        const UnicodeString name = TagsGenerateFileName(c.templ, &record, 1);
        EXPECT_EQ(U8(name), c.expected) << U8(c.templ) << " / " << U8(c.artist) << " / " << U8(c.title);
        UnicodeString target;
        // Every generated name must also pass the folder check, so the generator and PlaceInFolder
        // have to agree on what a permitted name is.
        EXPECT_TRUE(TQEKFileNameGenerator::PlaceInFolder(u"/music/out", name, target)) << U8(name);
        EXPECT_EQ(target, u"/music/out/" + name);
    }
    // PlaceInFolder repairs nothing: an empty or absolute path, an empty, "." or ".." part and a
    // control character each make it return false, with the target left alone.
    for (const char16_t* bad : {u"", u"/etc/passwd", u"../x", u"a/../../x", u"a/./b", u"a//b", u"a/\u0001"}) {
        UnicodeString target = u"unchanged";
        EXPECT_FALSE(TQEKFileNameGenerator::PlaceInFolder(u"/music/out", bad, target)) << U8(bad);
        EXPECT_EQ(target, u"unchanged");
    }
}

TEST(TagEditorTools, GeneratorReplacesAndChangesCase) {
    TNUQFileInfo record;
    record.SetFileName(u"/music/x.flac");
    record.SetTitle(u"Some_Song_about_A");
    TQEKFileNameGenerator g;
    g.Template = u"%T";
    g.ReplaceFrom = u"_";
    g.ReplaceWith = u" ";
    EXPECT_EQ(g.Generate(&record, 0), u"Some Song about A.flac");
    // Case is ignored by default, so both the "a" of "about" and the final "A" become "o". With
    // ReplaceCaseSensitive set, only the small one does.
    g.ReplaceFrom = u"a";
    g.ReplaceWith = u"o";
    EXPECT_EQ(g.Generate(&record, 0), u"Some_Song_obout_o.flac");
    g.ReplaceCaseSensitive = true;
    EXPECT_EQ(g.Generate(&record, 0), u"Some_Song_obout_A.flac");
    // A replacement cannot make a folder climb out either.
    g.ReplaceFrom = u"Some";
    // Replacement comes before the path is cleaned, so here the slash does separate parts: ".." is
    // dropped, and ".._Song_about_A" loses its leading dots.
    g.ReplaceWith = u"../..";
    EXPECT_EQ(g.Generate(&record, 0), u"_Song_about_A.flac");
    // An empty ReplaceFrom turns the replacement off, although ReplaceWith still holds a value.
    g.ReplaceFrom.clear();
    g.CaseMode = tecmUpper;
    // The title is turned into Cyrillic and into capitals, while the extension stays ".flac":
    // neither mode touches it.
    g.TransliterateMode = tetmDetranslit;
    record.SetTitle(u"privet");
    EXPECT_EQ(U8(g.Generate(&record, 0)), U8(u"\u041f\u0420\u0418\u0412\u0415\u0422.flac"));
}

TEST(TagEditorTools, GeneratingFromAFileReadsItsTags) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    const fs::path dir = zolv::testing::MakeTempDir("generate");
    const fs::path f = dir / "source.flac";
    MakeAudio(f, {{"title", "Song"}, {"artist", "Band/Group"}});
    TQEKFileNameGenerator g;
    g.Template = u"%R - %T";
    // The slash in the artist read from the file is replaced just like one in a record held in
    // memory.
    EXPECT_EQ(g.Generate(W(f), 0), u"Band_Group - Song.flac");
    zolv::testing::WriteFileBytes(dir / "notes.txt", "text");
    // A file without readable tags leaves every macro empty and so keeps its own name.
    EXPECT_EQ(g.Generate(W(dir / "notes.txt"), 0), u"notes.txt");
}

TEST(TagEditorTools, CaseEditorSettingsAndProcessing) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    const fs::path dir = zolv::testing::MakeTempDir("caseeditor");
    TVUXIniFile ini;
    TQEKCaseEditor editor;
    editor.ApplyToFields = {qsTitle, qsArtist, qsAlbumPeak};
    editor.ApplyToTags = u"ID3v2;";
    editor.CaseMode = tecmUpper;
    editor.TransliterateMode = tetmTranslit;
    editor.ConfigSave(&ini, u"ATE.CaseEditor");
    // A fresh object is loaded, so the equal values can come only from the settings and not from
    // the editor that saved them.
    TQEKCaseEditor loaded;
    loaded.ConfigLoad(&ini, u"ATE.CaseEditor");
    EXPECT_EQ(loaded.ApplyToFields, editor.ApplyToFields);
    EXPECT_EQ(loaded.ApplyToTags, u"ID3v2;");
    EXPECT_EQ(loaded.CaseMode, tecmUpper);
    EXPECT_EQ(loaded.TransliterateMode, tetmTranslit);
    // A missing field set is empty; modes out of range fall back to none.
    ini.DeleteKey(u"ATE.CaseEditor", u"ApplyToFields");
    ini.WriteInteger(u"ATE.CaseEditor", u"CaseMode", 77);
    // Loads into an object that still holds the earlier values, so the checks also show that
    // loading resets what is missing or out of range and does not keep the old state.
    loaded.ConfigLoad(&ini, u"ATE.CaseEditor");
    EXPECT_TRUE(loaded.ApplyToFields.Empty());
    EXPECT_EQ(loaded.CaseMode, tecmNone);

    const fs::path f = dir / "case.mp3";
    // The title mixes Cyrillic and Latin letters, so that one field shows both the transliteration
    // and the change of case.
    MakeAudio(f,
              {{"title", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 title"},
               {"artist", "the artist"},
               {"album", "the album"}},
              true);
    editor.TransliterateMode = tetmTranslit;
    EXPECT_TRUE(editor.Process(W(f)));
    const auto after = Fields(f);
    EXPECT_EQ(after.at("id3:TIT2"), "PRIVET TITLE");
    EXPECT_EQ(after.at("id3:TPE1"), "THE ARTIST");
    // The album is not in ApplyToFields and must keep its small letters, although it lies in the
    // same tag as the two changed fields.
    EXPECT_EQ(after.at("id3:TALB"), "the album");
    // ID3v1 was not among the tags to change.
    EXPECT_NE(after.at("id3v1:title"), "PRIVET TITLE");
    EXPECT_FALSE(editor.Process(W(dir / "missing.mp3")));
}

TEST(TagEditorTools, SavingARecordWritesEveryField) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    const fs::path dir = zolv::testing::MakeTempDir("savetofile");
    const fs::path f = dir / "encoded.flac";
    // The old title has to be overwritten and the old comment has to vanish, because saving
    // replaces the file's fields and does not merge the record into them.
    MakeAudio(f, {{"title", "old"}, {"comment", "old comment"}});
    TNUQFileInfo record;
    record.SetTitle(u"New title");
    record.SetArtist(u"New artist");
    record.SetAlbum(u"New album");
    record.SetTrack(u"4/10");
    record.SetDate(u"2020");
    record.SetLyrics(u"la la");
    record.SetAlbumArt(QEKImageFromBytes(JpegBytes(dir)));
    EXPECT_TRUE(TagsSaveToFile(W(f), &record));
    const auto d = Fields(f);
    EXPECT_EQ(d.at("vc:title"), "New title");
    EXPECT_EQ(d.at("vc:artist"), "New artist");
    EXPECT_EQ(d.at("vc:album"), "New album");
    // The record's "4/10" is split on saving, and only the 4 goes into this field.
    EXPECT_EQ(d.at("vc:tracknumber"), "4");
    EXPECT_EQ(d.at("vc:date"), "2020");
    EXPECT_EQ(d.at("vc:lyrics"), "la la");
    EXPECT_EQ(d.count("vc:comment"), 0u); // the record has none
    EXPECT_EQ(d.at("pictures"), "1");

    zolv::testing::WriteFileBytes(dir / "notes.txt", "text");
    // A file that is not audio has to be reported with false.
    EXPECT_FALSE(TagsSaveToFile(W(dir / "notes.txt"), &record));
}
