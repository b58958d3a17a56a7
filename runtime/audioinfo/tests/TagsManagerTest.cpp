/*
 * Tests how the tags manager picks a container class for a file or stream, merges the tags it
 * finds and saves edits. Small files are built in memory, written to a temporary directory and
 * opened by name, so both the extension and the content steer the choice. Two container classes
 * defined here stand in for special cases and are registered only while a test needs them. The
 * registry is shared by the whole process, so each such registration has to be undone. The last
 * test covers the genre and text helper functions.
 */
#include "runtime/audioinfo/QEK.FileFormats.APE.h"
#include "runtime/audioinfo/QEK.FileFormats.MP3.h"
#include "runtime/audioinfo/QEK.Tags.APEv2.h"
#include "runtime/audioinfo/QEK.Tags.ID3v1.h"
#include "runtime/audioinfo/QEK.Tags.ID3v2.h"

#include "TagsTestSupport.h"
#include "runtime/audioinfo/tests/EditorTestSupport.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tagtest;
using editortest::W;

namespace {

// Accepts every file whose name it is asked about; read-only, for the save rules.
class TManagerTestContainer : public TQEKTagsContainer {
public:
    static constexpr const char16_t* ClassNameW = u"TManagerTestContainer";
    static TQEKTagsContainerAttributes ClassAttributes() { return {tcaReadOnly}; }
    static UnicodeString ClassSupportsExts() { return u"*.double.mp3;*.test;"; }
    TQEKTagsContainerAttributes GetAttributes() const override { return ClassAttributes(); }
    // Accepts any content without reading it, so when this class is tried, its extension alone
    // decides the outcome.
    bool DataRead(TStream*) override { return true; }
};

class TVirtualContainer : public TQEKTagsContainer {
public:
    static constexpr const char16_t* ClassNameW = u"TVirtualContainer";
    static TQEKTagsContainerAttributes ClassAttributes() { return {tcaVirtual}; }
    static UnicodeString ClassSupportsExts() { return {}; }
    TQEKTagsContainerAttributes GetAttributes() const override { return ClassAttributes(); }
};

// Ties a registration to a scope. A failed ASSERT returns from the test early, and the destructor
// still removes the class, so later tests don't find it in the shared registry.
struct Registered {
    TQEKTagsContainerClass cls;
    explicit Registered(TQEKTagsContainerClass c) : cls(c) { TagsManager()->RegisterContainer(c); }
    ~Registered() { TagsManager()->UnregisterContainer(cls); }
};

// Builds a 276-byte file. The first 52 bytes run up to the D0 07 field, the next 24 end with the
// sample rate, and these are the two lengths written after the signature. Change a field's size
// and the lengths must follow. The s suffixes keep the zero bytes inside the literals.
std::string ApeFile() {
    std::string f = "MAC \x96\x0F\0\0"s;
    QEKPutLE32(f, 52);
    QEKPutLE32(f, 24);
    f += std::string(36, '\0');
    f += "\xD0\x07\0\0"s;
    QEKPutLE32(f, 73728);
    QEKPutLE32(f, 100);
    QEKPutLE32(f, 2);
    f += "\x10\0\x02\0"s;
    QEKPutLE32(f, 44100);
    return f + std::string(200, '\0');
}

std::filesystem::path Write(const std::string& name, const std::string& bytes) {
    const auto p = zolv::testing::MakeTempDir("mgr") / name;
    zolv::testing::WriteFileBytes(p, bytes);
    return p;
}

} // namespace

