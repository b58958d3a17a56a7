// Lists and cue sheets written on systems with an 8-bit code page, read under a UTF-8 locale
// with no code page set: iconv makes each file from a UTF-8 original, and what comes back must
// be the original's titles and the files that lie beside the list (named in UTF-8, as they are
// on this system).

#include "PlaylistTestSupport.h"

#include "platform/rtl/CodePages.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/playlists/ZOLV.FileFormats.CUE.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace plstest;

namespace {

// Checks that lists in legacy code pages are decoded to the right text. A table of languages is
// the one source for everything: the four builders turn an entry into UTF-8 list text, the
// fixture's Write converts it with iconv and puts it beside empty song files, and the tests load
// the result. Titles and paths are then compared with the same table entry. The fixture sets the
// process-wide code pages before each test, so the reader has to work the encoding out from the
// bytes.
struct Song {
    std::string artist, title;
    // The list text, the file on disk and the expected path are built from this one string, so
    // they can't drift apart.
    std::string File() const { return artist + " - " + title + ".mp3"; }
};

struct Language {
    const char* codePage; // iconv's name
    std::string album;
    std::vector<Song> songs;
};

const std::vector<Language>& Languages() {
    // Each text must be representable in its code page, or iconv fails and Write reports it.
    // CP1251 and CP866 are both Cyrillic but give the same letters different bytes, so recognising
    // Cyrillic alone is not enough.
    static const std::vector<Language> all = {
        {"CP1251", "Сборник", {{"Кино", "Группа крови"}, {"ДДТ", "Что такое осень"}}},
        {"CP1252",
         "Très belles chansons",
         {{"Édith Piaf", "Non, je ne regrette rien"}, {"Björk", "Jóga – été"}}},
        {"CP1250", "Słowiańskie", {{"Dvořák", "Slovanské tance"}, {"Chopin", "Polonéz z Łodzi, święto"}}},
        {"CP866", "Песни", {{"Аквариум", "Город золотой"}, {"Алиса", "Трасса Е95"}}},
    };
    return all;
}

std::string M3U(const Language& l) {
    std::string s = "#EXTM3U\r\n";
    // The display text joins artist and title, which is why the test expects "artist - title" as
    // the entry's title.
    for (const Song& song : l.songs)
        s += "#EXTINF:200," + song.artist + " - " + song.title + "\r\n" + song.File() + "\r\n";
    return s;
}

std::string PLS(const Language& l) {
    std::string s = "[playlist]\r\n";
    for (std::size_t i = 0; i < l.songs.size(); ++i) {
        // PLS numbers its keys from 1, so song 0 becomes File1, Title1 and Length1.
        const std::string n = std::to_string(i + 1);
        s += "File" + n + "=" + l.songs[i].File() + "\r\nTitle" + n + "=" + l.songs[i].artist + " - " +
             l.songs[i].title + "\r\nLength" + n + "=200\r\n";
    }
    // The count follows the entries, so a reader can't rely on knowing it first.
    return s + "NumberOfEntries=" + std::to_string(l.songs.size()) + "\r\nVersion=2\r\n";
}

std::string ASX(const Language& l) {
    std::string s = "<asx version=\"3.0\">\r\n<title>" + l.album + "</title>\r\n";
    // An entry carries its title without the artist; the ASX test compares the paths and the album
    // title.
    for (const Song& song : l.songs)
        s += "<entry><title>" + song.title + "</title><ref href=\"" + song.File() + "\"/></entry>\r\n";
    return s + "</asx>\r\n";
}

std::string Cue(const Language& l) {
    std::string s = "TITLE \"" + l.album + "\"\r\n";
    for (std::size_t i = 0; i < l.songs.size(); ++i) {
        // The literal zero pads the number to two digits, 0 giving "01", which holds for up to
        // nine songs. Each song has its own FILE, so each track starts at zero.
        s += "FILE \"" + l.songs[i].File() + "\" MP3\r\n  TRACK 0" + std::to_string(i + 1) +
             " AUDIO\r\n    TITLE \"" + l.songs[i].title + "\"\r\n    PERFORMER \"" + l.songs[i].artist +
             "\"\r\n    INDEX 01 00:00:00\r\n";
    }
    return s;
}

class EightBitLists : public ::testing::Test {
protected:
    void SetUp() override {
        // With UTF-8 as the system page, falling back to that page can't decode the lists
        // correctly.
        rtl::SetSystemAnsiCodePage(CP_UTF8);
        DefaultCodePage = 0;
    }
    void TearDown() override { rtl::SetSystemAnsiCodePage(0); }

