#pragma once
// Base objects, the library's string list, pointer and object lists, listener lists, weak object
// links, the removal notificator, the hidden message window and the timers built on it.
//
// Threading:
// - The base objects and string lists do not lock: a string list belongs to one thread at a time.
//   Only its sorter uses pool threads, and the caller waits for them. The counted base's
//   reference count is interlocked and may be touched from any thread.
// - TVUXListenerList and TVUXObjectLinks take their own re-entrant critical section in every
//   operation, so any thread may use them; a listener callback may add or remove listeners.
// - The message window belongs to the main thread (its handlers run there); HandlerAdd,
//   HandlerRemove, RegisterMessage, PostMessage and SendMessage may be called from any thread.
//   One critical section guards the handler list and the message names, and stays held while
//   handlers run. Timers are main-thread objects.
// - The lists, the component list and the removal notificator are main-thread objects.

#include "platform/rtl/Component.h"
#include "platform/rtl/ComponentList.h"
#include "platform/rtl/Delegates.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/Resources.h"
#include "platform/win/WinTypes.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TStream;
class TVUXCriticalSection;

// --- Base objects ----------------------------------------------------------------------------

// Not counted: AddRef and Release return -1; the owner frees the object.
class TVUXUnknownObject : public TNoRefCountObject {
    ZOLV_CLASS(TVUXUnknownObject, TNoRefCountObject)
};

// Counted with one interlocked count. The count is 1 while the constructors run and drops back
// in AfterConstruction, so interfaces taken and released inside a constructor do not free the
// object: create these with rtl::New / rtl::Create. Freeing one (rtl::Free) while references
// are left raises EInvalidPointer "Invalid Pointer".
class TVUXInterfacedObject : public TInterfacedObject {
    ZOLV_CLASS(TVUXInterfacedObject, TInterfacedObject)
public:
    TVUXInterfacedObject() : TInterfacedObject(1) {}
    void AfterConstruction() override;
};

// A persistent (assignable) object with IUnknown, not counted.
class TVUXUnknownPersistent : public TPersistent, public IUnknown {
    ZOLV_CLASS(TVUXUnknownPersistent, TPersistent)
public:
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    Integer AddRef() noexcept override { return -1; }
    Integer Release() noexcept override { return -1; }

protected:
    void* GetInterfaceEntry(const TGUID& iid) override;
};

// --- String lists ----------------------------------------------------------------------------

// One element of a string list: an interface reference (held), an object reference (not owned)
// and the string, side by side.
struct TVUXStringListItem {
    ComPtr<IUnknown> FInterface;
    TObject* FObject = nullptr;
    UnicodeString FString;

    void Exchange(TVUXStringListItem& other) noexcept;
    // Takes over the source's three fields without touching reference counts; the source is
    // left empty. The sorter's merge buffer holds items this way.
    void MoveFrom(TVUXStringListItem& source) noexcept;
};

using TVUXStringListCompareProc =
    std::function<Integer(const TVUXStringListItem& a, const TVUXStringListItem& b)>;

class TVUXStringList : public TVUXUnknownPersistent, public IStringReceiver {
    ZOLV_CLASS(TVUXStringList, TVUXUnknownPersistent)
    ZOLV_INTERFACES(TVUXUnknownPersistent, IStringReceiver)
public:
    TVUXStringList();
    ~TVUXStringList() override;

    // Separates name and value in name=value items.
    WideChar Delimiter = u'=';
    // Governs IndexOf, IndexOfName and the sorted list's search, not the default sort order.
    bool IgnoreCase = true;

    void Assign(TPersistent* source) override;

    // Appends at Count through Insert; returns the count before the insertion.
    Integer Add(const UnicodeString& s, TObject* obj = nullptr, const ComPtr<IUnknown>& intf = nullptr);
    // The string receiver: Add with no object and no interface.
    void DoAdd(const UnicodeString& s) override;
    // Inserts when 0 <= index <= Count; any other index is ignored.
    virtual void Insert(Integer index, const UnicodeString& s, TObject* obj = nullptr,
                        const ComPtr<IUnknown>& intf = nullptr);
    // Copies of all items of another list (strings, objects, interfaces).
    void Append(const TVUXStringList* source);
    // False for an invalid index.
    bool Delete(Integer index);
    // Deletes the first match and returns its former index, or -1.
    Integer Remove(const UnicodeString& s);
    Integer Remove(TObject* obj);
    Integer Remove(NativeUInt value);
    // Deletes every later repeat of a string (IndexOf decides); the number deleted.
    Integer RemoveDuplicates();
    virtual void Clear();
    bool Exchange(Integer a, Integer b);