TEST(TagsManager, RegistryHoldsTheLibrarysClassesAndTagNames) {
    TQEKTagsManager* m = TagsManager();
    ASSERT_EQ(m, TagsManager());
    std::vector<std::u16string> names;
    for (Integer i = 0; i < m->GetContainerCount(); ++i)
        names.push_back(m->GetContainer(i)->ClassName);
    // The library's classes in their registration order (others may stand between them).
    auto at = names.begin();
    for (const char16_t* cls :
         {u"TQEKFileContainerAIFF", u"TQEKTagsContainerAPE", u"TQEKTagsContainerFLAC",
          u"TQEKTagsContainerM4A", u"TQEKTagsContainerMP3", u"TQEKTagsContainerMusePack",
          u"TQEKTagsContainerOptimFROG", u"TQEKTagsContainerOggVorbis", u"TQEKTagsContainerOpus",
          u"TQEKTagsContainerTAK", u"TQEKTagsContainerTTA", u"TQEKTagsContainerWave", u"TQEKTagsContainerWMA",
          u"TQEKTagsContainerWavePack", u"TQEKTagsContainerWavePack4"}) {
        // Searching on from the last match proves the order while letting other classes stand
        // between. A class registered too early would lie before at and not be found.
        const auto found = std::find(at, names.end(), cls);
        ASSERT_NE(found, names.end()) << U8(UnicodeString(cls));
        at = found + 1;
    }
    std::vector<std::u16string> tags;
    for (Integer i = 0; i < m->GetTagNameCount(); ++i)
        tags.push_back(m->GetTagName(i));
    // Logical order, each name once, whatever other formats register.
    EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
    for (const char16_t* name : {u"APE", u"ID3v1", u"ID3v2", u"M4A", u"Vorbis", u"WMA"})
        EXPECT_EQ(std::count(tags.begin(), tags.end(), name), 1) << rtl::Utf16ToUtf8(name);
    // Registering a known name again must not add a second entry.
    m->RegisterTag(u"ID3v2");
    EXPECT_EQ(m->GetTagNameCount(), Integer(tags.size()));
    const UnicodeString all = m->GetSupportExts();
    EXPECT_NE(all.find(u"*.ape;*.mac;"), UnicodeString::npos);
    EXPECT_NE(all.find(u"*.mp3;"), UnicodeString::npos);
    EXPECT_EQ(m->GetSupportExtsWith(tcaCueSheetSupports).find(u"*.mp3;"), UnicodeString::npos);
    EXPECT_NE(m->GetSupportExtsWith(tcaCueSheetSupports).find(u"*.ape;"), UnicodeString::npos);
    // An attribute value that no class matches gives an empty list, not the full one.
    EXPECT_EQ(m->GetSupportExtsWith(8), u"");
    // Registered this late so that the checks above see the registry without it. Its read-only
    // attribute must keep its extensions out of the editing list.
    Registered test(QEKContainerClass<TManagerTestContainer>());
    EXPECT_EQ(m->GetSupportExtsForEditing().find(u"*.test;"), UnicodeString::npos);
}

TEST(TagsManager, FindsByExtensionThenByContent) {
    // An APE file named .mp3: the MP3 class fails on the content, the content pass finds APE.
    std::unique_ptr<TQEKTagsContainer> c;
    ASSERT_TRUE(TagsManager()->Find(W(Write("song.mp3", ApeFile())), c));
    EXPECT_NE(dynamic_cast<TQEKTagsContainerAPE*>(c.get()), nullptr);
    ASSERT_TRUE(TagsManager()->Find(W(Write("song.mp3", MpegFrames(20))), c));
    EXPECT_NE(dynamic_cast<TQEKTagsContainerMP3*>(c.get()), nullptr);
    // Neither the extension nor the content pass may accept plain noise.
    EXPECT_FALSE(TagsManager()->Find(W(Write("noise.mp3", std::string(5000, 'x'))), c));
    EXPECT_FALSE(TagsManager()->Find(u"/nonexistent/file.mp3", c));
    // c held the MP3 container before the two failed searches, so null here shows that failure
    // clears the result.
    EXPECT_EQ(c, nullptr);
}

