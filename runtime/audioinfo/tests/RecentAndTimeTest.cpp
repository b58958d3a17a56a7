// Recent files and folders, the interface list under concurrent readers, and the listening-time
// accounter on the fake timer clock.

#include "runtime/audioinfo/NUQ.TimeAccounter.h"
#include "runtime/audioinfo/NUQ.Types.h"

#include "platform/rtl/UnicodeConv.h"
#include "platform/win/Clock.h"
#include "platform/win/WinUser.h"
#include "runtime/foundation/VUX.INI.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace zolv::testing;

namespace {

// Counts notifications. It derives from TObject so that its method can be bound as a TNotifyEvent.
struct Counter : TObject {
    int count = 0;
    void On(TObject*) { ++count; }
};

UnicodeString U(const fs::path& p) {
    return rtl::Utf8ToUtf16(p.string());
}

// Copies the entries in list order, the most recently added first.
std::vector<UnicodeString> Entries(const TZOLVCustomRecentList& list) {
    std::vector<UnicodeString> out;
    for (Integer i = 0; i < list.Items().Count(); ++i)
        out.push_back(list.Items().GetString(i));
    return out;
}

// A counted object that records its destruction.
class Probe : public TInterfacedObject {
public:
    // The counter is atomic because the last reference may be dropped on any thread. It is not
    // owned and must outlive the object.
    explicit Probe(std::atomic<int>* gone) : gone_(gone) {}
    ~Probe() override { ++*gone_; }

private:
    std::atomic<int>* gone_;
};

} // namespace

TEST(RecentLists, MostRecentFirstWithinCapacity) {
    TZOLVRecentFileList list(10);
    Counter changes;
    list.OnChange = TNotifyEvent(&changes, &Counter::On);
    // Eleven names, /m/a to /m/k, for ten places. Each Add notifies once, also the one that pushes
    // out the oldest entry.
    for (int i = 0; i < 11; ++i)
        list.Add(u"/m/" + UnicodeString(1, char16_t(u'a' + i)));
    EXPECT_EQ(list.Items().Count(), 10);
    EXPECT_EQ(list.GetLastAdded(), u"/m/k");
    EXPECT_EQ(list.Items().IndexOf(u"/m/a"), -1); // the oldest went
    EXPECT_EQ(changes.count, 11);

    // Adding a name already in the list moves it to the front: the count stays at 10 and /m/k
    // becomes second.
    list.Add(u"/m/e");
    EXPECT_EQ(list.Items().Count(), 10);
    EXPECT_EQ(list.GetLastAdded(), u"/m/e");
    EXPECT_EQ(list.Items().GetString(1), u"/m/k");
    // Linux names differ by case.
    list.Add(u"/m/E");
    EXPECT_EQ(Entries(list)[0], u"/m/E");
    EXPECT_EQ(Entries(list)[1], u"/m/e");

    // With a capacity of zero, Add keeps nothing and the last added name is empty.
    TZOLVRecentFileList none(0);
    none.Add(u"/x");
    EXPECT_EQ(none.Items().Count(), 0);
    EXPECT_EQ(none.GetLastAdded(), u"");
}

TEST(RecentLists, ValidateAndMenusDropWhatIsGone) {
    const fs::path dir = MakeTempDir("recent");
    fs::create_directories(dir / "kept");
    fs::create_directories(dir / "gone");
    WriteFileBytes(dir / "a.mp3", "x");

    TZOLVRecentPathList paths(5);
    paths.Add(U(dir / "kept"));
    // One folder is added without a closing slash and one with it. Both are stored with exactly
    // one, so the two spellings give the same entry.
    paths.Add(U(dir / "gone") + u"/");
    EXPECT_EQ(Entries(paths), (std::vector<UnicodeString>{U(dir / "gone") + u"/", U(dir / "kept") + u"/"}));
    fs::remove(dir / "gone");
    Counter changes;
    // Attached after the Adds, so the counter sees only what the menu and Validate take out.
    paths.OnChange = TNotifyEvent(&changes, &Counter::On);
    std::vector<UnicodeString> captions;
    paths.BuildMenu(
        [&](const UnicodeString& caption, const UnicodeString& hint, NativeInt tag,
            const TNotifyEvent& onClick) {
            // The path serves as caption and hint, and the tag is handed through as given. The
            // click handler is only tested for being set: calling it would raise the same counter.
            EXPECT_EQ(caption, hint);
            EXPECT_EQ(tag, 7);
            EXPECT_TRUE(onClick);
            captions.push_back(caption);
        },
        7, TNotifyEvent(&changes, &Counter::On));
    EXPECT_EQ(captions, std::vector<UnicodeString>{U(dir / "kept") + u"/"});
    // Building the menu dropped the missing folder from the list itself and notified once.
    EXPECT_EQ(changes.count, 1);
    paths.Validate();
    EXPECT_EQ(changes.count, 1); // nothing more went

    TZOLVRecentFileList files(5);
    files.Add(U(dir / "missing.mp3"));
    files.Add(U(dir / "a.mp3"));
    files.Add(U(dir / "kept")); // a folder is no file
    files.Validate();
    EXPECT_EQ(Entries(files), std::vector<UnicodeString>{U(dir / "a.mp3")});
}

