/*
 * Sorts an array in place, either with one quicksort on the caller's thread or by cutting it into
 * chunks, sorting those in parallel and merging neighbours in rounds until one run is left. The
 * base class plans the chunks and rounds and hands each step to a Batch, which the caller helps to
 * work off and waits for. The derived classes supply the array, the comparison and the merge
 * buffer. Steps must follow one another: a merge round reads runs that the previous step finished.
 * Jobs within a step need no locking on the array because their index ranges don't overlap.
 */
#include "runtime/foundation/VUX.Threading.Sorting.h"

#include "platform/rtl/ScopeExit.h"
#include "platform/win/ThreadPool.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// The test against this is strict, so 100 elements are still sorted on the caller's thread and 101
// are the first to be split.
constexpr Integer kThreadedMinimum = 100;

// Zero means no override. Relaxed access is enough because no other data is published through this
// value.
std::atomic<unsigned> processorOverride{0};

// The classic partition with the middle element as pivot, whose index follows it through the
// swaps. The smaller side recurses and the larger one loops, so the stack stays shallow whatever
// the input.
template <class T, class Compare>
void QuickSortRange(T* a, Integer first, Integer last, const Compare& compare) {
    // An empty or one-element range ends here at once, so QuickSort(0, -1) for an empty array does
    // nothing.
    while (first < last) {
        Integer i = first;
        Integer j = last;
        // Written as an offset from first because first + last could overflow Integer for large
        // indexes.
        Integer pivot = first + (last - first) / 2;
        do {
            // The bounds only matter for a comparison that is not a consistent order.
            while (i < last && compare(a[i], a[pivot]) < 0)
                ++i;
            while (j > first && compare(a[j], a[pivot]) > 0)
                --j;
            // Equal indexes also pass, so both move on past a shared element and the loop ends.
            if (i <= j) {
                if (i != j) {
                    std::swap(a[i], a[j]);
                    // The pivot is compared by index, not by copy, so the index must move with the
                    // element. With i = 2, j = 7 and pivot = 7, the swap puts the pivot at 2 and
                    // pivot becomes 2.
                    if (pivot == i)
                        pivot = j;
                    else if (pivot == j)
                        pivot = i;
                }
                ++i;
                --j;
            }
        } while (i <= j);
        // The partition leaves first..j and i..last, with j < i. Recursing only into the smaller
        // part, at most half the range, bounds the depth to about log2 of the length; 1,000,000
        // elements need about 20 levels.
        if (j - first < last - i) {
            if (first < j) QuickSortRange(a, first, j, compare);
            first = i;
        } else {
            if (i < last) QuickSortRange(a, i, last, compare);
            last = j;
        }
    }
}

// Merges two adjacent sorted runs through the buffer; on ties the right run's element goes
// first. When the comparison raises, the rest of both runs is copied back unmerged so that no
// element is lost, and the exception goes on.
template <class T, class Compare>
void MergeRuns(T* a, T* buffer, Integer leftFirst, Integer leftLast, Integer rightLast,
               const Compare& compare) {
    // The buffer is used at the same indexes as the array, which lets merges of different runs
    // share one buffer at the same time.
    for (Integer k = leftFirst; k <= rightLast; ++k)
        buffer[k] = std::move(a[k]);
    Integer i = leftFirst;
    Integer j = leftLast + 1;
    Integer k = leftFirst;
    auto copyRest = [&] {
        while (i <= leftLast)
            a[k++] = std::move(buffer[i++]);
        while (j <= rightLast)
            a[k++] = std::move(buffer[j++]);
    };
    // This also does the normal finish: once one run is used up, the tail of the other is moved
    // back here. An element leaves the buffer only after its comparison has returned, so a raise
    // finds each element in exactly one place.
    const rtl::ScopeExit cleanUp([&] { copyRest(); });
    while (i <= leftLast && j <= rightLast) {
        if (compare(buffer[i], buffer[j]) < 0)
            a[k++] = std::move(buffer[i++]);
        else
            a[k++] = std::move(buffer[j++]);
    }
}

} // namespace

// The jobs of one parallel step. Pool callbacks hold the batch by shared pointer, so one that
// starts after the step has ended finds nothing left to take and touches nothing else.
class TVUXCustomMultiThreadSorter::Batch {
public:
    // The job is kept by address, not copied, so the caller's function object must outlive every
    // job.
    Batch(Integer count, const std::function<void(Integer)>& job)
        : job_(&job), count_(count), outstanding_(count) {}

