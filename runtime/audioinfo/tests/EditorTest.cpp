/*
 * Runs the tag editor on real audio files: loading, saving one file or a list, deleting tags,
 * renaming and querying. Each test makes its files in a temporary directory, and the saving tests
 * edit a page or pass in a mask or template, then compare the tags read back by Fields with what
 * should have changed and what should not. Events joins the editor's own events and the file
 * change notifier's calls in one list of lines, so the batch and rename tests can check the order
 * across both sources.
 */
#include "runtime/audioinfo/QEK.Editor.h"

#include "runtime/audioinfo/NUQ.FileChangeNotifier.h"
#include "runtime/audioinfo/tests/EditorTestSupport.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace editortest;
namespace fs = std::filesystem;

namespace {

// Everything the editor and the file change notifier report, in order.
class Events : public TNoRefCountObject, public INUQFileChangeNotification {
    ZOLV_CLASS(Events, TNoRefCountObject)
    ZOLV_INTERFACES(TNoRefCountObject, INUQFileChangeNotification)
public:
    // Takes over the editor's event fields and keeps a reference to it, so the editor has to be
    // declared before this object. The listener is added last, when the handlers are already in
    // place.
    explicit Events(TQEKEditor& editor) : editor_(editor) {
        editor.OnSavingBegin = TNotifyEvent(this, &Events::SavingBegin);
        editor.OnSavingEnd = TNotifyEvent(this, &Events::SavingEnd);
        editor.OnFileSavingBegin = TNotifyEvent(this, &Events::FileBegin);
        editor.OnFileSavingDone = TNotifyEvent(this, &Events::FileDone);
        editor.OnFileSavingEnd = TNotifyEvent(this, &Events::FileEnd);
        editor.OnFileSavingFails = TQEKSavingFailsEvent(this, &Events::Fails);
        editor.OnFileRenamed = TQEKFileRenameEvent(this, &Events::Renamed);
        editor.OnSavingProgress = TQEKSavingProgressEvent(this, &Events::Progress);
        FileChangeNotifier()->Listeners.Add(Self());
    }
    // The tests keep this object on the stack, so the reference in the listener list cannot keep
    // it alive. Left in the list, it would be called by later notices after its end.
    ~Events() override { FileChangeNotifier()->Listeners.Remove(Self()); }

    void FileLocked(const UnicodeString& f) override { Log("lock " + Short(f)); }
    // The notifier's rename is logged as "notice" and the editor's own as "renamed", so a log
    // shows that both arrived and which came first.
    void FileRenamed(const UnicodeString& a, const UnicodeString& b) override {
        Log("notice " + Short(a) + ">" + Short(b));
    }
    void FileUnlocked(const UnicodeString& f) override { Log("unlock " + Short(f)); }

    std::vector<std::string> log;
    // Kept apart from log, so that exact comparisons of log do not depend on how many progress
    // steps a save reports.
    std::vector<float> progress;
    // The file-level progress answer is ignored; the list answer stops after this many files.
    int stopAfter = -1;
    // Run when a file's saving begins (to make that save fail).
    std::function<void(const UnicodeString&)> onFileBegin;

private:
    // Takes the same route through one interface each time, so that Remove is given the same
    // IUnknown pointer that Add was.
    ComPtr<IUnknown> Self() { return ComPtr<IUnknown>(static_cast<INUQFileChangeNotification*>(this)); }
    // Drops the folder, because the temporary directory's path has no place in the expected log
    // lines.
    static std::string Short(const UnicodeString& f) { return U8(WideExtractFileNameW(f)); }
    static UnicodeString WideExtractFileNameW(const UnicodeString& f) {
        const auto slash = f.rfind(u'/');
        return slash == UnicodeString::npos ? f : f.substr(slash + 1);
    }
    void Log(const std::string& s) { log.push_back(s); }
    void SavingBegin(TObject*) { Log("begin"); }
    void SavingEnd(TObject*) { Log("end"); }
    void FileBegin(TObject*) {
        Log("file begin");
        // The hook runs after the line is logged and gets the name from the editor, which at this
        // point already has the file about to be saved. The batch test relies on that to pick out
        // one file.
        if (onFileBegin) onFileBegin(editor_.GetFileName());
    }
    void FileDone(TObject*) { Log("file done"); }
    void FileEnd(TObject*) { Log("file end"); }
    void Fails(TObject*, const UnicodeString& f) { Log("fails " + Short(f)); }
    void Renamed(TObject*, const UnicodeString& a, const UnicodeString& b) {
        Log("renamed " + Short(a) + ">" + Short(b));
    }
    void Progress(TObject*, float p, bool& canContinue) {
        progress.push_back(p);
        // With the default of -1 the answer is never touched. With stopAfter = 2 it turns to false
        // once GetSavingCurrent reaches 2, by which time the files at index 0 and 1 are done.
        if (stopAfter >= 0 && editor_.GetSavingCurrent() >= stopAfter) canContinue = false;
    }