TEST(RecentLists, SettingsRoundTripAsSectionLines) {
    const fs::path ini = MakeTempDir("ini") / "zolv.ini";
    {
        TVUXIniFile file(U(ini), false);
        TZOLVRecentFileList list(3);
        list.Add(u"/m/one.mp3");
        // The " = " in the name shows that an entry is kept as a whole line and not split into a
        // key and a value.
        list.Add(u"/m/two = 2.mp3");
        list.ConfigSave(&file, u"RecentFiles");
        // The section reaches the disk here. The second TVUXIniFile below reads it from there.
        ASSERT_TRUE(file.UpdateFile());
    }
    TVUXIniFile file(U(ini), false);
    TZOLVRecentFileList list(3);
    Counter changes;
    list.OnChange = TNotifyEvent(&changes, &Counter::On);
    list.ConfigLoad(&file, u"RecentFiles");
    EXPECT_EQ(Entries(list), (std::vector<UnicodeString>{u"/m/two = 2.mp3", u"/m/one.mp3"}));
    // Loading notifies once for the whole list, not for each entry.
    EXPECT_EQ(changes.count, 1);

    // A hand-edited section: blank lines and repeats skipped, no more than the capacity kept.
    file.SetSectionData(u"RecentFiles", u"/a\r\n\r\n/b\r\n/a\r\n/c\r\n/d\r\n");
    list.ConfigLoad(&file, u"RecentFiles");
    // The section's order is kept, so its first line is the most recent entry. The second /a takes
    // no place, and /d is the fourth name for three places.
    EXPECT_EQ(Entries(list), (std::vector<UnicodeString>{u"/a", u"/b", u"/c"}));
    // A missing section empties the list instead of leaving the former entries.
    list.ConfigLoad(&file, u"Missing");
    EXPECT_EQ(list.Items().Count(), 0);
}

TEST(InterfaceList, ReadsOutOfRangeAnswerFalse) {
    std::atomic<int> gone{0};
    TZOLVREWSInterfaceList list;
    ComPtr<IUnknown> a(new Probe(&gone)), b(new Probe(&gone));
    list.Add(a);
    list.Add(b);
    list.Add(a);
    list.Add(nullptr);
    // The repeated object is registered twice and the null one is ignored.
    EXPECT_EQ(list.Count(), 3);
    // Filled beforehand to show that a failed Read clears it and leaves no stale reference.
    ComPtr<IUnknown> out = b;
    EXPECT_FALSE(list.Read(-1, out));
    EXPECT_FALSE(out);
    EXPECT_FALSE(list.Read(3, out));
    EXPECT_TRUE(list.Read(1, out));
    EXPECT_EQ(out.Get(), b.Get());
    // Takes out one registration, the first: b and the second a remain, in that order.
    list.Remove(a);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.Read(1, out));
    EXPECT_EQ(out.Get(), a.Get());
    EXPECT_EQ(list.Snapshot().size(), 2u);
    a = b = out = nullptr;
    EXPECT_EQ(gone, 0); // the list still holds both
    // The snapshot holds its own references until the end of the statement. Then b, the first
    // entry left, loses its last one and is destroyed.
    list.Remove(list.Snapshot()[0]);
    EXPECT_EQ(gone, 1);
}