    // Takes jobs until none is left.
    void Work() {
        // The shared counter gives each index to one thread only. Each thread overshoots it once
        // when it stops, so next_ can end above count_.
        for (Integer k = next_.fetch_add(1); k < count_; k = next_.fetch_add(1)) {
            try {
                (*job_)(k);
            } catch (...) {
                // Only the first exception is kept, and the remaining jobs still run. The failed
                // job must reach the countdown below too, or the waiter would never wake.
                std::lock_guard<std::mutex> g(lock_);
                if (!error_) error_ = std::current_exception();
            }
            if (outstanding_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                // Setting the flag under the lock prevents a lost wake-up between the waiter's
                // test of done_ and its going to sleep.
                std::lock_guard<std::mutex> g(lock_);
                done_ = true;
                doneEvent_.notify_all();
            }
        }
    }

    void WaitDone() {
        std::unique_lock<std::mutex> g(lock_);
        doneEvent_.wait(g, [this] { return done_; });
    }

    std::exception_ptr Error() {
        std::lock_guard<std::mutex> g(lock_);
        return error_;
    }

    static DWORD PoolCallback(void* context) {
        // Takes over the heap-allocated shared pointer that RunBatch released, so this callback's
        // hold on the batch ends on return.
        std::unique_ptr<std::shared_ptr<Batch>> self(static_cast<std::shared_ptr<Batch>*>(context));
        (*self)->Work();
        return 0;
    }

private:
    // Valid while a job is outstanding: the caller waits for all of them.
    const std::function<void(Integer)>* job_;
    const Integer count_;
    std::atomic<Integer> next_{0};
    std::atomic<Integer> outstanding_;
    std::mutex lock_;
    std::condition_variable doneEvent_;
    bool done_ = false;
    std::exception_ptr error_;
};

TVUXCustomMultiThreadSorter::~TVUXCustomMultiThreadSorter() = default;

// The results above 1 must be powers of two, since DoMerge halves the number of runs each round
// and would drop an odd one.
Integer TVUXCustomMultiThreadSorter::GetSortChunkCount(unsigned processors) {
    if (processors <= 1) return 1;
    if (processors <= 3) return 8;
    return 16;
}

Integer TVUXCustomMultiThreadSorter::GetSortChunkCount() {
    const unsigned forced = processorOverride.load(std::memory_order_relaxed);
    // hardware_concurrency may return 0 when the count is unknown; that yields one chunk and thus
    // the plain quicksort.
    return GetSortChunkCount(forced ? forced : std::thread::hardware_concurrency());
}

void TVUXCustomMultiThreadSorter::SetProcessorCountOverride(unsigned processors) {
    processorOverride.store(processors, std::memory_order_relaxed);
}

void TVUXCustomMultiThreadSorter::DoSort(bool useThreads) {
    const Integer chunks = GetSortChunkCount();
    if (useThreads && FCount > kThreadedMinimum && chunks > 1) {
        CreateSortChunks(chunks);
        DoSortChunks();
        DoMerge();
    } else {
        QuickSort(0, FCount - 1);
    }
}

void TVUXCustomMultiThreadSorter::CreateSortChunks(Integer chunkCount) {
    FSortChunks.assign(std::size_t(chunkCount), TSortChunk{});
    const Integer size = FCount / chunkCount;
    const Integer extra = FCount % chunkCount;
    Integer first = 0;
    // The first extra chunks take one element more. For 103 elements in 8 chunks, size is 12 and
    // extra is 7: seven chunks of 13 and one of 12.
    for (Integer i = 0; i < chunkCount; ++i) {
        const Integer length = size + (i < extra ? 1 : 0);
        FSortChunks[std::size_t(i)] = TSortChunk{this, first, first + length - 1};
        first += length;
    }
}

// Needs at least one job, because only the job that brings outstanding_ to zero releases the
// waiter.
void TVUXCustomMultiThreadSorter::RunBatch(Integer jobCount, const std::function<void(Integer)>& job) {
    auto batch = std::make_shared<Batch>(jobCount, job);
    for (Integer i = 0; i < jobCount; ++i) {
        auto context = std::make_unique<std::shared_ptr<Batch>>(batch);
        // Ownership of the context passes to the callback only when queuing succeeds. A refused
        // item costs parallelism, not work, as the caller's own Work call takes whatever jobs
        // remain.
        if (QueueUserWorkItem(&Batch::PoolCallback, context.get(), WT_EXECUTEDEFAULT)) context.release();
    }
    batch->Work();
    batch->WaitDone();
    if (std::exception_ptr error = batch->Error()) std::rethrow_exception(error);
}

void TVUXCustomMultiThreadSorter::QuickSortFunction(TSortChunk& chunk) {
    chunk.Sorter->QuickSort(chunk.First, chunk.Last);
}

void TVUXCustomMultiThreadSorter::MergeFunction(TMergeChunk& chunk) {
    chunk.Sorter->Merge(chunk.LeftFirst, chunk.LeftLast, chunk.RightLast);
}