    TQEKEditor& editor_;
};

// Gives null when no page has the name, so callers check the result before using it.
TQEKQuickSetMask* PageNamed(TQEKEditor& editor, const UnicodeString& name) {
    for (Integer i = 0; i < editor.GetPageCount(); ++i)
        if (editor.GetPage(i)->Name == name) return editor.GetPage(i);
    return nullptr;
}

// The dump with the listed keys replaced (or removed, for an empty value).
interop::TDump With(interop::TDump d, const interop::TDump& changes) {
    // The dump is taken by value, so the caller's "before" stays intact for later comparisons. As
    // an empty value means removal, a key expected to be present but empty cannot be expressed
    // here.
    for (const auto& [k, v] : changes)
        if (v.empty())
            d.erase(k);
        else
            d[k] = v;
    return d;
}

} // namespace

ZOLV_CLASS_IMPL(Events)

TEST(TagEditor, MultipleModeWritesOnePageToEveryTagAndIgnoresDeletion) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    const fs::path dir = zolv::testing::MakeTempDir("editor");
    const fs::path f = dir / "three.mp3";
    // The last argument asks for an ID3v1 tag as well. Together with ID3v2 and the APE tag added
    // next, that makes the three tags counted below.
    MakeAudio(f, {{"title", "Title"}, {"artist", "Artist"}, {"album", "Old"}}, true);
    AddApe(f, "Title", "Artist");

    TQEKEditor editor;
    ASSERT_TRUE(editor.LoadFromFile(W(f)));
    ASSERT_EQ(editor.GetContainer()->GetCount(), 3);
    // Switching after the load replaces the page per tag with a single shared one, so the page
    // pointer is fetched only afterwards.
    editor.SetMultipleMode(true);
    ASSERT_EQ(editor.GetPageCount(), 1);
    TQEKQuickSetMask* page = editor.GetPage(0);
    EXPECT_EQ(page->GetAlbum(), u"Old"); // the mixed record
    page->SetAlbum(u"New");
    page->Fields = {qsAlbum};
    // Has no effect in multiple mode. If it did, the tags would be gone and the title lookups
    // after the save would fail.
    page->MarkedForDeletion = true;
    ASSERT_TRUE(editor.SaveTags());

    const auto after = Fields(f);
    EXPECT_EQ(after.at("id3:TALB"), "New");
    // AddApe was given no album, so the field is added to this tag, not just replaced where it
    // already existed.
    EXPECT_EQ(after.at("ape:album"), "New");
    EXPECT_EQ(after.at("id3:TIT2"), "Title");
    EXPECT_EQ(after.at("ape:title"), "Title");
    EXPECT_EQ(after.at("id3v1:title"), "Title");
    EXPECT_EQ(editor.GetMixedInfo()->GetAlbum(), u"New"); // refreshed after the save
}

