// Saves as the tag editor makes them, read back by mutagen and TagLib per container: a tag the
// file does not have yet that the user typed into is written (or the save refused with the
// reason), a second value typed into a single-valued field becomes a value of its own in every
// container, and what nobody edited stays (a new FLAC picture's sizes come from the picture, an
// ID3v2 tag that still fits keeps its padding).

#include "runtime/audioinfo/QEK.Core.Saving.h"
#include "runtime/audioinfo/QEK.Editor.h"

#include "EditorTestSupport.h"
#include "InteropSupport.h"
#include "TagsTestSupport.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using zolv::testing::ReadFileBytes;
using zolv::testing::RunTool;
namespace fs = std::filesystem;

namespace {

using editortest::W;
using interop::Changed;
using interop::TDump;

struct EditorSaves : ::testing::Test {
    fs::path dir;

    void SetUp() override {
        for (const char* tool : {"ffmpeg", "wavpack"})
            ZOLV_REQUIRE_TOOL(tool);
        ZOLV_REQUIRE_MUTAGEN();
        dir = zolv::testing::MakeTempDir("editorsaves");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A second of a tone by ffmpeg with the codec options and ffmpeg's own tags.
    fs::path Make(const std::string& name, std::vector<std::string> codec,
                  const editortest::TMeta& meta = {{"title", "Title"}, {"artist", "Solo"}}) {
        const fs::path f = dir / name;
        std::vector<std::string> args{"ffmpeg", "-v",    "error", "-y",
                                      "-f",     "lavfi", "-i",    "sine=frequency=440:duration=1"};
        args.insert(args.end(), codec.begin(), codec.end());
        for (const auto& [k, v] : meta)
            args.insert(args.end(), {"-metadata", k + "=" + v});
        args.push_back(f.string());
        EXPECT_EQ(RunTool(args), 0) << name;
        return f;
    }
};

// The page of the editor for the tag of that name.
TQEKQuickSetMask* PageOf(TQEKEditor& editor, const char16_t* name) {
    for (Integer i = 0; i < editor.GetPageCount(); ++i)
        if (editor.GetPage(i)->Name == name) return editor.GetPage(i);
    ADD_FAILURE() << rtl::Utf16ToUtf8(name);
    return nullptr;
}

// Types the text into the field of the page, as the dialog does.
void Type(TQEKQuickSetMask* page, TQEKQuickSetMaskField field, const UnicodeString& text) {
    ASSERT_TRUE(page);
    QEKSetFieldText(page, field, text);
    page->Fields += field;
}

} // namespace

TEST_F(EditorSaves, TypingIntoATagTheFileDoesNotHaveWritesItOrSaysWhy) {
    // An MP3 with ID3v2 only: typing into its ID3v1 and APE pages adds those tags.
    const fs::path mp3 = Make("a.mp3", {"-c:a", "libmp3lame", "-b:a", "128k", "-write_id3v1", "0"});
    const TDump before = interop::Inventory(mp3);
    {
        TQEKEditor editor;
        ASSERT_TRUE(editor.LoadFromFile(W(mp3)));
        Type(PageOf(editor, u"ID3v1"), qsAlbum, u"Album one");
        Type(PageOf(editor, u"APE"), qsComposer, u"Composer");
        ASSERT_TRUE(editor.SaveTags());
    }
    const TDump after = interop::Inventory(mp3);
    // The new tags hold what was typed into them; mutagen shows the ID3v1 album as a frame too.
    EXPECT_EQ(Changed(before, after),
              (std::set<std::string>{"m:v1:TALB", "m:id3:TALB", "m:id3:order", "m:ape:COMPOSER",
                                     "m:ape:order", "t:ape:COMPOSER"}));
    EXPECT_EQ(after.at("m:v1:TALB"), "Album one");
    EXPECT_EQ(after.at("m:ape:COMPOSER"), "text|Composer");

    // A WavPack file: typing into its ID3v2 page is refused with the reason (its readers would
    // no longer read it); its APE page is written, and no ID3v2 tag comes with it.
    const fs::path wv = Make("a.wv", {"-c:a", "wavpack"}, {});
    const std::string bytes = ReadFileBytes(wv);
    {
        TQEKEditor editor;
        ASSERT_TRUE(editor.LoadFromFile(W(wv)));
        struct TFailed {
            std::vector<UnicodeString> Names;
            void Fails(TObject*, const UnicodeString& f) { Names.push_back(f); }
        } failed;
        editor.OnFileSavingFails = TQEKSavingFailsEvent(&failed, &TFailed::Fails);
        Type(PageOf(editor, u"ID3v2"), qsTitle, u"Title");
        EXPECT_THROW(editor.SaveTags(), EQEKSaveRefused);
        EXPECT_NE(editor.GetLastSaveError().find(u"takes no ID3v2 tag"), UnicodeString::npos);
        EXPECT_EQ(failed.Names, std::vector<UnicodeString>{W(wv)});
    }
    EXPECT_EQ(ReadFileBytes(wv), bytes);
    // One record given to every tag (as the encoders tag their files) adds no tag the format
    // does not take by itself: the APE tag gets it, the save goes through.
    {
        TQEKEditor editor;
        ASSERT_TRUE(editor.LoadFromFile(W(wv)));
        TNUQFileInfo record;
        record.SetArtist(u"Everyone");
        editor.ApplyToAll(&record);
        ASSERT_TRUE(editor.SaveTags());
    }
    EXPECT_EQ(interop::Inventory(wv).at("m:ape:ARTIST"), "text|Everyone");
    EXPECT_EQ(ReadFileBytes(wv).find("ID3"), std::string::npos);
    {
        TQEKEditor editor;
        ASSERT_TRUE(editor.LoadFromFile(W(wv)));
        Type(PageOf(editor, u"APE"), qsTitle, u"Title");
        ASSERT_TRUE(editor.SaveTags());
    }
    const TDump ape = interop::Inventory(wv);
    EXPECT_EQ(ape.count("m:ape:TITLE") ? ape.at("m:ape:TITLE") : "", "text|Title");
    EXPECT_EQ(ReadFileBytes(wv).find("ID3"), std::string::npos);
}

TEST_F(EditorSaves, ASecondValueIsAValueOfItsOwnInEveryContainer) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Codec;
        const char16_t* Tag;
        std::set<std::string> Keys; // what the save may change
        std::string Key, Values;    // and what mutagen then reads
    };
    const TCase cases[] = {
        {"v23.mp3",
         {"-c:a", "libmp3lame", "-id3v2_version", "3"},
         u"ID3v2",
         {"m:id3:TPE1", "t:prop:ARTIST"},
         "m:id3:TPE1",
         "1|Solo|Duo"},
        {"v24.mp3",
         {"-c:a", "libmp3lame"},
         u"ID3v2",
         {"m:id3:TPE1", "t:prop:ARTIST"},
         "m:id3:TPE1",
         "1|Solo|Duo"},
        {"a.flac",
         {"-c:a", "flac"},
         u"Vorbis",
         {"m:vc:artist", "m:vc:order", "t:prop:ARTIST"},
         "m:vc:artist",
         "Solo|Duo"},
        {"a.ogg",
         {"-c:a", "libvorbis"},
         u"Vorbis",
         {"m:vc:artist", "m:vc:order", "t:prop:ARTIST"},
         "m:vc:artist",
         "Solo|Duo"},
        {"a.opus",
         {"-c:a", "libopus"},
         u"Vorbis",
         {"m:vc:artist", "m:vc:order", "t:prop:ARTIST"},
         "m:vc:artist",
         "Solo|Duo"},
        {"a.m4a",
         {"-c:a", "aac"},
         u"M4A",
         {"m:mp4:\xC2\xA9"
          "ART",
          "t:prop:ARTIST"},
         "m:mp4:\xC2\xA9"
         "ART",
         "['Solo', 'Duo']"},
        // The description's author is one text: its values stand in it as players of the format
        // write them; attributes get one value each.
        {"a.wma",
         {"-c:a", "wmav2"},
         u"WMA",
         {"m:asf:Author", "t:prop:ARTIST"},
         "m:asf:Author",
         "0:Solo; Duo,0:Solo; Duo"},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        const fs::path f = Make(k.Name, k.Codec);
        const TDump before = interop::Inventory(f);
        const std::string md5 = interop::DecodedMd5(f);
        {
            TQEKEditor editor;
            ASSERT_TRUE(editor.LoadFromFile(W(f)));
            EXPECT_EQ(editor.GetMixedInfo()->GetArtist(), u"Solo");
            Type(PageOf(editor, k.Tag), qsArtist, u"Solo; Duo");
            ASSERT_TRUE(editor.SaveTags());
        }
        const TDump after = interop::Inventory(f);
        EXPECT_EQ(after.count(k.Key) ? after.at(k.Key) : "", k.Values);
        EXPECT_EQ(Changed(before, after), k.Keys);
        EXPECT_EQ(interop::DecodedMd5(f), md5);
        // Read again, the values show as they were typed.
        TQEKEditor editor;
        ASSERT_TRUE(editor.LoadFromFile(W(f)));
        EXPECT_EQ(editor.GetMixedInfo()->GetArtist(), u"Solo; Duo");
    }
}