// Writers wait for the lock while readers hold it: every registration arrives.
TEST(InterfaceList, ConcurrentReadersNeverLoseARegistration) {
    std::atomic<int> gone{0};
    {
        TZOLVREWSInterfaceList list;
        std::atomic<bool> stop{false};
        std::vector<std::thread> readers;
        for (int r = 0; r < 3; ++r)
            readers.emplace_back([&] {
                ComPtr<IUnknown> item;
                // The list can shrink between Count and Read, so an index may be out of range by
                // then. Read answers false and the loop goes on.
                while (!stop)
                    for (Integer i = 0, n = list.Count(); i < n; ++i)
                        list.Read(i, item);
            });
        std::vector<std::thread> writers;
        for (int w = 0; w < 2; ++w)
            writers.emplace_back([&] {
                // Each odd round takes its own object out again, so a writer leaves 250 of its 500
                // behind.
                for (int i = 0; i < 500; ++i) {
                    ComPtr<IUnknown> p(new Probe(&gone));
                    list.Add(p);
                    if (i % 2) list.Remove(p);
                }
            });
        for (auto& t : writers)
            t.join();
        // Set only after the writers are done, so the readers compete with them for the whole run.
        stop = true;
        for (auto& t : readers)
            t.join();
        EXPECT_EQ(list.Count(), 500);
    }
    // Checked after the list has gone: the 500 removed objects and the 500 it still held are each
    // destroyed once.
    EXPECT_EQ(gone, 1000);
}

namespace {

class TimeAccounterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake clock replaces the current one, which is kept so that TearDown can put it back.
        previous_ = win::SetClock(&clock_);
        ASSERT_NE(MessageWindow(), nullptr);
        accounter.OnAccountReached = TNotifyEvent(&reached, &Counter::On);
    }
    void TearDown() override {
        // Messages still waiting are handled while the fake clock is in place, before the former
        // one returns.
        Pump();
        win::SetClock(previous_);
    }
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    // Moves time a second at a time, as the timer would see it.
    void Play(int seconds) {
        // The messages are handled after each second, so the accounter can notice a threshold at
        // the second it is passed and not only after one long jump.
        for (int i = 0; i < seconds; ++i) {
            clock_.Advance(1000);
            Pump();
        }
    }

    win::FakeClock clock_{50000};
    win::Clock* previous_ = nullptr;
    // Declared before the accounter and so destroyed after it, since the accounter's event points
    // here.
    Counter reached;
    TNUQTimeAccounter accounter;
};

} // namespace

TEST_F(TimeAccounterTest, PausesDoNotCount) {
    accounter.Start();
    // Set after Start, which clears it. 1000 seconds are far more than the test plays, so the
    // event must stay silent.
    accounter.AccountTime = 1000;
    Play(10);
    accounter.Pause();
    EXPECT_EQ(accounter.GetState(), TNUQTimeAccounter::tasPaused);
    Play(30);
    accounter.Resume();
    Play(5);
    // 10 seconds before the pause and 5 after it. The 30 between them are left out.
    EXPECT_NEAR(accounter.GetPlaybackTime(), 15.0, 0.01);
    // Pause and Resume only act in their state.
    accounter.Resume();
    accounter.Pause();
    accounter.Pause();
    EXPECT_NEAR(accounter.GetPlaybackTime(), 15.0, 0.01);
    EXPECT_EQ(reached.count, 0);
}

TEST_F(TimeAccounterTest, ThresholdFiresOncePerRun) {
    accounter.Start();
    accounter.AccountTime = 12;
    Play(11);
    EXPECT_EQ(reached.count, 0);
    // The twelfth second reaches the threshold, and the 20 played after it must not raise the
    // event again.
    Play(1);
    EXPECT_EQ(reached.count, 1);
    EXPECT_TRUE(accounter.GetReached());
    Play(20);
    EXPECT_EQ(reached.count, 1);

    // A second Start resets the time and clears the threshold.
    accounter.Start();
    EXPECT_EQ(accounter.GetPlaybackTime(), 0);
    EXPECT_EQ(accounter.AccountTime, 0);
    EXPECT_FALSE(accounter.GetReached());
    accounter.AccountTime = 3;
    Play(3);
    // The second run fires again, which makes two in all: Start has also cleared the mark that the
    // threshold was reached.
    EXPECT_EQ(reached.count, 2);

    accounter.Stop();
    EXPECT_EQ(accounter.GetState(), TNUQTimeAccounter::tasStopped);
    EXPECT_EQ(accounter.GetPlaybackTime(), 0);
    Play(5);
    EXPECT_EQ(accounter.GetPlaybackTime(), 0); // the timer is off
}