// A save with nothing edited leaves the file byte for byte as it was: mutagen's tags (version
// 2.4 or 2.3, with an ID3v1 tag, chapters and private frames) keep their frame order and padding.
TEST(TagEditor, ASaveWithoutAnEditLeavesTheFileAsItWas) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    ZOLV_REQUIRE_TOOL("cmp");
    const fs::path dir = zolv::testing::MakeTempDir("editor");
    // Called for the cover.jpg it leaves in the directory, which the tagging script is given
    // below; the returned bytes are not needed.
    JpegBytes(dir);
    for (const std::string mode : {"rich24", "rich23"})
        for (const bool multiple : {false, true}) {
            SCOPED_TRACE(mode + (multiple ? " multiple" : " single"));
            const fs::path f = dir / (mode + ".mp3"), before = dir / (mode + ".before.mp3");
            // Encoded again on each pass, so that the multiple-mode run does not start from a file
            // the single-mode run has already saved.
            MakeAudio(f, {{"title", "Encoded"}});
            ASSERT_EQ(
                zolv::testing::RunTool({"/usr/bin/python3", ZOLV_TEST_SOURCE_DIR "/helpers/mutagen_tag.py",
                                        mode, f.string(), (dir / "cover.jpg").string()}),
                0);
            // The reference copy has to be taken after the script has tagged the file and before
            // the editor opens it. Both passes of a mode use the same name, hence the overwrite.
            fs::copy_file(f, before, fs::copy_options::overwrite_existing);
            TQEKEditor editor;
            ASSERT_TRUE(editor.LoadFromFile(W(f)));
            editor.SetMultipleMode(multiple);
            ASSERT_TRUE(editor.SaveTags());
            // cmp exits with 0 only when both files hold the same bytes, so moved frames or
            // changed padding would show even if the tags read the same.
            EXPECT_EQ(zolv::testing::RunTool({"cmp", before.string(), f.string()}), 0);
        }
}

TEST(TagEditor, SingleModeDeletesOnlyTheMarkedTag) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    const fs::path dir = zolv::testing::MakeTempDir("editor");
    const fs::path f = dir / "two.mp3";
    MakeAudio(f, {{"title", "Title"}, {"artist", "Artist"}}, true);
    // Makes sure the frame exists at the start; otherwise its absence after the save would prove
    // nothing.
    ASSERT_TRUE(Fields(f).count("id3:TIT2"));

    TQEKEditor editor;
    ASSERT_TRUE(editor.LoadFromFile(W(f)));
    TQEKQuickSetMask* id3v2 = PageNamed(editor, u"ID3v2");
    ASSERT_NE(id3v2, nullptr);
    EXPECT_EQ(id3v2->GetTitle(), u"Title"); // the tag's own values
    // In single mode a page stands for one tag, so the mark removes ID3v2 and leaves the ID3v1
    // title in place.
    id3v2->MarkedForDeletion = true;
    ASSERT_TRUE(editor.SaveTags());
    const auto after = Fields(f);
    EXPECT_EQ(after.count("id3:TIT2"), 0u);
    EXPECT_EQ(after.at("id3v1:title"), "Title");

    // Named deletion and the tags allowed to change.
    TQEKTag v1, v2;
    v1.Name = u"ID3v1";
    v2.Name = u"ID3v2";
    TQEKQuickSetMask plain;
    // From here on nothing is saved: the editor is just asked about tags that carry a name and no
    // content. The page passed along is not marked, so the answer rests on the name list alone,
    // which ignores case: "id3v1;" matches ID3v1 but not ID3v2.
    editor.DeleteNamedTags = true;
    editor.DeleteTagNames = u"id3v1;";
    EXPECT_TRUE(editor.NeedDeleteTagOnSaving(&v1, &plain));
    EXPECT_FALSE(editor.NeedDeleteTagOnSaving(&v2, &plain));
    // Setting the list also switches LimitChangedTags on. ID3v1 is not in it and is turned down.
    editor.SetAllowChangeTags(u"ID3v2;APE;");
    EXPECT_TRUE(editor.LimitChangedTags);
    EXPECT_FALSE(editor.AllowApplyChanges(&v1));
    EXPECT_TRUE(editor.AllowApplyChanges(&v2));
    // ID3v2 is on the allowed list, but a tag marked for deletion takes no changes all the same.
    v2.MarkedForDeletion = true;
    EXPECT_FALSE(editor.AllowApplyChanges(&v2));
}

