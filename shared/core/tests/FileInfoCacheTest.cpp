// The file-information cache on real files: hits while the directory entry holds, staleness
// after `touch`, capacity, and the ten-minute lifetime on a test clock.
#include "FileManagerFakes.h"

#include "platform/rtl/DateUtils.h"
#include "platform/win/Threads.h"

#include <gtest/gtest.h>

#include <thread>

using namespace fmtest;
using namespace zolv::testing;
namespace fs = std::filesystem;

namespace {
// Checks a file-information cache against real files in a temporary folder. The fixture's Add
// stores a titled record under a name, and its Get asks for that name with a fresh, untitled
// record, so any title that comes back was supplied by the cache. Both pass zeroed find data,
// which leaves the cache to look at the directory entry itself. The tests change files with touch
// or by rewriting them, fill the cache past its capacity, move a replaceable clock, and use the
// cache from several threads. Timer starts asked for by workers take effect only once the main
// thread runs CheckSynchronize.
ComPtr<IZOLVFileInfo> InfoTitled(const UnicodeString& title) {
    ComPtr<IZOLVFileInfo> info(new TZOLVFileInfoAdapter());
    TZOLVFileInfoHelper::GetData(info.Get())->SetTitle(title);
    return info;
}
UnicodeString Title(IZOLVFileInfo* info) {
    return TZOLVFileInfoHelper::GetData(info)->GetTitle();
}

class FileInfoCache : public ::testing::Test {
protected:
    void SetUp() override { dir = MakeTempDir("cache"); }
    UnicodeString File(const std::string& name) {
        WriteFileBytes(dir / name, "abc");
        return U(dir / name);
    }
    void Add(const UnicodeString& name, const UnicodeString& title) {
        WIN32_FIND_DATAW data{};
        cache.Add(name, InfoTitled(title).Get(), data);
    }
    bool Get(const UnicodeString& name, ComPtr<IZOLVFileInfo>& info) {
        info = InfoTitled(u"");
        WIN32_FIND_DATAW data{};
        return cache.Get(name, info.Get(), data);
    }
    fs::path dir;
    TZOLVFileInfoCache cache;
};
} // namespace

TEST_F(FileInfoCache, AnswersWhileTheDirectoryEntryHoldsAndForgetsAfterATouch) {
    ZOLV_REQUIRE_TOOL("touch");
    const UnicodeString song = File("song.mp3");
    Add(song, u"cached");
    ComPtr<IZOLVFileInfo> info;
    ASSERT_TRUE(Get(song, info));
    EXPECT_EQ(Title(info.Get()), u"cached");
    // Reading the file (its access time) changes nothing.
    ReadFileBytes(dir / "song.mp3");
    // With -a only the access time moves, so the entry must still match.
    ASSERT_EQ(RunTool({"touch", "-a", "-d", "2030-01-01", N(song)}), 0);
    EXPECT_TRUE(Get(song, info));
    // Names are case-sensitive.
    EXPECT_FALSE(Get(U(dir / "SONG.mp3"), info));

    ASSERT_EQ(RunTool({"touch", "-m", "-d", "2001-02-03 04:05:06", N(song)}), 0);
    EXPECT_FALSE(Get(song, info));
    // Nothing else purges here: the failed Get itself dropped the stale entry.
    EXPECT_EQ(cache.Count(), 0);
    EXPECT_EQ(Title(info.Get()), u"");

    // A size change is a change too.
    Add(song, u"again");
    // The file already bore the 2001 time when it was added again. Rewriting moves that time and
    // the touch below puts it back, so only the size, 3 bytes against 4, tells the two states
    // apart.
    WriteFileBytes(dir / "song.mp3", "abcd");
    ASSERT_EQ(RunTool({"touch", "-m", "-d", "2001-02-03 04:05:06", N(song)}), 0);
    EXPECT_FALSE(Get(song, info));
}

