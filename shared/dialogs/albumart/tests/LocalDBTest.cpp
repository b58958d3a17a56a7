// The cache database on its own: keys, replacement, flushes and the radio logos, with the rows
// read back by the sqlite3 tool once the file is closed (it is held exclusively while open).
#include "AlbumArtTestSupport.h"
#include "platform/rtl/NumberConv.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.Core.Adapters.Images.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.LocalDB.h"

#include <gtest/gtest.h>

using namespace aatest;

namespace {

// The bytes go in undecoded, so a plain word can serve as a picture and be compared as text when
// it comes back.
ComPtr<IZOLVImageContainer> Picture(const std::string& bytes) {
    ComPtr<TNUQImageContainer> c(new TNUQImageContainer());
    c->GetData()->Write(bytes.data(), Int64(bytes.size()));
    return ComPtr<IZOLVImageContainer>(new TZOLVImageContainerAdapter(ComPtr<INUQImageContainer>(c.Get())));
}

std::unique_ptr<TNUQFileInfo> Record(const char16_t* file, const char16_t* artist, const char16_t* album,
                                     const char16_t* title = u"", const char16_t* albumArtist = u"") {
    auto r = std::make_unique<TNUQFileInfo>();
    r->SetFileName(file);
    r->SetArtist(artist);
    r->SetAlbum(album);
    r->SetTitle(title);
    r->SetAlbumArtist(albumArtist);
    return r;
}

std::string Found(TZOLVAlbumArtLocalDataBase& db, TNUQCustomFileInfo* r) {
    ComPtr<IZOLVImageContainer> c;
    return db.GetFromCache(r, c) ? Bytes(c.Get()) : std::string("<none>");
}

class LocalDB : public ::testing::Test {
protected:
    void SetUp() override {
        path = MakeTempDir("db") / "AlbumArts.db";
        db = rtl::Create<TZOLVAlbumArtLocalDataBase>(U(path));
    }
    // Closes the file so that another process may read it.
    std::string Rows(const std::string& sql) {
        // db is null from here on, so a test reads its rows last, once its checks through Found
        // are done.
        db.reset();
        return Sqlite(path, sql);
    }
    fs::path path;
    std::unique_ptr<TZOLVAlbumArtLocalDataBase> db;
};

} // namespace

TEST_F(LocalDB, KeysByAlbumTitleOrFileAndIgnoresCase) {
    auto a1 = Record(u"/m/a/1.mp3", u"Band", u"Mixed Case Album");
    auto a2 = Record(u"/m/b/2.mp3", u"BAND", u"MIXED CASE ALBUM");
    auto single = Record(u"/m/s.mp3", u"Band", u"", u"Lone Song");
    auto bare = Record(u"/m/bare.mp3", u"", u"");
    auto stream = Record(u"http://radio.example/live", u"", u"");
    db->UpdateCache(a1.get(), Picture("album").Get());
    db->UpdateCache(single.get(), Picture("single").Get());
    db->UpdateCache(bare.get(), Picture("bare").Get());
    db->UpdateCache(stream.get(), Picture("stream").Get());

    EXPECT_EQ(Found(*db, a2.get()), "album"); // another file of the same album, in capitals
    EXPECT_EQ(Found(*db, single.get()), "single");
    EXPECT_EQ(Found(*db, Record(u"/M/BARE.MP3", u"", u"").get()), "bare");
    // A stream address gets no row in this table, which is why four updates leave three rows
    // below.
    EXPECT_EQ(Found(*db, stream.get()), "<none>");
    // Keys are stored in capitals: artist with album, artist with the title in the Album column
    // when the album is empty, or the path alone when the texts are missing. The lengths 5, 6 and
    // 4 are those of "album", "single" and "bare".
    EXPECT_EQ(Rows("SELECT FileName, Artist, Album, length(Image) FROM Cache ORDER BY rowid;"),
              "|BAND|MIXED CASE ALBUM|5\n|BAND|LONE SONG|6\n/M/BARE.MP3|||4\n");
}

TEST_F(LocalDB, NothingFoundReplacesAnOlderPictureWithNull) {
    auto r = Record(u"/m/1.mp3", u"Band", u"Album");
    db->UpdateCache(r.get(), Picture("old").Get());
    db->UpdateCache(r.get(), nullptr);
    EXPECT_EQ(Found(*db, r.get()), "<none>");
    // count(Image) skips NULL, so 1|0 is one row without a picture: the second update replaced the
    // first row instead of adding another.
    EXPECT_EQ(Rows("SELECT count(*), count(Image) FROM Cache;"), "1|0\n");
}