    virtual Integer IndexOf(const UnicodeString& s) const;
    // The LAST item that begins with name + Delimiter, or -1.
    Integer IndexOfName(const UnicodeString& name) const;
    Integer IndexOfObject(const TObject* obj) const;

    // Invalid indexes read as empty / nil and write nothing.
    UnicodeString GetString(Integer index) const;
    virtual void SetString(Integer index, const UnicodeString& s);
    TObject* GetObject(Integer index) const;
    void SetObject(Integer index, TObject* obj);
    ComPtr<IUnknown> GetInterface(Integer index) const;
    void SetInterface(Integer index, const ComPtr<IUnknown>& intf);

    // Before the first Delimiter (empty without one) / after it (the whole string without one).
    UnicodeString GetName(Integer index) const;
    UnicodeString GetValue(Integer index) const;
    UnicodeString GetValueFromName(const UnicodeString& name) const;
    void SetValueFromName(const UnicodeString& name, const UnicodeString& value);

    UnicodeString First() const;
    UnicodeString Last() const;
    Integer GetCount() const { return count_; }
    Integer Count() const { return count_; }
    Integer Capacity() const { return capacity_; }
    // Never below Count.
    void SetCapacity(Integer value);
    bool IsValid(Integer index) const { return index >= 0 && index < count_; }

    UnicodeString GetAsText(const UnicodeString& separator, bool trailing) const;
    // Lines joined with CR LF, one after the last line too.
    UnicodeString GetText() const;
    // Replaces the items by the lines of the text; CR, LF and U+2028 end lines (CR LF is one end).
    virtual void SetText(const UnicodeString& text);

    // Plain order in the user's locale with case significant, whatever IgnoreCase says.
    void Sort();
    // Digits compare as numbers, case ignored.
    void SortLogical();
    void Sort(const TVUXStringListCompareProc& compare, bool useThreads);

    // Bulk operations bracket themselves with these so descendants can batch notifications.
    virtual void BeginUpdate() {}
    virtual void EndUpdate() {}

    // The text by byte order mark, else in `encoding` (stAuto: the ANSI code page). Always true.
    virtual bool LoadFromStream(TStream* stream, TStringEncoding encoding = stAuto);
    // False when the file cannot be opened; the list is then unchanged.
    bool LoadFromFile(const UnicodeString& fileName, TStringEncoding encoding = stAuto);
    // Raises EResNotFound for a missing resource.
    bool LoadFromResource(HINSTANCE instance, const rtl::ResourceId& name, const rtl::ResourceId& type);
    // The encoding's byte order mark, then the text. Always true.
    virtual bool SaveToStream(TStream* stream, TStringEncoding encoding = stUnicode);
    // Clears read-only first; the file is replaced atomically. False when it cannot be written.
    bool SaveToFile(const UnicodeString& fileName, TStringEncoding encoding = stUnicode);

    // The item array (Count items in use), for sorters.
    TVUXStringListItem* List() { return items_.data(); }
    const TVUXStringListItem* List() const { return items_.data(); }

protected:
    void Grow();
    bool CompareEqual(const UnicodeString& a, const UnicodeString& b) const;

private:
    std::vector<TVUXStringListItem> items_; // size() == count_
    Integer count_ = 0;
    Integer capacity_ = 0;
};

// Kept in ascending order (IgnoreCase, False after construction) without equal items.
class TVUXSortedStrings : public TVUXStringList {
    ZOLV_CLASS(TVUXSortedStrings, TVUXStringList)
public:
    TVUXSortedStrings();

    // True with the index of an equal item, else false with the index where s would go.
    bool Find(const UnicodeString& s, Integer& index) const;
    Integer IndexOf(const UnicodeString& s) const override;
    // The index is ignored; empty strings and strings already present are not inserted.
    void Insert(Integer index, const UnicodeString& s, TObject* obj = nullptr,
                const ComPtr<IUnknown>& intf = nullptr) override;
    // Stores the string, then sorts the whole list again.
    void SetString(Integer index, const UnicodeString& s) override;
};