TEST_F(FileInfoCache, KeepsOnlyRealFilesUpToItsCapacity) {
    for (int i = 0; i < 11; ++i)
        Add(File("f" + std::to_string(i)), rtl::Utf8ToUtf16("t" + std::to_string(i)));
    // Eleven adds against a capacity of ten push out the first one, f0, although its file still
    // exists.
    EXPECT_EQ(cache.Count(), 10);
    ComPtr<IZOLVFileInfo> info;
    EXPECT_FALSE(Get(U(dir / "f0"), info));
    EXPECT_TRUE(Get(U(dir / "f10"), info));
    // Zero is raised to one, and shrinking trims at once: of ten entries only f10, the newest,
    // stays.
    cache.SetCapacity(0);
    EXPECT_EQ(cache.Capacity(), 1);
    EXPECT_EQ(cache.Count(), 1);
    EXPECT_TRUE(Get(U(dir / "f10"), info));

    cache.SetCapacity(10);
    Add(U(dir / "f1") + u":1", u"virtual");
    Add(U(dir / "missing.mp3"), u"missing");
    // Neither the track address nor the missing file was stored, though there was room for nine
    // more.
    EXPECT_EQ(cache.Count(), 1);
    // A repeated Add keeps both; the older answers.
    Add(U(dir / "f10"), u"newer");
    EXPECT_EQ(cache.Count(), 2);
    ASSERT_TRUE(Get(U(dir / "f10"), info));
    EXPECT_EQ(Title(info.Get()), u"t10");
}

TEST_F(FileInfoCache, EntriesOlderThanTenMinutesGoAtTheTimerTick) {
    TDateTime now = EncodeDate(2024, 5, 1) + EncodeTime(12, 0, 0, 0);
    // The lambda captures now by reference, so each later += moves the cache's clock too.
    cache.SetClock([&] { return now; });
    Add(File("old"), u"old");
    EXPECT_TRUE(cache.TimerEnabled());
    now += EncodeTime(0, 6, 0, 0);
    Add(File("young"), u"young");
    now += EncodeTime(0, 5, 0, 0);
    // The clock reads 12:11: "old" is eleven minutes of age and goes, "young" is five and stays.
    // At 12:17 "young" is eleven as well, and the emptied cache stops its timer.
    cache.CheckForObsolete();
    EXPECT_EQ(cache.Count(), 1);
    EXPECT_TRUE(cache.TimerEnabled());
    now += EncodeTime(0, 6, 0, 0);
    cache.CheckForObsolete();
    EXPECT_EQ(cache.Count(), 0);
    EXPECT_FALSE(cache.TimerEnabled());
}

TEST_F(FileInfoCache, WorkersAddAndGetWhileTheMainThreadFlushes) {
    std::vector<UnicodeString> names;
    for (int i = 0; i < 4; ++i)
        names.push_back(File("w" + std::to_string(i)));
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // The shift by t makes the workers add and read the same four names in different
                // orders. Repeated adds are kept, so 800 of them would overflow the cache unless
                // trimming holds under contention.
                Add(names[std::size_t((t + i) % 4)], u"w");
                ComPtr<IZOLVFileInfo> info;
                Get(names[std::size_t(i % 4)], info);
            }
        });
    for (int i = 0; i < 50; ++i)
        cache.CheckForObsolete();
    for (auto& w : workers)
        w.join();
    EXPECT_LE(cache.Count(), 10);
    // The workers' many adds queue one timer start between them; later ones still start it.
    CheckSynchronize(0);
    EXPECT_TRUE(cache.TimerEnabled());
    // A TDateTime counts days, so this clock is a day ahead and every entry is obsolete.
    cache.SetClock([] { return Now() + 1.0; });
    cache.CheckForObsolete();
    ASSERT_FALSE(cache.TimerEnabled());
    cache.SetClock(nullptr);
    // Joined at once, so the add is queued before CheckSynchronize runs. If the earlier start
    // still counted as pending, this one would be lost and the timer would stay off.
    std::thread([&] { Add(names[0], u"late"); }).join();
    CheckSynchronize(0);
    EXPECT_TRUE(cache.TimerEnabled());
}