TEST(TagEditor, CommonPageArtGoesToTheTagAtTheEndWhenThereIsOne) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    const fs::path dir = zolv::testing::MakeTempDir("editor");
    const std::string jpeg = JpegBytes(dir);
    const fs::path withApe = dir / "ape.mp3", plain = dir / "plain.mp3";
    MakeAudio(withApe, {{"title", "A"}});
    AddApe(withApe, "A", "B");
    // This file gets an ID3v1 tag, which also sits at the end of a file, yet its picture and
    // lyrics are expected in ID3v2. An ID3v1 tag does not draw them away as the APE tag does.
    MakeAudio(plain, {{"title", "P"}}, true);

    for (const fs::path& f : {withApe, plain}) {
        TQEKEditor editor;
        ASSERT_TRUE(editor.LoadFromFile(W(f)));
        EXPECT_TRUE(editor.GetCanEditAlbumArt());
        editor.GetPageCommon()->AlbumArt = QEKImageFromBytes(jpeg);
        editor.GetPageCommon()->Lyrics = u"Some lyrics";
        // Assigns does for the common page what Fields does for a mask: it names the values to be
        // written.
        editor.GetPageCommon()->Assigns = {ciaAlbumArt, ciaLyrics};
        ASSERT_TRUE(editor.SaveTags());
    }
    const auto a = Fields(withApe);
    EXPECT_EQ(a.count("id3:APIC:"), 0u);
    // More text follows USLT in the key, so the dump is searched by prefix; rfind with position 0
    // matches at the start alone.
    EXPECT_TRUE(
        std::none_of(a.begin(), a.end(), [](const auto& kv) { return kv.first.rfind("id3:USLT", 0) == 0; }));
    EXPECT_EQ(a.at("ape:cover art (front)").rfind("binary:", 0), 0u);
    EXPECT_EQ(a.at("ape:lyrics"), "Some lyrics");
    const auto p = Fields(plain);
    // The size in the dump equals that of the source bytes, so the picture's length did not change
    // on its way into the tag.
    EXPECT_EQ(p.at("id3:APIC:"), "image/jpeg:" + std::to_string(jpeg.size()));
    const auto lyrics =
        std::find_if(p.begin(), p.end(), [](const auto& kv) { return kv.first.rfind("id3:USLT", 0) == 0; });
    ASSERT_NE(lyrics, p.end());
    EXPECT_EQ(lyrics->second, "Some lyrics");
}

TEST(TagEditor, BatchSaveChangesOnlyTheEditedFieldsAndReportsEachFile) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    const fs::path dir = zolv::testing::MakeTempDir("batch");
    const std::vector<fs::path> files{dir / "01 One.mp3", dir / "02 Two.flac", dir / "03 Three.mp3",
                                      dir / "04 Four.flac", dir / "05 Five.mp3"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        TMeta meta{{"title", "T" + std::to_string(i)},
                   {"artist", "Artist " + std::to_string(i)},
                   {"album", "Old album"},
                   {"genre", "Jazz"},
                   {"date", "1999"}};
        // In the Vorbis comments a track "n/5" and ffmpeg's DESCRIPTION for the comment, kept as
        // they were.
        meta.insert(meta.end(), {{"track", std::to_string(i + 1) + "/5"}, {"comment", "keep me"}});
        MakeAudio(files[i], meta);
    }
    const fs::path notAudio = dir / "notes.txt";
    zolv::testing::WriteFileBytes(notAudio, "not audio");
    std::vector<interop::TDump> before;
    for (const auto& f : files)
        before.push_back(Fields(f));

    TVUXStringList list;
    for (const auto& f : files)
        list.Add(W(f));
    // The list now has six entries against five in files, and their indices part ways here:
    // files[2] is entry 3 of the list.
    list.Insert(2, W(notAudio));
    TQEKEditor editor;
    Events events(editor);
    TQEKQuickSetMask mask;
    mask.SetAlbum(u"New album");
    mask.SetArtist(u"not applied");
    mask.Fields = {qsAlbum};
    // The third audio file is moved away as its save begins: that save fails, the rest go on.
    const UnicodeString failing = W(files[2]);
    // Moving the file at this moment means the editor has its name but can no longer find it there
    // when it writes. The move keeps the content, so the untouched tags can be checked afterwards
    // under the new name.
    events.onFileBegin = [&](const UnicodeString& name) {
        if (name == failing) fs::rename(files[2], dir / "moved.mp3");
    };
    // The result is true although one file fails and another is not audio, so it does not say that
    // everything was saved. The fails event tells which file did not make it.
    EXPECT_TRUE(editor.SaveTagsToFiles(&list, &mask, nullptr));

    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i == 2) continue;
        const bool mp3 = files[i].extension() == ".mp3";
        auto after = Fields(files[i]);
        // No ID3v1 tag is added to an MP3 file without one.
        EXPECT_EQ(after.count("id3v1:title"), 0u);
        // Compares the complete dump, so any change besides the album fails here, including the
        // artist that the mask holds but does not select. The album's key depends on the
        // container: id3:TALB for MP3, vc:album for FLAC.
        EXPECT_EQ(after, With(before[i], {{mp3 ? "id3:TALB" : "vc:album", "New album"}})) << files[i];
    }
    EXPECT_EQ(Fields(dir / "moved.mp3"), before[2]);
    // The failed save must not leave a new file under the old name.
    EXPECT_FALSE(fs::exists(files[2]));
    // One begin and end; per file lock, begin, done or fails, unlock, end; nothing for the text file.
    std::vector<std::string> expected{"begin"};
    // Five lines for each of the five files plus "begin" and "end" make 27. For the third file
    // "fails" stands where "file done" would be, and its unlock and end still follow.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string n = files[i].filename().string();
        for (const std::string& e :
             {"lock " + n, std::string("file begin"), i == 2 ? "fails " + n : std::string("file done"),
              "unlock " + n, std::string("file end")})
            expected.push_back(e);
    }
    expected.push_back("end");
    EXPECT_EQ(events.log, expected);
    ASSERT_FALSE(events.progress.empty());
    EXPECT_FLOAT_EQ(events.progress.back(), 100.0f);
    // Progress covers the list as a whole: it may repeat a value but never falls back when the
    // next file starts.
    EXPECT_TRUE(std::is_sorted(events.progress.begin(), events.progress.end()));
    // The last file stays loaded.
    EXPECT_EQ(editor.GetFileName(), W(files.back()));
}

