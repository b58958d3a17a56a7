/*
 * Exercises the mapped and clipped file streams, the folder search and the file time helper
 * against real files. Each test builds its own temporary folder, fills it with known content and
 * compares results with that content, so no state passes from one test to the next. The search
 * tests walk a SearchTree and collect paths in a TNames receiver, whose hook can call back into
 * the running search. Start returns only when the scan has ended, so the collected names can be
 * checked straight after it.
 */
#include "runtime/foundation/VUX.FileUtils.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"

#include "runtime/foundation/tests/FileTestSupport.h"

#include <filesystem>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>

namespace {

// The tool prints the digest first and the file name after it; a SHA-256 digest is 64 hex digits,
// so the cut drops the name. A failed run is recorded but does not end the test, and the result
// may then be short or empty. Callers check for the tool first.
std::string Sha256(const fs::path& p) {
    std::string out;
    EXPECT_EQ(zolv::testing::RunTool({"sha256sum", p.string()}, &out), 0);
    return out.substr(0, 64);
}

TEST(FileStreams, MappedReadOfThreeMiBMatchesSha256) {
    ZOLV_REQUIRE_TOOL("sha256sum");
    const fs::path dir = MakeTempDir("map");
    // 3 * 1048576 + 12345 = 3158073 bytes, so the data does not end on a whole MiB and the last
    // stretch is a partial one.
    const std::string data = zolv::testing::RandomBytes(3 * 1048576 + 12345, 5);
    WriteFileBytes(dir / "in.bin", data);
    TVUXMappedFileStream m(W(dir / "in.bin"));
    ASSERT_TRUE(m.GetIsValid());
    EXPECT_EQ(m.GetSize(), Int64(data.size()));
    // The buffer is 100 bytes longer than the file, so Read has to stop at the end and return the
    // file's size, not the size asked for.
    std::string got(data.size() + 100, '\0');
    EXPECT_EQ(m.Read(got.data(), Int64(got.size())), Int64(data.size())); // one read across windows
    got.resize(data.size());
    WriteFileBytes(dir / "out.bin", got);
    EXPECT_EQ(Sha256(dir / "out.bin"), Sha256(dir / "in.bin"));
    EXPECT_EQ(m.Read(got.data(), 10), 0);

    // Seeks clamp; a read back before the window remaps.
    EXPECT_EQ(m.Seek(-5, soBeginning), 0);
    EXPECT_EQ(m.Seek(1, soEnd), m.GetSize());
    // Position 2097159 lies in the third MiB. The later seek to 3 goes far back, and both reads
    // are compared with the same offsets in the source data.
    m.Seek(2 * 1048576 + 7, soBeginning);
    char four[4];
    m.ReadBuffer(four, 4);
    EXPECT_EQ(std::string(four, 4), data.substr(2 * 1048576 + 7, 4));
    m.Seek(3, soBeginning);
    m.ReadBuffer(four, 4);
    EXPECT_EQ(std::string(four, 4), data.substr(3, 4));

    // FAIL() returns from the test instead of throwing, so the catch below cannot hide it. The
    // message is compared whole, so its wording is part of what is tested.
    try {
        m.Write("x", 1);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"TVUXMappedFileStream: Write not supports!");
    }
}

TEST(FileStreams, MappedStreamSurvivesAFileCutShort) {
    const fs::path dir = MakeTempDir("cut");
    WriteFileBytes(dir / "f.bin", std::string(3 * 1048576, 'a'));
    TVUXMappedFileStream m(W(dir / "f.bin"));
    // The stream was opened over 3 MiB and now only 1048586 bytes remain. On POSIX systems,
    // touching mapped pages wholly past the end of a file raises a signal; the test demands an
    // ordinary Exception, so the process must live through the read.
    fs::resize_file(dir / "f.bin", 1048576 + 10);
    std::string buf(3 * 1048576, '\0');
    try {
        m.Read(buf.data(), Int64(buf.size()));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(U8(e.Message()).find("TVUXMappedFileStream.BlockRead fails ("), std::string::npos)
            << U8(e.Message());
    }
    // Opening a missing file does not throw: the stream reports itself invalid and reads 0 bytes.
    TVUXMappedFileStream empty(W(dir / "nothing"));
    EXPECT_FALSE(empty.GetIsValid());
    EXPECT_EQ(empty.Read(buf.data(), 10), 0);
}