TEST(TagsManager, UnnamedMpegStreamsAreFoundOnlyWhenProbing) {
    TBytesStream s(Bytes(MpegFrames(20)));
    std::unique_ptr<TQEKTagsContainer> c;
    // Without a name there is no extension to go by, and bare MPEG frames are not accepted on
    // content unless the last argument asks for probing. The stream is used again below without a
    // rewind here.
    EXPECT_FALSE(TagsManager()->Find(&s, c, nullptr, u"", false));
    ASSERT_TRUE(TagsManager()->Find(&s, c, nullptr, u"", true));
    EXPECT_NE(dynamic_cast<TQEKTagsContainerMP3*>(c.get()), nullptr);
    EXPECT_TRUE(c->FileName.empty());
    EXPECT_EQ(c->FileSize, s.Size());
    // A hint chooses by extension.
    ASSERT_TRUE(TagsManager()->Find(&s, c, nullptr, u"x.mp3", false));
    std::unique_ptr<TQEKTag> tag;
    EXPECT_TRUE(TagsManager()->GetInfo(&s, tag, u"x.mp3"));
}

TEST(TagsManager, DoubleExtensionsComeFirst) {
    Registered test(QEKContainerClass<TManagerTestContainer>());
    std::unique_ptr<TQEKTagsContainer> c;
    // The name fits both "*.double.mp3" and "*.mp3", and the content is valid MP3, so only the
    // rule that the longer extension is tried first can select the test class.
    ASSERT_TRUE(TagsManager()->Find(W(Write("a.double.mp3", MpegFrames(20))), c));
    EXPECT_NE(dynamic_cast<TManagerTestContainer*>(c.get()), nullptr);
    // No class claims ".single.mp3", so the search falls back to ".mp3".
    ASSERT_TRUE(TagsManager()->Find(W(Write("a.single.mp3", MpegFrames(20))), c));
    EXPECT_NE(dynamic_cast<TQEKTagsContainerMP3*>(c.get()), nullptr);
}

TEST(TagsManager, VirtualClassesReadFromUserDataOnly) {
    Registered v(QEKContainerClass<TVirtualContainer>());
    TVirtualContainer direct;
    // With null user data and no such file, Load must not throw. It keeps the name but leaves
    // Loaded false, and SaveChanges then reports failure.
    direct.Load(u"/nonexistent/x.virt", nullptr);
    EXPECT_FALSE(direct.Loaded);
    EXPECT_EQ(direct.FileName, u"/nonexistent/x.virt");
    EXPECT_FALSE(direct.SaveChanges());
}

TEST(TagsManager, MixingPrefersBetterTexts) {
    // ID3v1 title of 30 characters against an ID3v2 title of 40: ID3v2 wins.
    const std::string file =
        Tag(3, Frame(3, "TIT2", Latin1(std::string(40, 'b'))) + Frame(3, "TPE1", Latin1("Latin"))) +
        MpegFrames(20) + ApeTag({{"ARTIST", "\xD0\x9A\xD0\xB8\xD1\x80"}, {"ALBUM", "Only APE"}}) +
        Id3v1(std::string(30, 'a'), "", 0, 17);
    // The file carries three tags around its audio: ID3v2 in front, then APE and ID3v1 behind it.
    // Each field is chosen on its own, so the result can mix all three.
    std::unique_ptr<TQEKTag> info;
    ASSERT_TRUE(TagsManager()->GetInfo(W(Write("mix.mp3", file)), info));
    // An ID3v1 title field ends at 30 characters, so the 40-character text must win.
    EXPECT_EQ(info->GetTitle(), UnicodeString(40, u'b'));
    EXPECT_EQ(info->GetArtist(), u"\u041A\u0438\u0440"); // Cyrillic beats plain Latin
    EXPECT_EQ(info->GetAlbum(), u"Only APE");
    EXPECT_EQ(info->GetGenre(), u"Rock"); // only ID3v1 has one
    EXPECT_EQ(info->StreamInfo().Bitrate, 128u);
    // The size is that of the whole file, tags included.
    EXPECT_EQ(info->GetFileSize(), Int64(file.size()));
}