TEST_F(LocalDB, FlushesByRecordAndAllButKeepsTheLogos) {
    // This record matches three of the four rows below: by album artist and album, by artist and
    // album, and by path. The row of "Other" shares just the album name, so it must stay.
    auto r = Record(u"/m/1.mp3", u"Guest", u"Album", u"", u"Band");
    db->UpdateCache(Record(u"/x", u"Band", u"Album").get(), Picture("by album artist").Get());
    db->UpdateCache(Record(u"/y", u"Guest", u"Album").get(), Picture("by artist").Get());
    db->UpdateCache(Record(u"/m/1.mp3", u"", u"").get(), Picture("by file").Get());
    db->UpdateCache(Record(u"/z", u"Other", u"Album").get(), Picture("stays").Get());
    db->FlushCacheFor(r.get());
    {
        TVUXSQLiteTable* raw = nullptr;
        ASSERT_TRUE(db->Exec(u"SELECT count(*) FROM Cache", raw));
        std::unique_ptr<TVUXSQLiteTable> t(raw);
        EXPECT_EQ(t->ReadInt(0), 1);
    }
    // Twenty different albums of 200000 bytes make about 4 MB. A flush that deleted rows but kept
    // their pages in the file would fail the size check below.
    const std::string big(200000, 'x');
    for (int i = 0; i < 20; ++i)
        db->UpdateCache(Record(u"/f", u"A", (u"Album " + IntToStr(i)).c_str()).get(), Picture(big).Get());
    db->URLAdd(u"http://Radio.Example/Live", Picture("logo").Get());
    const Int64 before = WideFileSize(U(path));
    db->FlushCacheForAll();
    EXPECT_LT(WideFileSize(U(path)), before / 10);
    ComPtr<IZOLVImageContainer> logo;
    ASSERT_TRUE(db->GetForURL(u"HTTP://radio.example/live", logo));
    EXPECT_EQ(Bytes(logo.Get()), "logo");
    // NOT INDEXED makes sqlite count the table's own rows instead of the entries of an index.
    EXPECT_EQ(Rows("SELECT (SELECT count(*) FROM Cache NOT INDEXED), FileName FROM RadioLogos;"),
              "0|HTTP://RADIO.EXAMPLE/LIVE\n");
}

TEST_F(LocalDB, ObsoleteRowsGoAndSqlSyntaxIsPlainText) {
    // Pasted unescaped into a statement, the double quote would end a quoted text early and OR 1=1
    // would match any row.
    auto tricky = Record(u"/m/x.mp3", u"Bob\" OR 1=1; --", u"It's \"quoted\"");
    db->UpdateCache(tricky.get(), Picture("tricky").Get());
    EXPECT_EQ(Found(*db, tricky.get()), "tricky");
    EXPECT_EQ(Found(*db, Record(u"/m/y.mp3", u"Bob", u"It's").get()), "<none>");
    // A row written a day ago, and one now: an age of one day keeps only the new one.
    ASSERT_TRUE(db->Exec(u"UPDATE Cache SET Added = Added - 2"));
    db->UpdateCache(Record(u"/new", u"", u"").get(), Picture("new").Get());
    // Added counts days, so the first row is now two days old and goes, while the new one has an
    // age near zero and stays.
    db->FlushCacheForObsolete(1);
    EXPECT_EQ(Rows("SELECT FileName, Artist FROM Cache;"), "/NEW|\n");
}

TEST_F(LocalDB, ADamagedFileGivesNothingAndTakesNothing) {
    // The open database holds its file exclusively, so it is closed before the bytes are
    // overwritten with something that has no SQLite header.
    db.reset();
    WriteFileBytes(path, std::string(4096, 'G'));
    db = rtl::Create<TZOLVAlbumArtLocalDataBase>(U(path));
    auto r = Record(u"/m/1.mp3", u"Band", u"Album");
    db->UpdateCache(r.get(), Picture("x").Get());
    EXPECT_EQ(Found(*db, r.get()), "<none>");
    ComPtr<IZOLVImageContainer> logo;
    EXPECT_FALSE(db->GetForURL(u"http://a", logo));
}