void TVUXCustomMultiThreadSorter::DoSortChunks() {
    RunBatch(Integer(FSortChunks.size()),
             [this](Integer k) { QuickSortFunction(FSortChunks[std::size_t(k)]); });
}

void TVUXCustomMultiThreadSorter::DoMerge() {
    AllocateMergeBuffer();
    // Frees the buffer also when a comparison's exception leaves RunBatch.
    const rtl::ScopeExit freeBuffer([this] { FreeMergeBuffer(); });
    // Eight runs become 4, 2 and then 1. FSortChunks keeps its size, but only its first runs
    // entries are current in each round.
    for (std::size_t runs = FSortChunks.size(); runs > 1; runs /= 2) {
        FMergeChunks.assign(runs / 2, TMergeChunk{});
        for (std::size_t i = 0; i < runs / 2; ++i) {
            const TSortChunk& left = FSortChunks[2 * i];
            const TSortChunk& right = FSortChunks[2 * i + 1];
            // The initializers follow the field order of TMergeChunk, which puts RightLast first
            // and LeftFirst last.
            FMergeChunks[i] = TMergeChunk{right.Last, left.Last, this, left.First};
        }
        for (std::size_t i = 0; i < runs / 2; ++i)
            FSortChunks[i] = TSortChunk{this, FMergeChunks[i].LeftFirst, FMergeChunks[i].RightLast};
        RunBatch(Integer(FMergeChunks.size()),
                 [this](Integer k) { MergeFunction(FMergeChunks[std::size_t(k)]); });
    }
}

// --- Pointer arrays ----------------------------------------------------------------------------

TVUXMultiThreadListSorter::TVUXMultiThreadListSorter(void** list, Integer count,
                                                     const TVUXListCompareProc& compare)
    : TVUXCustomMultiThreadSorter(count), FCompare(compare), FList(list) {}

void TVUXMultiThreadListSorter::Sort(void** list, Integer count, const TVUXListCompareProc& compare,
                                     bool useThreads) {
    if (!list || count < 2) return;
    // The sorter keeps a reference to compare, which is valid because the sorter lives only for
    // this call.
    TVUXMultiThreadListSorter sorter(list, count, compare);
    sorter.DoSort(useThreads);
}

void TVUXMultiThreadListSorter::Sort(TList* list, const TVUXListCompareProc& compare, bool useThreads) {
    if (list) Sort(list->List(), list->Count(), compare, useThreads);
}

void TVUXMultiThreadListSorter::QuickSort(Integer first, Integer last) {
    QuickSortRange(FList, first, last, FCompare);
}

void TVUXMultiThreadListSorter::Merge(Integer leftFirst, Integer leftLast, Integer rightLast) {
    MergeRuns(FList, FMergeBuffer.get(), leftFirst, leftLast, rightLast, FCompare);
}

void TVUXMultiThreadListSorter::AllocateMergeBuffer() {
    // Sized for the whole array since merges index it with array positions, and the last round
    // covers every element.
    FMergeBuffer = std::make_unique<void*[]>(std::size_t(Count()));
}

void TVUXMultiThreadListSorter::FreeMergeBuffer() {
    FMergeBuffer.reset();
}

// --- String-list items -------------------------------------------------------------------------

TVUXMultiThreadStringListSorter::TVUXMultiThreadStringListSorter(TVUXStringListItem* list, Integer count,
                                                                 const TVUXStringListCompareProc& compare)
    : TVUXCustomMultiThreadSorter(count), FCompare(compare), FList(list) {}

void TVUXMultiThreadStringListSorter::Sort(TVUXStringList* list, const TVUXStringListCompareProc& compare,
                                           bool useThreads) {
    if (!list || list->Count() < 2) return;
    TVUXMultiThreadStringListSorter sorter(list->List(), list->Count(), compare);
    sorter.DoSort(useThreads);
}

void TVUXMultiThreadStringListSorter::QuickSort(Integer first, Integer last) {
    QuickSortRange(FList, first, last, FCompare);
}

void TVUXMultiThreadStringListSorter::Merge(Integer leftFirst, Integer leftLast, Integer rightLast) {
    MergeRuns(FList, FMergeBuffer.get(), leftFirst, leftLast, rightLast, FCompare);
}

void TVUXMultiThreadStringListSorter::AllocateMergeBuffer() {
    // Whole items are buffered, so a merge moves each one as a unit.
    FMergeBuffer = std::make_unique<TVUXStringListItem[]>(std::size_t(Count()));
}

void TVUXMultiThreadStringListSorter::FreeMergeBuffer() {
    FMergeBuffer.reset();
}
