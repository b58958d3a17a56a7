// The own playlist format and the registry that finds readers and writers.

#include "PlaylistTestSupport.h"

#include "shared/playlists/ZOLV.Playlists.FileFormats.ZOLVPL.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace plstest;

namespace {

// Only the name is set here, so whatever a test doesn't fill in afterwards keeps the value a new
// record has.
std::unique_ptr<TZOLVPlaylistCustomItem> Entry(const UnicodeString& name) {
    auto e = std::make_unique<TZOLVPlaylistCustomItem>();
    e->SetFileName(name);
    return e;
}

// Puts the byte order mark FF FE first and then copies each char16_t as its two bytes in host
// order, so the mark is true only on a little-endian machine. The text u"ab" gives six bytes: two
// for the mark and four for the letters.
std::string Utf16File(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    return bytes;
}

TEST(ModernFormat, RoundTrip) {
    const auto dir = zolv::testing::MakeTempDir("own");
    const UnicodeString list = U(dir / "list.zolvpl");
    // Names are built with this prefix, final slash included, so that they lie below the list's
    // folder and the writer can shorten them.
    const UnicodeString folder = U(dir.string() + "/");

    // The bar separates the fields of a track line, so the writer puts an underscore in its place:
    // the name comes back as Music/a_b.flac. In the artist below, CR and LF are each replaced,
    // which turns "Art\r\nist" into "Art__ist" with two underscores.
    auto a = Entry(folder + u"Music/a|b.flac");
    a->SetArtist(u"Art\r\nist");
    a->SetAlbum(u"Album");
    a->SetGenre(u"Genre");
    a->SetTitle(u"Ti|tle");
    a->SetTrack(u"3/12");
    a->SetDisk(u"2/2");
    a->SetDate(u"1999");
    // Larger than 4294967295, so a size squeezed into 32 bits anywhere between writer and reader
    // would show.
    a->SetFileSize(123456789012LL);
    // The whole stream info is replaced here and holds no such size, yet the line still carries
    // 123456789012. The written size is therefore the one given to SetFileSize.
    a->StreamInfo() = {TNUQBitDepth{}, 320, 2, u"", 215500, 44100, 0};
    auto b = Entry(u"/elsewhere/b.mp3");
    b->SetFlag(pifSwitchedOn, false);
    auto c = Entry(u"http://radio.example/live");

    std::unique_ptr<TZOLVCustomPlaylistFormatWriter> writer;
    // With false the writer shortens names below the list's folder: the first entry becomes
    // Music/a_b.flac, while /elsewhere/b.mp3 stays whole.
    ASSERT_TRUE(PlaylistFormatManager()->CreateWriter(list, false, writer));
    writer->WriteMeta(pmtID, u"{0001}");
    writer->WriteMeta(pmtName, u"My list");
    // The value imitates a line end followed by a track line. Written as it stands, it would come
    // back as a fourth entry; the writer turns CR and LF into one space each, where track fields
    // get underscores.
    writer->WriteMeta(pmtPreimage, u"/a\r\n#Track:1|/injected.mp3");
    writer->WriteMeta(pmtCursor, 2);
    writer->WriteMeta(pmtSummary, u"3 / 3:35 / 117 GB");
    writer->WriteMeta(pmtFlags, 2047);
    writer->WriteMeta(pmtSortTemplate, u"%R");
    writer->WriteGroup(u"Group | one", true);
    // The index is passed in by the caller and stored as the last field, independent of the order
    // of the calls: the first item written carries 2 and reads back as 2.
    writer->WriteItem(a.get(), 2);
    writer->WriteItem(b.get(), 0);
    writer->WriteGroup(u"Two", false);
    writer->WriteItem(c.get(), 1);
    ASSERT_TRUE(writer->Finish());

    const std::string bytes = zolv::testing::ReadFileBytes(dir / "list.zolvpl");
    // Stops the test before the subtraction below, which would wrap around for a file shorter than
    // the byte order mark.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    const std::u16string text(reinterpret_cast<const char16_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    // The fields run: switch, name, artist, album, genre, title, duration in milliseconds, size,
    // track, date, sample rate, bitrate, and then three twos for channels, disk number and index.
    // Track "3/12" and disk "2/2" lose what follows the slash.
    EXPECT_NE(
        text.find(u"#Track:1|Music/"
                  u"a_b.flac|Art__ist|Album|Genre|Ti_tle|215500|123456789012|3|1999|44100|320|2|2|2\r\n"),
        std::u16string::npos)
        << S(text);
    EXPECT_NE(text.find(u"#Track:0|/elsewhere/b.mp3|"), std::u16string::npos);
    // A group title keeps its bars, because the reader takes only what follows the last bar as the
    // expanded flag.
    EXPECT_NE(text.find(u"#Group:Group | one|1\r\n"), std::u16string::npos);

    auto r = Load(dir / "list.zolvpl");
    EXPECT_EQ(r->Meta(pmtID), u"{0001}");
    EXPECT_EQ(r->Meta(pmtName), u"My list");
    EXPECT_EQ(r->Meta(pmtPreimage), u"/a  #Track:1|/injected.mp3") << "a line end in a value stays in it";
    EXPECT_EQ(r->Meta(pmtCursor), u"2");
    EXPECT_EQ(r->Meta(pmtSummary), u"3 / 3:35 / 117 GB");
    EXPECT_EQ(r->Meta(pmtFlags), u"2047");
    EXPECT_EQ(r->Meta(pmtSortTemplate), u"%R");
    ASSERT_EQ(r->groups.size(), 2u);
    EXPECT_EQ(r->groups[0], std::make_pair(UnicodeString(u"Group | one"), true));
    EXPECT_EQ(r->groups[1], std::make_pair(UnicodeString(u"Two"), false));
    ASSERT_EQ(r->items.size(), 3u);
    // The reader puts the list's own folder in front of a relative name, so moving list and music
    // together keeps the entries valid.
    EXPECT_EQ(r->items[0].fileName, folder + u"Music/a_b.flac");
    EXPECT_EQ(r->items[0].index, 2);
    // The record belongs to the info held in r->items, so this pointer is good only as long as r
    // lives.
    auto* ra = dynamic_cast<TZOLVPlaylistCustomItem*>(r->items[0].Record());
    ASSERT_NE(ra, nullptr);
    EXPECT_EQ(ra->GetArtist(), u"Art__ist");
    EXPECT_EQ(ra->GetTitle(), u"Ti_tle");
    EXPECT_EQ(ra->GetAlbum(), u"Album");
    EXPECT_EQ(ra->GetGenre(), u"Genre");
    EXPECT_EQ(ra->GetTrackNumber(), u"3");
    EXPECT_EQ(ra->GetDiskNumber(), u"2");
    EXPECT_EQ(ra->GetDate(), u"1999");
    EXPECT_EQ(ra->GetFileSize(), 123456789012LL);
    // One field of the line fills both the file size and the stream size.
    EXPECT_EQ(ra->StreamInfo().StreamSize, 123456789012LL);
    EXPECT_EQ(ra->StreamInfo().Duration, 215500u);
    EXPECT_EQ(ra->StreamInfo().SampleRate, 44100u);
    EXPECT_EQ(ra->StreamInfo().Bitrate, 320u);
    EXPECT_EQ(ra->StreamInfo().Channels, 2);
    EXPECT_TRUE(ra->GetFlag(pifSwitchedOn));
    EXPECT_FALSE(dynamic_cast<TZOLVPlaylistCustomItem*>(r->items[1].Record())->GetFlag(pifSwitchedOn));
    EXPECT_EQ(r->items[1].fileName, u"/elsewhere/b.mp3");
    EXPECT_EQ(r->items[2].fileName, u"http://radio.example/live");
    // The track line has no field for this flag; it follows from the http address in the name.
    EXPECT_TRUE(dynamic_cast<TZOLVPlaylistCustomItem*>(r->items[2].Record())->GetFlag(pifURL));

    // A second save with the same content gives the same bytes.
    std::unique_ptr<TZOLVCustomPlaylistFormatWriter> again;
    // The second file has to lie in the same folder, or Music/a_b.flac would be written as an
    // absolute name and the bytes would differ. Equal bytes also show that replaced characters
    // pass unchanged through a second save.
    ASSERT_TRUE(PlaylistFormatManager()->CreateWriter(U(dir / "again.zolvpl"), false, again));
    again->WriteMeta(pmtID, r->Meta(pmtID));
    again->WriteMeta(pmtName, r->Meta(pmtName));
    again->WriteMeta(pmtPreimage, r->Meta(pmtPreimage));
    again->WriteMeta(pmtCursor, r->Meta(pmtCursor));
    again->WriteMeta(pmtSummary, r->Meta(pmtSummary));
    again->WriteMeta(pmtFlags, r->Meta(pmtFlags));
    again->WriteMeta(pmtSortTemplate, r->Meta(pmtSortTemplate));
    // The receiver keeps groups and items in separate vectors, so which item belongs to which
    // group is restored by hand: two items after the first title and one after the second.
    again->WriteGroup(r->groups[0].first, r->groups[0].second);
    again->WriteItem(r->items[0].Record(), r->items[0].index);
    again->WriteItem(r->items[1].Record(), r->items[1].index);
    again->WriteGroup(r->groups[1].first, r->groups[1].second);
    again->WriteItem(r->items[2].Record(), r->items[2].index);
    ASSERT_TRUE(again->Finish());
    EXPECT_EQ(zolv::testing::ReadFileBytes(dir / "again.zolvpl"), bytes);
}

TEST(ModernFormat, DamagedAndShortLines) {
    const auto dir = zolv::testing::MakeTempDir("own");
    // Each line breaks one rule, and the line ends mix CR LF, a lone LF and a lone CR. Lines
    // without a usable key are skipped without ending the read, and keys match in any case.
    zolv::testing::WriteFileBytes(dir / "odd.zolvpl",
                                  Utf16File(u"#name:lower case\r\n"
                                            u":empty key\r\n"
                                            u"no colon at all\r\n"
                                            u"#Unknown:x\r\n"
                                            u"#GROUP:a|b|1\n"
                                            u"#Group:nothing after\r"
                                            u"#Track:|short.mp3\r\n"
                                            u"#track:0|sub\\two.mp3|A||||notanumber|-5|||||||\r\n"
                                            u"#Track:1|three.mp3|||||1|2|3|4|5|6|7|8|x\r\n"
                                            u"#Track:1|four.mp3|||||1|2|3|4|5|6|7|8|99999999999\r\n"));
    auto r = Load(dir / "odd.zolvpl");
    EXPECT_EQ(r->Meta(pmtName), u"lower case");
    EXPECT_EQ(r->meta.size(), 1u);
    ASSERT_EQ(r->groups.size(), 2u);
    // In "a|b|1" only the part after the last bar is the flag, which leaves "a|b" as the title.
    // Without a bar the whole value is the title.
    EXPECT_EQ(r->groups[0], std::make_pair(UnicodeString(u"a|b"), true));
    EXPECT_EQ(r->groups[1].first, u"nothing after");
    const std::string d = dir.string() + "/";
    // Relative names get the list's folder in front, and the backslash in sub\two.mp3 becomes a
    // slash.
    EXPECT_THAT(r->Names(),
                ::testing::ElementsAre(d + "short.mp3", d + "sub/two.mp3", d + "three.mp3", d + "four.mp3"));
    auto* shortOne = dynamic_cast<TZOLVPlaylistCustomItem*>(r->items[0].Record());
    EXPECT_TRUE(shortOne->GetFlag(pifSwitchedOn)) << "an empty switch field is on";
    EXPECT_TRUE(shortOne->GetTitle().empty());
    EXPECT_EQ(r->items[0].index, 0) << "the count of entries read so far";
    EXPECT_FALSE(dynamic_cast<TZOLVPlaylistCustomItem*>(r->items[1].Record())->GetFlag(pifSwitchedOn));
    // Text that is no number gives a duration of 0, and the negative size -5 gives 0 as well.
    EXPECT_EQ(r->items[1].Record()->StreamInfo().Duration, 0u);
    EXPECT_EQ(r->items[1].Record()->GetFileSize(), 0);
    EXPECT_EQ(r->items[1].index, 1);
    // The index field holds "x", so the number of entries read before this one, 2, takes its
    // place, just as for a missing or empty field.
    EXPECT_EQ(r->items[2].index, 2);
    // 99999999999 is a number but too large for Integer, so it is cut to the largest value and not
    // replaced by the count.
    EXPECT_EQ(r->items[3].index, 2147483647);

    // Names only, without tags.
    auto names = Load(dir / "odd.zolvpl", TZOLVPlaylistReaderSettings{prsContent});
    ASSERT_EQ(names->items.size(), 4u);
    // With prsContent alone the reader delivers no info object, the index stays at -1 and no
    // metadata arrives.
    EXPECT_EQ(names->items[0].Record(), nullptr);
    EXPECT_EQ(names->items[0].index, -1);
    EXPECT_TRUE(names->meta.empty());
}

TEST(ModernFormat, MetadataAloneReadsOnlyTheHead) {
    const auto dir = zolv::testing::MakeTempDir("own");
    std::u16string text = u"#ID:{X}\r\n#Name:Big\r\n";
    // The 2000 track lines take about 78 KB in UTF-16, which puts the second #Name far behind the
    // start of the file.
    for (int i = 0; i < 2000; ++i)
        text += u"#Track:1|f" + IntToStr(i) + u".mp3\r\n";
    text += u"#Name:Late\r\n";
    zolv::testing::WriteFileBytes(dir / "big.zolvpl", Utf16File(text));
    auto r = Load(dir / "big.zolvpl", TZOLVPlaylistReaderSettings{prsMeta});
    EXPECT_TRUE(r->items.empty());
    EXPECT_EQ(r->Meta(pmtID), u"{X}");
    ASSERT_EQ(r->meta.size(), 2u) << "the late name lies beyond the head";

    // The same file read whole.
    auto all = Load(dir / "big.zolvpl");
    EXPECT_EQ(all->items.size(), 2000u);
    // A whole read delivers both #Name lines, one after the other. Receiver::Meta returns the
    // first match, so only the size of the vector shows the late one.
    EXPECT_EQ(all->meta.size(), 3u);
}

TEST(FormatRegistry, FindsFormatsByExtension) {
    TZOLVPlaylistFormatsManager* m = PlaylistFormatManager();
    const TZOLVPlaylistFormatInfo* info = nullptr;
    // The extension is compared without regard to case, and as a whole: .m3u and .m3u8 are two
    // formats.
    ASSERT_TRUE(m->FindFormatInfo(u"/x/List.M3U", info));
    EXPECT_EQ(info->Description, u"M3U Playlist");
    ASSERT_TRUE(m->FindFormatInfo(u"/x/list.m3u8", info));
    EXPECT_EQ(info->Description, u"M3U8 Playlist");
    EXPECT_FALSE(m->FindFormatInfo(u"/x/list.txt", info));
    EXPECT_TRUE(m->CanSave(u"a.zolvpl"));
    EXPECT_TRUE(m->CanSave(u"a.PLS"));
    // Some formats can only be read: asx and xspf have no writer, so they are missing from the
    // save filter below while the open filter lists them.
    EXPECT_FALSE(m->CanSave(u"a.asx"));
    EXPECT_FALSE(m->CanSave(u"a.xspf"));
    EXPECT_TRUE(m->CanLoad(u"a.wax"));
    EXPECT_FALSE(m->CanLoad(u"a.mp3"));
    // The open filter joins all extensions in one entry, whereas the save filter has one entry per
    // format. Both are compared whole, so a new format or another order changes these strings.
    EXPECT_EQ(m->CreateOpenDialogFilter(),
              u"All Supported|*.pls;*.m3u;*.m3u8;*.wax;*.asx;*.asf;*.xspf;*.zolvpl;");
    EXPECT_EQ(m->CreateSaveDialogFilter(),
              u"Winamp Playlist|*.pls;|M3U Playlist|*.m3u;|M3U8 Playlist|*.m3u8;|"
              u"ZOLV3 Playlist|*.zolvpl;|");
    std::unique_ptr<TZOLVCustomPlaylistFormatReader> reader;
    EXPECT_FALSE(m->CreateReader(u"a.mp3", reader));
    std::unique_ptr<TZOLVCustomPlaylistFormatWriter> writer;
    EXPECT_FALSE(m->CreateWriter(u"a.asx", true, writer));
}

TEST(FormatRegistry, WriterNamesRelativeToTheListFolder) {
    const auto dir = zolv::testing::MakeTempDir("rel");
    std::unique_ptr<TZOLVCustomPlaylistFormatWriter> relative, absolute;
    // Neither writer is finished, since only the conversion of names is looked at. The flag alone
    // decides whether a name below the list's folder is shortened; outside paths and addresses
    // pass unchanged either way.
    ASSERT_TRUE(PlaylistFormatManager()->CreateWriter(U(dir / "x.m3u"), false, relative));
    ASSERT_TRUE(PlaylistFormatManager()->CreateWriter(U(dir / "y.m3u"), true, absolute));
    const UnicodeString inside = U(dir.string() + "/Music/a.mp3");
    EXPECT_EQ(relative->GetFileName(inside), u"Music/a.mp3");
    EXPECT_EQ(relative->GetFileName(u"/other/a.mp3"), u"/other/a.mp3");
    EXPECT_EQ(relative->GetFileName(u"http://h/a"), u"http://h/a");
    EXPECT_EQ(absolute->GetFileName(inside), inside);
}

TEST(FormatRegistry, FailedSavesLeaveTheOldFileAndReportFailure) {
    const auto dir = zolv::testing::MakeTempDir("atomic");
    const auto list = dir / "keep.m3u";
    zolv::testing::WriteFileBytes(list, "old content\n");
    // A plain file record is enough for WriteItem, which doesn't need a playlist entry. It is
    // shared by the writers below.
    TNUQCustomFileInfo record;
    record.SetFileName(u"/a.mp3");
    {
        // A writer freed without Finish changes nothing.
        std::unique_ptr<TZOLVCustomPlaylistFormatWriter> writer;
        ASSERT_TRUE(PlaylistFormatManager()->CreateWriter(U(list), true, writer));
        writer->WriteItem(&record, 0);
    }
    EXPECT_EQ(zolv::testing::ReadFileBytes(list), "old content\n");
    // Counted after the writer's destructor has run, so the single file left is keep.m3u itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left";

    // A folder that cannot be written: Finish reports the failure.
    const auto locked = dir / "locked";
    std::filesystem::create_directory(locked);
    // The file must exist before the folder loses its write permission. With mode 0500 x.pls
    // itself could still be overwritten, but no file can be created or renamed in the folder.
    zolv::testing::WriteFileBytes(locked / "x.pls", "old");
    ::chmod(locked.c_str(), 0500);
    std::unique_ptr<TZOLVCustomPlaylistFormatWriter> writer;
    ASSERT_TRUE(PlaylistFormatManager()->CreateWriter(U(locked / "x.pls"), true, writer));
    writer->WriteItem(&record, 0);
    // The result is kept so that the permissions are restored before it is checked.
    const bool written = writer->Finish();
    ::chmod(locked.c_str(), 0700);
    // Root ignores permission bits, so the save may succeed there and these checks would be wrong.
    if (::geteuid() != 0) {
        EXPECT_FALSE(written);
        EXPECT_EQ(zolv::testing::ReadFileBytes(locked / "x.pls"), "old");
    }
    // The second call returns false whether the first one failed or, as root, succeeded.
    EXPECT_FALSE(writer->Finish()) << "a writer finishes once";

    // Also for root: a missing folder, and a folder standing where the file should be.
    for (const auto& target : {dir / "missing" / "x.m3u", dir / "folder.m3u"}) {
        // CreateWriter accepts both targets, so the caller learns of a bad one only from Finish.
        if (target.filename() == "folder.m3u") std::filesystem::create_directory(target);
        std::unique_ptr<TZOLVCustomPlaylistFormatWriter> w;
        ASSERT_TRUE(PlaylistFormatManager()->CreateWriter(U(target), true, w));
        w->WriteItem(&record, 0);
        EXPECT_FALSE(w->Finish()) << target;
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.m3u"));
}

} // namespace