TEST(TagsManager, SavingRules) {
    Registered test(QEKContainerClass<TManagerTestContainer>());
    const auto ro = Write("x.test", "abc");
    auto t = TQEKTagsContainer::Create(QEKContainerClass<TManagerTestContainer>(), W(ro), nullptr);
    ASSERT_TRUE(t->Loaded);
    // The container did load, so it is the read-only attribute that makes the save fail.
    EXPECT_FALSE(t->SaveChanges());

    // A file marked read-only is made writable and written.
    const auto p = Write("ro.mp3", MpegFrames(20));
    ::chmod(p.c_str(), 0444);
    std::unique_ptr<TQEKTagsContainer> c;
    ASSERT_TRUE(TagsManager()->Find(W(p), c));
    TQEKTag* id3 = nullptr;
    // The name is matched without regard to case. The file has only MPEG frames, so the container
    // must offer an ID3v2 tag that isn't in the file yet. The pointer comes from c; keep c alive
    // while using it.
    ASSERT_TRUE(c->GetTagByName(u"id3v2", id3));
    id3->SetTitle(u"Written");
    ASSERT_TRUE(c->SaveChanges());
    std::unique_ptr<TQEKTag> info;
    // Reads the file afresh, so the title comes from disk and not from the edited object.
    ASSERT_TRUE(TagsManager()->GetInfo(W(p), info));
    EXPECT_EQ(info->GetTitle(), u"Written");
    // The read-only mark stays off after the save; it is not put back.
    EXPECT_EQ(WideFileGetAttr(W(p)) & FILE_ATTRIBUTE_READONLY, 0);

    c->Rename(u"/elsewhere/new.mp3");
    EXPECT_EQ(c->FileName, u"/elsewhere/new.mp3");
    // The tag reports the container's new name, so it must not keep a stale one of its own.
    EXPECT_EQ(id3->GetFileName(), u"/elsewhere/new.mp3");
    EXPECT_EQ(c->GetFormatType(), u"MP3");
}

TEST(TagsCore, GenresAndTextCleanUp) {
    // Valid numbers are 0 to 147. Both 148 and -1 lie just outside and give an empty name.
    EXPECT_EQ(TagsGetGenreByID(148), u"");
    EXPECT_EQ(TagsGetGenreByID(-1), u"");
    EXPECT_EQ(TagsGetGenreByID(60), u"Top 40");
    EXPECT_EQ(TagsGetGenreID(u"rock"), 17);
    EXPECT_EQ(TagsGetGenreID(u"No such"), -1);
    std::vector<UnicodeString> sorted;
    TagsPopulateGenres([&](const UnicodeString& g) { sorted.push_back(g); });
    ASSERT_EQ(sorted.size(), 148u);
    EXPECT_EQ(sorted.front(), u"A capella");
    // An empty callback must be checked for, since calling an empty std::function throws.
    TagsPopulateGenres(std::function<void(const UnicodeString&)>());

    // Leading spaces go, and the text is cut at the first control character, so "more" is lost.
    EXPECT_EQ(TagsValidateValue(u"   Title\x07more"), u"Title");
    // Tab, line feed and carriage return are the exceptions to that cut.
    EXPECT_EQ(TagsValidateValue(u"a\tb\nc\rd "), u"a\tb\nc\rd");
    EXPECT_EQ(TagsValidateValue(u"\x01\x02"), u"");
    // Each kind of break becomes one CR LF, and an existing CR LF pair counts once, not twice.
    EXPECT_EQ(TagsValidateLineBreakes(u"a\rb\nc\r\nd\u2028e\r\n", false), u"a\r\nb\r\nc\r\nd\r\ne\r\n");
    // With true, each line is also trimmed and the last one gets a closing break; empty text stays
    // empty.
    EXPECT_EQ(TagsValidateLineBreakes(u" x \n y", true), u"x\r\ny\r\n");
    EXPECT_EQ(TagsValidateLineBreakes(u"", true), u"");
    EXPECT_EQ(TagsDecimal(u" 120 "), 120);
    // The fraction is cut off, not rounded.
    EXPECT_EQ(TagsDecimal(u"98.6"), 98);
    // One stray letter makes the whole value 0; the leading 12 is not kept.
    EXPECT_EQ(TagsDecimal(u"12a"), 0);
}