TEST(TagEditor, BatchSaveWithAutoTagStopsWhenTheProgressSaysSo) {
    ZOLV_REQUIRE_EDITOR_TOOLS();
    const fs::path dir = zolv::testing::MakeTempDir("autotag");
    std::vector<fs::path> files;
    for (int i = 1; i <= 5; ++i) {
        // Gives names such as "01 Song 1.flac". With the template "%track% %title%" the first
        // space ends the track, "01", and the title takes the rest, "Song 1", with its own space.
        files.push_back(dir / ("0" + std::to_string(i) + " Song " + std::to_string(i) + ".flac"));
        MakeAudio(files.back(), {{"title", "x"}, {"artist", "Someone"}});
    }
    TVUXStringList list;
    for (const auto& f : files)
        list.Add(W(f));
    TQEKEditor editor;
    Events events(editor);
    events.stopAfter = 2;
    TQEKAutoTag autoTag;
    autoTag.Template = u"%track% %title%";
    // No mask is passed, so the file names are the sole source of changes. Being stopped early
    // still counts as true.
    EXPECT_TRUE(editor.SaveTagsToFiles(&list, nullptr, &autoTag));
    for (int i = 0; i < 5; ++i) {
        const auto d = Fields(files[std::size_t(i)]);
        // The files from index 2 on keep the title "x" they were made with: the stop comes before
        // the third file is written and undoes nothing in the first two.
        EXPECT_EQ(d.at("vc:title"), i < 2 ? "Song " + std::to_string(i + 1) : "x") << i;
        EXPECT_EQ(d.at("vc:artist"), "Someone");
        if (i < 2) {
            EXPECT_EQ(d.at("vc:tracknumber"), "0" + std::to_string(i + 1));
        }
    }
    EXPECT_EQ(editor.GetSavingCurrent(), 2);
    // A stopped run still closes with "end", so a listener that reacted to "begin" gets its
    // counterpart.
    EXPECT_EQ(events.log.back(), "end");

    // An empty list does nothing at all.
    TVUXStringList empty;
    // Cleared first, so that an empty log afterwards shows that the empty list raised not even
    // "begin" and "end".
    events.log.clear();
    EXPECT_FALSE(editor.SaveTagsToFiles(&empty, nullptr));
    EXPECT_TRUE(events.log.empty());
}

