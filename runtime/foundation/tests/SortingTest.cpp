/*
 * Checks the sorter through string lists, pointer lists and its static calls, with the processor
 * count pinned to 4 for each test. The string tests share one path: RandomStrings makes the input,
 * FillIndexed tags each string with its starting index plus one, the list sorts, and
 * ExpectItemsMovedWhole uses the tags to prove that the result is a rearrangement of the input.
 * Order is checked separately, so a test whose sort is cut short can still demand that no item was
 * lost or doubled.
 */
#include "runtime/foundation/VUX.Threading.Sorting.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/win/ThreadPool.h"

#include "testing/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace {

// Uses the string's own comparison, which orders as operator< does, so the std::stable_sort result
// and the checks on neighbours agree with it.
Integer Ordinal(const TVUXStringListItem& a, const TVUXStringListItem& b) {
    return a.FString.compare(b.FString);
}

// Pretends a machine with several processors, so the threaded path runs on any test machine.
class Sorting : public ::testing::Test {
protected:
    // The override is static and outlives the fixture object, so TearDown must write 0 or the next
    // test in the process would inherit 4.
    void SetUp() override { TVUXCustomMultiThreadSorter::SetProcessorCountOverride(4); }
    void TearDown() override { TVUXCustomMultiThreadSorter::SetProcessorCountOverride(0); }
};

// n random strings with many shared prefixes and repeats; each item's object is its original
// position, so the test can tell that items moved whole.
std::vector<UnicodeString> RandomStrings(std::size_t n, unsigned seed) {
    // The fixed seed makes a failure repeatable. One length in 13 is 0, so 100000 strings hold
    // about 7,700 empty ones and ties are certain.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> length(0, 12), letter(0, 5);
    std::vector<UnicodeString> r(n);
    for (UnicodeString& s : r)
        for (int k = length(rng); k > 0; --k)
            s.push_back(char16_t(u'a' + letter(rng)));
    return r;
}

void FillIndexed(TVUXStringList& list, const std::vector<UnicodeString>& strings) {
    // The tag is i + 1, so the first item's object is 1 and not null. These pointers are only
    // numbers and must not be dereferenced.
    for (std::size_t i = 0; i < strings.size(); ++i)
        list.Add(strings[i], reinterpret_cast<TObject*>(i + 1));
}

void ExpectItemsMovedWhole(const TVUXStringList& list, const std::vector<UnicodeString>& original) {
    std::vector<bool> seen(original.size());
    for (Integer i = 0; i < list.Count(); ++i) {
        // Takes off the 1 that FillIndexed added. A null object wraps to the largest size_t and
        // fails the range check.
        const std::size_t at = reinterpret_cast<std::size_t>(list.GetObject(i)) - 1;
        ASSERT_LT(at, original.size());
        ASSERT_FALSE(seen[at]) << "item twice";
        seen[at] = true;
        ASSERT_EQ(list.GetString(i), original[at]);
    }
    // No index came twice, so an equal count means that none is missing either.
    EXPECT_EQ(list.Count(), Integer(original.size()));
}

TEST_F(Sorting, ChunkCountByProcessors) {
    // The count goes up in steps: 3 processors give the same 8 chunks as 2, and 64 the same 16 as
    // 4.
    const std::pair<unsigned, Integer> cases[] = {{0, 1}, {1, 1}, {2, 8}, {3, 8}, {4, 16}, {64, 16}};
    for (auto [processors, chunks] : cases)
        EXPECT_EQ(TVUXCustomMultiThreadSorter::GetSortChunkCount(processors), chunks) << processors;
}

TEST_F(Sorting, HundredThousandStringsInParallelEqualStableSort) {
    const auto strings = RandomStrings(100000, 7);
    TVUXStringList list;
    FillIndexed(list, strings);
    list.Sort(&Ordinal, true);

    auto expected = strings;
    std::stable_sort(expected.begin(), expected.end());
    std::vector<UnicodeString> got;
    for (Integer i = 0; i < list.Count(); ++i)
        got.push_back(list.GetString(i));
    EXPECT_EQ(got, expected);
    ExpectItemsMovedWhole(list, strings);
}