TEST(FileStreams, ClippedRegion) {
    const fs::path dir = MakeTempDir("clip");
    WriteFileBytes(dir / "f.bin", "0123456789");
    // Start 3 and length 4 select file offsets 3 to 6, "3456". Positions count from the region's
    // start, so Seek(-1, soEnd) gives 3, which is file offset 6, the character '6'.
    TVUXClippedFileStream c(W(dir / "f.bin"), 3, 4);
    EXPECT_EQ(c.GetSize(), 4);
    char buf[16] = {};
    EXPECT_EQ(c.Read(buf, 16), 4);
    EXPECT_EQ(std::string(buf, 4), "3456");
    EXPECT_EQ(c.Seek(-1, soEnd), 3);
    EXPECT_EQ(c.Read(buf, 16), 1);
    EXPECT_EQ(buf[0], '6');
    EXPECT_EQ(c.Write("x", 1), 0);
    EXPECT_EQ(ReadFileBytes(dir / "f.bin"), "0123456789");

    // The region is cut to what the file holds: a start of 50 in a 10-byte file leaves 0 bytes,
    // and a start of 8 with 100 wanted leaves 10 - 8 = 2.
    TVUXClippedFileStream beyond(W(dir / "f.bin"), 50, 10);
    EXPECT_EQ(beyond.GetSize(), 0);
    TVUXClippedFileStream tail(W(dir / "f.bin"), 8, 100);
    EXPECT_EQ(tail.GetSize(), 2);
}

// Receives the paths found, in the order they are reported. The name is stored before onAdd runs,
// so a hook that stops the search still leaves that name in the list.
struct TNames : TInterfacedObject, IStringReceiver {
    ZOLV_INTERFACES(TInterfacedObject, IStringReceiver)
public:
    std::vector<std::string> names;
    std::function<void(const UnicodeString&)> onAdd;
    void DoAdd(const UnicodeString& text) override {
        names.push_back(U8(text));
        if (onAdd) onAdd(text);
    }
};

// The sample tree: B1, B9 and B10 tell number order from text order, y.MP3 tests letter case,
// cover.jpg tests the mask, and the pipe has a matching name but is no regular file. Each regular
// file holds one byte, which is the size the find tests expect.
struct SearchTree {
    fs::path root = MakeTempDir("search");
    SearchTree() {
        for (const char* d : {"B10", "B9", "B1", "B1/inner"})
            fs::create_directories(root / d);
        for (const char* f :
             {"top.mp3", ".hidden.mp3", "cover.jpg", "B10/x.mp3", "B9/y.MP3", "B1/z.mp3", "B1/inner/w.mp3"})
            WriteFileBytes(root / f, "a");
        ::mkfifo((root / "pipe.mp3").c_str(), 0600); // a special file: the system attribute
    }
    std::string R(const std::string& rel) const { return (root / rel).string(); }
};

TEST(FileSearch, OrderHiddenSystemAndFilter) {
    SearchTree t;
    ComPtr<TNames> names(new TNames);
    TVUXSearch s(names.Get());
    s.SetPath(W(t.root));
    EXPECT_EQ(s.GetPath().back(), u'/');
    s.Exts = u"*.mp3;";
    s.Start(true);
    // Within a folder its own files come before its sub-folders, and B9 comes before B10 because
    // digits compare as numbers. The mask also takes y.MP3, and pipe.mp3 is left out although its
    // name matches.
    EXPECT_EQ(names->names,
              (std::vector<std::string>{t.R(".hidden.mp3"), t.R("top.mp3"), t.R("B1/z.mp3"),
                                        t.R("B1/inner/w.mp3"), t.R("B9/y.MP3"), t.R("B10/x.mp3")}));

    // The receiver only appends, so the list is emptied before each new scan.
    names->names.clear();
    s.Start(false);
    EXPECT_EQ(names->names, (std::vector<std::string>{t.R(".hidden.mp3"), t.R("top.mp3")}));

    // The filter can refuse a folder (and what is below it). Matched from the tree's own root:
    // the temporary folder's random name may hold "B1" too.
    names->names.clear();
    struct Filter {
        UnicodeString refused;
        void On(TObject*, const UnicodeString& folder, bool& can) {
            // A bare prefix test would also refuse B10, since "B10" starts with "B1"; the next
            // character must be '/' or the end of the text. A folder shorter than the refused one
            // compares unequal, so the index after it is not reached.
            const bool below = folder.compare(0, refused.size(), refused) == 0 &&
                               (folder.size() == refused.size() || folder[refused.size()] == u'/');
            can = !below;
        }
    } filter{W(t.root / "B1")};
    s.OnDirFilter = TVUXSearchDirFilter(&filter, &Filter::On);
    s.Start(true);
    EXPECT_EQ(names->names, (std::vector<std::string>{t.R(".hidden.mp3"), t.R("top.mp3"), t.R("B9/y.MP3"),
                                                      t.R("B10/x.mp3")}));
}

TEST(FileSearch, StopFromTheReceiverAndLinkLoops) {
    SearchTree t;
    // The link points at the root, so a walk that follows links without keeping track would go
    // round again and again.
    fs::create_directory_symlink(t.root, t.root / "B1" / "loop");
    ComPtr<TNames> names(new TNames);
    TVUXSearch s(names.Get());
    s.SetPath(W(t.root));
    s.Start(true); // the link back up is entered once, not forever
    EXPECT_EQ(std::count(names->names.begin(), names->names.end(), t.R("top.mp3")), 1);

    names->names.clear();
    // Stop is called from inside DoAdd, while Start is still on the stack. The first name is
    // already stored, so exactly one remains.
    names->onAdd = [&](const UnicodeString&) { s.Stop(); };
    s.Start(true);
    EXPECT_EQ(names->names.size(), 1u);
    EXPECT_FALSE(s.GetActive());

    // Stopped from another thread while a filter holds the scan.
    names->onAdd = nullptr;
    names->names.clear();
    struct Blocker {
        TVUXSearch* search;
        void On(TObject*, const UnicodeString&, bool&) {
            // The join holds the filter until Stop returns in the other thread. Stop therefore
            // must not wait for the scan to end, or the two would block each other.
            std::thread([this] { search->Stop(); }).join();
        }
    } blocker{&s};
    s.OnDirFilter = TVUXSearchDirFilter(&blocker, &Blocker::On);
    s.Start(true);
    EXPECT_TRUE(names->names.empty());
}