    // The UTF-8 text in the language's code page, as iconv writes it, beside the songs' files.
    std::filesystem::path Write(const Language& l, const std::string& name, const std::string& utf8) {
        const auto dir = zolv::testing::MakeTempDir("eightbit");
        // Empty files are enough: the lists need the names to exist, not to play.
        for (const Song& song : l.songs)
            zolv::testing::WriteFileBytes(dir / song.File(), "");
        zolv::testing::WriteFileBytes(dir / "utf8.txt", utf8);
        std::string converted;
        EXPECT_EQ(zolv::testing::RunTool(
                      {"iconv", "-f", "UTF-8", "-t", l.codePage, (dir / "utf8.txt").string()}, &converted),
                  0);
        // Pure ASCII text would come through iconv unchanged and the test would prove nothing
        // about decoding.
        EXPECT_NE(converted, utf8);
        zolv::testing::WriteFileBytes(dir / name, converted);
        return dir;
    }
    // Expected paths in song order; the comparisons with them depend on that order.
    std::vector<std::string> Files(const Language& l, const std::filesystem::path& dir) {
        std::vector<std::string> files;
        for (const Song& song : l.songs)
            files.push_back((dir / song.File()).string());
        return files;
    }
};

TEST_F(EightBitLists, M3UPlsAndAsxGiveTheOriginalTitlesAndFindTheirFiles) {
    ZOLV_REQUIRE_TOOL("iconv");
    for (const Language& l : Languages()) {
        SCOPED_TRACE(l.codePage);
        const auto m3u = Write(l, "list.m3u", M3U(l));
        auto r = Load(m3u / "list.m3u");
        EXPECT_EQ(r->Names(), Files(l, m3u));
        // A mismatch above doesn't end the test, so the loop is bounded by both lengths to stay
        // inside either array.
        for (std::size_t i = 0; i < r->items.size() && i < l.songs.size(); ++i) {
            // Fatal, because the next statement dereferences the record.
            ASSERT_NE(r->items[i].Record(), nullptr);
            EXPECT_EQ(rtl::Utf16ToUtf8(r->items[i].Record()->GetTitle()),
                      l.songs[i].artist + " - " + l.songs[i].title);
        }

        const auto pls = Write(l, "list.pls", PLS(l));
        r = Load(pls / "list.pls");
        EXPECT_EQ(r->Names(), Files(l, pls));
        for (std::size_t i = 0; i < r->items.size() && i < l.songs.size(); ++i) {
            ASSERT_NE(r->items[i].Record(), nullptr);
            EXPECT_EQ(rtl::Utf16ToUtf8(r->items[i].Record()->GetTitle()),
                      l.songs[i].artist + " - " + l.songs[i].title);
        }

        const auto asx = Write(l, "list.asx", ASX(l));
        r = Load(asx / "list.asx");
        EXPECT_EQ(r->Names(), Files(l, asx));
        EXPECT_EQ(rtl::Utf16ToUtf8(r->Meta(pmtName)), l.album);
    }
}

TEST_F(EightBitLists, CueSheetsGiveTheOriginalTitlesAndFindTheirFiles) {
    ZOLV_REQUIRE_TOOL("iconv");
    for (const Language& l : Languages()) {
        SCOPED_TRACE(l.codePage);
        const auto dir = Write(l, "album.cue", Cue(l));
        TZOLVCueSheet sheet(U(dir / "album.cue"));
        // Fatal, because the loop uses the sheet's index to reach into the songs.
        ASSERT_EQ(sheet.GetCount(), Integer(l.songs.size()));
        for (Integer i = 0; i < sheet.GetCount(); ++i) {
            EXPECT_EQ(rtl::Utf16ToUtf8(sheet.GetItem(i)->GetFileName()), Files(l, dir)[std::size_t(i)]);
            EXPECT_EQ(rtl::Utf16ToUtf8(sheet.GetItem(i)->GetTitle()), l.songs[std::size_t(i)].title);
            EXPECT_EQ(rtl::Utf16ToUtf8(sheet.GetItem(i)->GetArtist()), l.songs[std::size_t(i)].artist);
        }
    }
}

} // namespace
