#pragma once
// Most-recently-used lists of files and folders (menus of the player and of the library browser's
// send-to menu) and a list of interfaces that many threads read while registrations are rare
// (the file manager's expanders and similar providers).
//
// Threading: the recent lists belong to the main thread. TZOLVREWSInterfaceList is an observer
// list (VUX.Classes.Observers.h): any thread may read, add and remove; Add and Remove wait for
// the lock, so a registration is never dropped. The lock is held only to change or copy the
// list, never while an interface is called.

#include "platform/rtl/Delegates.h"
#include "platform/rtl/Interfaces.h"
#include "runtime/foundation/VUX.Classes.Observers.h"
#include "runtime/foundation/VUX.Classes.h"

#include <functional>
#include <memory>
#include <vector>

class TVUXIniFile;

// Adds one menu item: caption, hint, tag and click handler (the menu helper's AddItem under a
// parent the caller chose).
using TZOLVRecentListMenuItemProc = std::function<void(
    const UnicodeString& caption, const UnicodeString& hint, NativeInt tag, const TNotifyEvent& onClick)>;

class TZOLVCustomRecentList : public TObject {
public:
    explicit TZOLVCustomRecentList(Integer capacity);
    ~TZOLVCustomRecentList() override;

    // Moves an equal entry to the top, or inserts a new one there and drops the oldest beyond
    // Capacity; then OnChange.
    virtual void Add(const UnicodeString& text);
    // Deletes every entry that is no longer valid; OnChange once when one went.
    void Validate();
    // Validate, then one item per entry, most recent first.
    void BuildMenu(const TZOLVRecentListMenuItemProc& addItem, NativeInt tag, const TNotifyEvent& onClick);
    // The section's lines (no keys) become the entries, at most Capacity of them.
    void ConfigLoad(TVUXIniFile* ini, const UnicodeString& section);
    void ConfigSave(TVUXIniFile* ini, const UnicodeString& section) const;
    // The most recent entry, empty when there is none.
    UnicodeString GetLastAdded() const;

    Integer GetCapacity() const { return capacity_; }
    // Entries, most recent first; file names compare case-sensitively.
    TVUXStringList& Items() { return items_; }
    const TVUXStringList& Items() const { return items_; }

    TNotifyEvent OnChange;

protected:
    virtual bool IsValid(const UnicodeString& text) const = 0;
    void Changed();

private:
    Integer capacity_;
    TVUXStringList items_;
};

class TZOLVRecentFileList : public TZOLVCustomRecentList {
public:
    using TZOLVCustomRecentList::TZOLVCustomRecentList;

protected:
    bool IsValid(const UnicodeString& text) const override;
};

class TZOLVRecentPathList : public TZOLVCustomRecentList {
public:
    using TZOLVCustomRecentList::TZOLVCustomRecentList;
    // Stores the folder with a trailing delimiter.
    void Add(const UnicodeString& text) override;

protected:
    bool IsValid(const UnicodeString& text) const override;
};

class TZOLVREWSInterfaceList {
public:
    TZOLVREWSInterfaceList() = default;
    TZOLVREWSInterfaceList(const TZOLVREWSInterfaceList&) = delete;
    TZOLVREWSInterfaceList& operator=(const TZOLVREWSInterfaceList&) = delete;

    // Holds a reference; an interface added twice is there twice, nil is not added.
    void Add(const ComPtr<IUnknown>& intf) {
        if (intf) items_.Add(intf);
    }
    // The first occurrence of that pointer.
    void Remove(const ComPtr<IUnknown>& intf) { items_.Remove(intf); }
    Integer Count() const { return items_.Count(); }
    // False, with a nil result, for an index out of range.
    bool Read(Integer index, ComPtr<IUnknown>& intf) const { return items_.Read(index, intf); }
    // A copy of the entries, for walking them without the lock.
    std::vector<ComPtr<IUnknown>> Snapshot() const { return items_.Snapshot(); }
    // Calls visit for each entry without the lock, skipping those removed meanwhile (see
    // TVUXObserverList::Notify).
    template <class F> bool Notify(F&& visit, TVUXNotifyOrder order = TVUXNotifyOrder::Forward) const {
        return items_.Notify(std::forward<F>(visit), order);
    }

private:
    TVUXObserverList<ComPtr<IUnknown>> items_;
};