TEST_F(EditorSaves, WhatNobodyEditedStays) {
    // A new FLAC picture has the picture's own sizes.
    const fs::path flac = Make("a.flac", {"-c:a", "flac"});
    ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=red:s=40x24", "-frames:v",
                       "1", (dir / "cover.png").string()}),
              0);
    {
        TQEKEditor editor;
        ASSERT_TRUE(editor.LoadFromFile(W(flac)));
        editor.GetPageCommon()->AlbumArt = QEKImageFromBytes(ReadFileBytes(dir / "cover.png"));
        editor.GetPageCommon()->Assigns += ciaAlbumArt;
        ASSERT_TRUE(editor.SaveTags());
    }
    const TDump pictures = interop::Inventory(flac);
    EXPECT_EQ(pictures.at("m:flac:picture0").substr(0, 20), "3|image/png||40x24x2");
    EXPECT_EQ(pictures.at("t:flac:picture0").substr(0, 20), "3|image/png|40x24x24");

    // An ID3v2 tag that still fits keeps its space: the audio stays where it was.
    const fs::path mp3 = Make("a.mp3", {"-c:a", "libmp3lame"});
    ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                       "import mutagen.id3, sys; t = mutagen.id3.ID3(sys.argv[1]); "
                       "t.save(sys.argv[1], padding=lambda info: 2000)",
                       mp3.string()}),
              0);
    const auto size = fs::file_size(mp3);
    const std::string head = ReadFileBytes(mp3).substr(0, 10);
    for (const char16_t* title : {u"A longer title than before", u"T"}) {
        TQEKEditor editor;
        ASSERT_TRUE(editor.LoadFromFile(W(mp3)));
        Type(PageOf(editor, u"ID3v2"), qsTitle, title);
        ASSERT_TRUE(editor.SaveTags());
        EXPECT_EQ(fs::file_size(mp3), size);
        EXPECT_EQ(ReadFileBytes(mp3).substr(0, 10), head);
        EXPECT_EQ(interop::Inventory(mp3).at("m:id3:TIT2"), "1|" + rtl::Utf16ToUtf8(title));
    }
}