TEST(FileSearch, FindRoutines) {
    SearchTree t;
    std::unique_ptr<TVUXFindFileInfo> info;
    EXPECT_FALSE(WideFindFileFirst(W(t.root), TVUXFindFileObjects{}, info));
    ASSERT_TRUE(WideFindFileFirst(W(t.root), {ffoFolder}, info));
    std::vector<UnicodeString> folders;
    // WideFindFileFirst has already loaded the first entry, so the body runs before the first call
    // of Next. When nothing is left, Next resets info to null.
    do
        folders.push_back(info->FileName);
    while (WideFindFileNext(info));
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(folders, (std::vector<UnicodeString>{u"B1", u"B10", u"B9"})); // the system's order

    ASSERT_TRUE(WideFindFileFirstMasked(W(t.root), u"", u"*.jpg", info, {ffoFile, ffoFolder}));
    EXPECT_EQ(info->GetFullFileName(), W(t.root / "cover.jpg"));
    EXPECT_EQ(info->GetFileSize(), 1);
    EXPECT_FALSE(info->IsInternal());
    WideFindFileClose(info);
    EXPECT_EQ(info, nullptr);

    UnicodeString name;
    Int64 size = -1;
    // The lookup ignores letter case and hands back the name as it is on disk. Starting size at -1
    // shows that the call really filled it.
    EXPECT_TRUE(WideFindFile(W(t.root / "COVER.JPG"), name, size));
    EXPECT_EQ(name, u"cover.jpg");
    EXPECT_EQ(size, 1);
    EXPECT_EQ(WideFileSize(W(t.root / "cover.jpg")), 1);
    EXPECT_FALSE(WideFindFile(W(t.root / "none"), name, size));

    ComPtr<TNames> names(new TNames);
    WideFindFileEnumerate(W(t.root), u"*.jpg;", {ffoFile}, names.Get());
    EXPECT_EQ(names->names, std::vector<std::string>{t.R("cover.jpg")});
}

TEST(FileTimes, LocalTimesThroughTheDosForm) {
    const fs::path dir = MakeTempDir("times");
    WriteFileBytes(dir / "f", "x");
    const TDateTime when = EncodeDate(2021, 6, 15) + EncodeTime(13, 45, 31, 0);
    // Set the write time to that local time.
    struct tm tm {};
    // tm_year counts from 1900 and tm_mon from 0, so 121 and 5 mean June 2021. A tm_isdst of -1
    // lets mktime decide whether daylight saving applies.
    tm.tm_year = 121;
    tm.tm_mon = 5;
    tm.tm_mday = 15;
    tm.tm_hour = 13;
    tm.tm_min = 45;
    tm.tm_sec = 31;
    tm.tm_isdst = -1;
    const timeval tv[2] = {{mktime(&tm), 0}, {mktime(&tm), 0}};
    ASSERT_EQ(utimes((dir / "f").c_str(), tv), 0);
    const TDateTime got = TVUXFileDateTimeHelper::GetLastEditingTime(W(dir / "f"));
    // A TDateTime counts days, so 1.0 / 86400 is one second: 13:45:31 is read back as 13:45:30.
    // The tolerance of 1e-7 days is under a hundredth of a second.
    EXPECT_NEAR(got, when - 1.0 / 86400, 1e-7); // two-second steps round down
    EXPECT_NEAR(TVUXFileDateTimeHelper::GetLastAccessTime(W(dir / "f")), got, 1e-7);
    // utimes sets only the access and write times, so the creation time is merely checked to be
    // present.
    EXPECT_GT(TVUXFileDateTimeHelper::GetCreationTime(W(dir / "f")), 0);
    EXPECT_EQ(TVUXFileDateTimeHelper::GetLastEditingTime(W(dir)), 0);
    EXPECT_EQ(TVUXFileDateTimeHelper::GetLastEditingTime(W(dir / "none")), 0);
    // A zero FILETIME stands for the year 1601, while DOS dates begin in 1980, so the conversion
    // has no value to give and returns 0.
    FILETIME before1980{0, 0};
    EXPECT_EQ(TVUXFileDateTimeHelper::DecodeTime(before1980), 0);
    WIN32_FIND_DATAW d;
    EXPECT_TRUE(TVUXFileDateTimeHelper::GetFileData(W(dir / "f"), d));
    EXPECT_EQ(UnicodeString(d.cFileName), u"f");
}

} // namespace
