#pragma once
// The parallel sorter of pointer arrays and string-list item arrays. Above 100 elements on a
// machine with more than one processor the array is cut into 8 or 16 chunks that are
// quick-sorted on pool threads and merged pairwise, also on pool threads; otherwise one plain
// quicksort runs on the caller's thread. The sort is not stable.
//
// Threading: the caller blocks until every job is done, so its array is never seen half sorted.
// While it waits it runs jobs no pool thread has taken yet, so a sort started from a pool thread
// (or with every pool thread busy) still finishes. The comparison runs on several threads at
// once and must not change shared state. An exception from the comparison is re-raised on the
// caller's thread once every other job of the step has ended; the array then still holds every
// element exactly once, but not in order.

#include "platform/rtl/Lists.h"
#include "runtime/foundation/VUX.Classes.h"

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class TVUXCustomMultiThreadSorter;

struct TSortChunk {
    TVUXCustomMultiThreadSorter* Sorter = nullptr;
    Integer First = 0;
    Integer Last = -1; // inclusive
};

struct TMergeChunk {
    Integer RightLast = 0;
    Integer LeftLast = 0;
    TVUXCustomMultiThreadSorter* Sorter = nullptr;
    Integer LeftFirst = 0; // the right run starts after LeftLast
};

class TVUXCustomMultiThreadSorter : public TObject {
public:
    explicit TVUXCustomMultiThreadSorter(Integer count) : FCount(count) {}
    ~TVUXCustomMultiThreadSorter() override;

    // 1 with one processor, 8 with two or three, 16 with four or more.
    static Integer GetSortChunkCount();
    static Integer GetSortChunkCount(unsigned processors);
    // Tests may pretend another processor count (0: the machine's own).
    static void SetProcessorCountOverride(unsigned processors);

    Integer Count() const { return FCount; }

protected:
    virtual void DoSort(bool useThreads);
    virtual void DoMerge();
    // Merges the sorted runs left first..left last and left last + 1..right last.
    virtual void Merge(Integer leftFirst, Integer leftLast, Integer rightLast) = 0;
    virtual void QuickSort(Integer first, Integer last) = 0;
    // The merge buffer (count elements), allocated once per threaded sort.
    virtual void AllocateMergeBuffer() = 0;
    virtual void FreeMergeBuffer() = 0;

    void CreateSortChunks(Integer chunkCount);
    void DoSortChunks();

private:
    class Batch;
    static void QuickSortFunction(TSortChunk& chunk);
    static void MergeFunction(TMergeChunk& chunk);
    // Runs every job of the batch on pool threads and the caller's, then re-raises the first
    // exception of a job.
    void RunBatch(Integer jobCount, const std::function<void(Integer)>& job);

    std::vector<TMergeChunk> FMergeChunks;
    std::vector<TSortChunk> FSortChunks;
    Integer FCount;
};

class TVUXMultiThreadListSorter : public TVUXCustomMultiThreadSorter {
public:
    // Nothing happens for fewer than 2 elements.
    static void Sort(void** list, Integer count, const TVUXListCompareProc& compare, bool useThreads = true);
    static void Sort(TList* list, const TVUXListCompareProc& compare, bool useThreads = true);

protected:
    TVUXMultiThreadListSorter(void** list, Integer count, const TVUXListCompareProc& compare);
    void Merge(Integer leftFirst, Integer leftLast, Integer rightLast) override;
    void QuickSort(Integer first, Integer last) override;
    void AllocateMergeBuffer() override;
    void FreeMergeBuffer() override;

private:
    const TVUXListCompareProc& FCompare;
    void** FList;
    std::unique_ptr<void*[]> FMergeBuffer;
};

class TVUXMultiThreadStringListSorter : public TVUXCustomMultiThreadSorter {
public:
    // Strings, objects and interfaces move together.
    static void Sort(TVUXStringList* list, const TVUXStringListCompareProc& compare, bool useThreads = true);

protected:
    TVUXMultiThreadStringListSorter(TVUXStringListItem* list, Integer count,
                                    const TVUXStringListCompareProc& compare);
    void Merge(Integer leftFirst, Integer leftLast, Integer rightLast) override;
    void QuickSort(Integer first, Integer last) override;
    void AllocateMergeBuffer() override;
    void FreeMergeBuffer() override;

private:
    const TVUXStringListCompareProc& FCompare;
    TVUXStringListItem* FList;
    std::unique_ptr<TVUXStringListItem[]> FMergeBuffer;
};