TEST(TagEditor, RenameMovesTheFileButNeverOverAnother) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    const fs::path dir = zolv::testing::MakeTempDir("rename");
    const fs::path a = dir / "a.mp3", b = dir / "b.mp3";
    MakeAudio(a, {{"title", "A"}});
    MakeAudio(b, {{"title", "B"}});
    const std::string bBytes = zolv::testing::ReadFileBytes(b);

    TQEKEditor editor;
    Events events(editor);
    ASSERT_TRUE(editor.LoadFromFile(W(a)));
    // The target exists, so the rename is refused. Lock and unlock still come as a pair around the
    // attempt, both with the old name, and no rename is reported.
    EXPECT_FALSE(editor.Rename(W(b)));
    EXPECT_EQ(zolv::testing::ReadFileBytes(b), bBytes);
    EXPECT_TRUE(fs::exists(a));
    EXPECT_EQ(events.log, (std::vector<std::string>{"lock a.mp3", "file begin", "unlock a.mp3", "file end"}));

    events.log.clear();
    ASSERT_TRUE(editor.Rename(W(dir / "c.mp3")));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(dir / "c.mp3"));
    EXPECT_EQ(editor.GetFileName(), W(dir / "c.mp3"));
    EXPECT_EQ(editor.GetContainer()->FileName, W(dir / "c.mp3"));
    // The lock carries the old name and the unlock the new one. A listener that pairs them by name
    // has to follow the notice in between.
    EXPECT_EQ(events.log, (std::vector<std::string>{"lock a.mp3", "file begin", "notice a.mp3>c.mp3",
                                                    "renamed a.mp3>c.mp3", "unlock c.mp3", "file end"}));

    // Only the case changes: a rename of its own on this file system.
    ASSERT_TRUE(editor.Rename(W(dir / "C.mp3")));
    EXPECT_TRUE(fs::exists(dir / "C.mp3"));
    // Checks that the old spelling is gone as well, since a file system that tells case apart
    // could hold both.
    EXPECT_FALSE(fs::exists(dir / "c.mp3"));

    // A file that is not there yet: only the names change.
    fs::remove(dir / "C.mp3");
    EXPECT_TRUE(editor.Rename(W(dir / "later.mp3")));
    EXPECT_EQ(editor.GetContainer()->FileName, W(dir / "later.mp3"));
    EXPECT_FALSE(fs::exists(dir / "later.mp3"));
}

TEST(TagEditor, QueriesDescribeTheLoadedFile) {
    ZOLV_REQUIRE_TOOL("ffmpeg");
    const fs::path dir = zolv::testing::MakeTempDir("queries");
    const fs::path flac = dir / "q.flac";
    MakeAudio(flac, {{"title", "Q"}});
    TQEKEditor editor;
    // With nothing loaded, the text queries answer with a placeholder instead of an empty string,
    // the editor counts as read-only, and SaveTags returns false.
    EXPECT_EQ(editor.GetFileFormat(), u"<unknown>");
    EXPECT_EQ(editor.GetQualityString(), u"<unknown>");
    EXPECT_EQ(editor.GetFileSizeString(), u"<unknown>");
    EXPECT_TRUE(editor.GetReadOnly());
    EXPECT_FALSE(editor.GetCanEdit());
    EXPECT_FALSE(editor.SaveTags());
    EXPECT_FALSE(editor.LoadFromFile(W(dir / "missing.flac")));

    ASSERT_TRUE(editor.LoadFromFile(W(flac)));
    EXPECT_TRUE(editor.GetCanEdit());
    EXPECT_FALSE(editor.GetReadOnly());
    const std::string quality = U8(editor.GetQualityString());
    // The bit rate between these two pieces depends on how the file was encoded, so the start and
    // the part from " kbps" on are checked separately.
    EXPECT_EQ(quality.rfind("44100 Hz, ", 0), 0u) << quality;
    EXPECT_NE(quality.find(" kbps, 16 bit, Stereo"), std::string::npos) << quality;
    EXPECT_NE(editor.GetFileFormat(), u"<unknown>");
    EXPECT_NE(editor.GetFileSizeString(), u"<unknown>");
    // Closing also drops the pages, so the count goes back to 0.
    editor.CloseFile();
    EXPECT_EQ(editor.GetPageCount(), 0);
    EXPECT_FALSE(editor.GetIsLoaded());
}
