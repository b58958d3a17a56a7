#pragma once
// One list type for every notifier's observers (hooks, listeners, handlers, extensions).
//
// Threading story: any thread may add, remove and notify. Adding and removing take the list's
// lock; a notification copies the entries under the lock and calls them after giving it back,
// so no callback ever runs under the lock: a callback may add or remove observers, notify again,
// or wait for another thread that does. An entry removed after the copy was taken (by a callback
// or by another thread) is skipped; one added meanwhile waits for the next notification. A
// removal does not wait for a call already running on another thread, so an observer that may go
// away while another thread notifies is held by a counted reference (T = ComPtr<...>). References
// the list lets go of are released outside the lock.

#include "platform/rtl/System.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

enum class TVUXNotifyOrder {
    Forward, // in the order they were added
    Reverse, // the last added first
};

// T: a copyable handle that compares with == (a counted pointer, a raw pointer, a delegate).
template <class T> class TVUXObserverList {
public:
    TVUXObserverList() = default;
    TVUXObserverList(const TVUXObserverList&) = delete;
    TVUXObserverList& operator=(const TVUXObserverList&) = delete;

    // Appends; an observer added twice is called twice.
    void Add(const T& observer) {
        std::lock_guard<std::mutex> hold(lock_);
        entries_.push_back({nextId_++, observer});
    }
    // Appends unless an equal entry is listed; true when it was added.
    bool AddUnique(const T& observer) {
        std::lock_guard<std::mutex> hold(lock_);
        if (FindLocked(observer) != entries_.end()) return false;
        entries_.push_back({nextId_++, observer});
        return true;
    }
    // Removes the first equal entry; false when none is listed.
    bool Remove(const T& observer) {
        Entry removed; // released after the lock
        std::lock_guard<std::mutex> hold(lock_);
        auto it = FindLocked(observer);
        if (it == entries_.end()) return false;
        removed = std::move(*it);
        entries_.erase(it);
        return true;
    }
    // Removes every entry the predicate picks; how many went.
    template <class P> Integer RemoveIf(P&& pick) {
        std::vector<Entry> removed; // released after the lock
        std::lock_guard<std::mutex> hold(lock_);
        auto keep = std::stable_partition(entries_.begin(), entries_.end(),
                                          [&](const Entry& e) { return !pick(e.observer); });
        std::move(keep, entries_.end(), std::back_inserter(removed));
        entries_.erase(keep, entries_.end());
        return Integer(removed.size());
    }
    void Clear() {
        std::vector<Entry> removed; // released after the lock
        std::lock_guard<std::mutex> hold(lock_);
        removed.swap(entries_);
    }
    bool Contains(const T& observer) const {
        std::lock_guard<std::mutex> hold(lock_);
        return FindLocked(observer) != entries_.end();
    }
    Integer Count() const {
        std::lock_guard<std::mutex> hold(lock_);
        return Integer(entries_.size());
    }
    // The entry at index (in the order added); false, with an empty result, out of range.
    bool Read(Integer index, T& observer) const {
        T found{};
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (index >= 0 && std::size_t(index) < entries_.size())
                found = entries_[std::size_t(index)].observer;
        }
        observer = std::move(found); // what the caller held goes outside the lock
        return index >= 0 && !(observer == T{});
    }
    // The observers in the order they were added.
    std::vector<T> Snapshot() const {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<T> out;
        out.reserve(entries_.size());
        for (const Entry& e : entries_)
            out.push_back(e.observer);
        return out;
    }

    // Calls visit(observer) for every entry listed when the call began and still listed when its
    // turn comes, without the lock. visit returns void, or bool where true stops the walk.
    // Returns true when a visit stopped it.
    template <class F> bool Notify(F&& visit, TVUXNotifyOrder order = TVUXNotifyOrder::Forward) const {
        std::vector<Entry> walk;
        {
            std::lock_guard<std::mutex> hold(lock_);
            walk = entries_;
        }
        const auto call = [&](const Entry& e) {
            if (!IsListed(e.id)) return false;
            if constexpr (std::is_same_v<std::invoke_result_t<F&, const T&>, bool>)
                return visit(e.observer);
            else
                return visit(e.observer), false;
        };
        if (order == TVUXNotifyOrder::Forward) {
            for (const Entry& e : walk)
                if (call(e)) return true;
        } else {
            for (auto it = walk.rbegin(); it != walk.rend(); ++it)
                if (call(*it)) return true;
        }
        return false;
    }

private:
    struct Entry {
        std::uint64_t id = 0; // ascending in the list: entries are only appended
        T observer{};
    };

    typename std::vector<Entry>::iterator FindLocked(const T& observer) {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& e) { return e.observer == observer; });
    }
    typename std::vector<Entry>::const_iterator FindLocked(const T& observer) const {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& e) { return e.observer == observer; });
    }
    bool IsListed(std::uint64_t id) const {
        std::lock_guard<std::mutex> hold(lock_);
        return std::binary_search(entries_.begin(), entries_.end(), id,
                                  [](const auto& a, const auto& b) { return Id(a) < Id(b); });
    }
    static std::uint64_t Id(const Entry& e) { return e.id; }
    static std::uint64_t Id(std::uint64_t id) { return id; }

    mutable std::mutex lock_;
    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
};