TEST_F(Sorting, SizesAroundTheThreadLimit) {
    // 100 and 101 sit on either side of the limit; 0 and 1 leave no neighbours to compare.
    for (std::size_t n : {0, 1, 2, 3, 100, 101, 117, 1000}) {
        SCOPED_TRACE(n);
        const auto strings = RandomStrings(n, unsigned(n));
        TVUXStringList list;
        FillIndexed(list, strings);
        const auto caller = std::this_thread::get_id();
        std::atomic<bool> offThread{false};
        list.Sort(
            [&](const TVUXStringListItem& a, const TVUXStringListItem& b) {
                if (std::this_thread::get_id() != caller) offThread = true;
                return Ordinal(a, b);
            },
            true);
        for (Integer i = 1; i < list.Count(); ++i)
            ASSERT_LE(list.GetString(i - 1), list.GetString(i));
        ExpectItemsMovedWhole(list, strings);
        if (n <= 100) {
            EXPECT_FALSE(offThread) << "small lists sort on the caller's thread";
        }
    }
}

TEST_F(Sorting, PointerListsSortInPlace) {
    TList list;
    std::mt19937 rng(3);
    for (int i = 0; i < 5000; ++i)
        list.Add(reinterpret_cast<void*>(std::uintptr_t(rng() % 100000 + 1)));
    TVUXMultiThreadListSorter::Sort(&list, [](void* a, void* b) {
        // Two comparisons give -1, 0 or 1; a plain difference of 64-bit addresses may not fit an
        // Integer.
        return Integer((std::uintptr_t(a) > std::uintptr_t(b)) - (std::uintptr_t(a) < std::uintptr_t(b)));
    });
    for (Integer i = 1; i < list.Count(); ++i)
        ASSERT_LE(std::uintptr_t(list[i - 1]), std::uintptr_t(list[i]));
    TVUXMultiThreadListSorter::Sort(static_cast<void**>(nullptr), 0, nullptr); // nothing to do
}

// A comparison that raises must reach the caller, with every item (and its interface
// reference) still in the list exactly once.
TEST_F(Sorting, ExceptionInAChunkReachesTheCallerAndLosesNothing) {
    for (int throwAfter : {10, 5000, 40000}) {
        SCOPED_TRACE(throwAfter);
        const auto strings = RandomStrings(20000, 11);
        TVUXStringList list;
        FillIndexed(list, strings);
        std::atomic<int> calls{0};
        EXPECT_THROW(list.Sort(
                         [&](const TVUXStringListItem& a, const TVUXStringListItem& b) {
                             // fetch_add returns the old value, so with throwAfter 10 the eleventh
                             // call throws, and no other one does.
                             if (calls.fetch_add(1) == throwAfter) throw EConvertError(u"bad key");
                             return Ordinal(a, b);
                         },
                         true),
                     EConvertError);
        ExpectItemsMovedWhole(list, strings);
    }
}

// Sorts started from pool threads, more of them at once than there are processors, finish.
TEST_F(Sorting, NestedSortsFromPoolThreadsFinish) {
    constexpr int kJobs = 12;
    struct Shared {
        std::mutex lock;
        std::condition_variable finished;
        int done = 0;
        int sorted = 0;
    } shared;
    auto job = [](void* context) -> DWORD {
        auto* s = static_cast<Shared*>(context);
        const auto strings = RandomStrings(5000, 5);
        TVUXStringList list;
        FillIndexed(list, strings);
        list.Sort(&Ordinal, true);
        bool ok = true;
        for (Integer i = 1; i < list.Count(); ++i)
            ok = ok && list.GetString(i - 1) <= list.GetString(i);
        // Notifying with the lock held keeps the test from seeing the last count and destroying
        // shared, which lives on its stack, before notify_all returns.
        std::lock_guard<std::mutex> g(s->lock);
        ++s->done;
        s->sorted += ok ? 1 : 0;
        s->finished.notify_all();
        return 0;
    };
    for (int i = 0; i < kJobs; ++i)
        ASSERT_TRUE(QueueUserWorkItem(job, &shared, WT_EXECUTEDEFAULT));
    std::unique_lock<std::mutex> g(shared.lock);
    // The predicate covers jobs that finished before the wait began, and the time limit turns a
    // deadlock into a failed test.
    ASSERT_TRUE(shared.finished.wait_for(g, std::chrono::seconds(120), [&] { return shared.done == kJobs; }))
        << "nested sorts hang";
    EXPECT_EQ(shared.sorted, kJobs);
}

} // namespace
