#pragma once
// Base objects, the library's string list, pointer and object lists, listener lists, weak object
// links, the removal notificator, the hidden message window and the timers built on it.
//
// Threading:
// - The base objects and string lists do not lock: a string list belongs to one thread at a time.
//   Only its sorter uses pool threads, and the caller waits for them. The counted base's
//   reference count is interlocked and may be touched from any thread.
// - TVUXListenerList is an observer list (VUX.Classes.Observers.h): any thread may use it and no
//   lock is held while a listener runs, so a callback may add or remove listeners or walk again.
// - TVUXObjectLinks takes its own re-entrant critical section in every operation.
// - The message window belongs to the main thread (its handlers run there); HandlerAdd,
//   HandlerRemove, RegisterMessage, PostMessage and SendMessage may be called from any thread.
//   The handlers are an observer list (VUX.Classes.Observers.h): no lock is held while they run.
//   A critical section guards the message names. Timers are main-thread objects.
// - The lists, the component list and the removal notificator are main-thread objects.

#include "platform/rtl/Component.h"
#include "platform/rtl/ComponentList.h"
#include "platform/rtl/Delegates.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/Resources.h"
#include "platform/win/Messages.h"
#include "platform/win/WinTypes.h"
#include "platform/win/WinUser.h"
#include "runtime/foundation/VUX.Classes.Observers.h"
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
// object. Freeing one (rtl::Free) while references are left raises EInvalidPointer "Invalid
// Pointer". Only rtl::New / rtl::Create and the class registry can allocate one: a new, ::new,
// std::make_shared or variable of it would skip AfterConstruction and keep the construction
// reference, so none compiles.
class TVUXInterfacedObject : public TInterfacedObject {
    ZOLV_CLASS(TVUXInterfacedObject, TInterfacedObject)
    ZOLV_CREATE_WITH_RTL_NEW
    ZOLV_ONLY_THROUGH_RTL_NEW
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
    // Text that had to fall back to an 8-bit code page (WideLoadString) remembers it.
    virtual bool LoadFromStream(TStream* stream, TStringEncoding encoding = stAuto);
    // False when the file cannot be opened; the list is then unchanged.
    bool LoadFromFile(const UnicodeString& fileName, TStringEncoding encoding = stAuto);
    // Raises EResNotFound for a missing resource.
    bool LoadFromResource(HINSTANCE instance, const rtl::ResourceId& name, const rtl::ResourceId& type);
    // The encoding's byte order mark, then the text. Always true. A list read in an 8-bit code
    // page is written back in it, without a mark, when the encoding asked for is stANSI or the
    // one it was loaded with (the user chose no other), unless that code page cannot hold the
    // text as it now is.
    virtual bool SaveToStream(TStream* stream, TStringEncoding encoding = stUnicode);
    // Clears read-only first; the file is replaced atomically. False when it cannot be written.
    bool SaveToFile(const UnicodeString& fileName, TStringEncoding encoding = stUnicode);

    // The 8-bit code page the last load fell back to (0: none); 0 forgets it.
    Cardinal LoadedCodePage() const { return loadedCodePage_; }
    void SetLoadedCodePage(Cardinal codePage) { loadedCodePage_ = codePage; }

    // The item array (Count items in use), for sorters.
    TVUXStringListItem* List() { return items_.data(); }
    const TVUXStringListItem* List() const { return items_.data(); }

protected:
    void Grow();
    bool CompareEqual(const UnicodeString& a, const UnicodeString& b) const;

private:
    std::vector<TVUXStringListItem> items_; // size() == count_
    Integer count_ = 0;
    TStringEncoding loadedEncoding_ = stAuto;
    Cardinal loadedCodePage_ = 0;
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

// --- Lists -------------------------------------------------------------------------------------

// Compares two entries of a pointer list (negative, zero, positive), for the parallel sorter.
using TVUXListCompareProc = std::function<Integer(void* a, void* b)>;

// A pointer list that fires OnChanged after every notification (once per item touched) and
// after Exchange.
class TVUXList : public TList {
    ZOLV_CLASS(TVUXList, TList)
public:
    TNotifyEvent OnChanged;

    bool IsValid(Integer index) const { return index >= 0 && index < Count(); }
    // Raises EListError for an invalid index.
    void Exchange(Integer a, Integer b);

protected:
    void Notify(void* item, TListNotification action) override;
    void Changed();
};

// Frees, when owning, every object that leaves by deletion (delete, remove, clear,
// replacement), never one that leaves by extraction.
class TVUXObjectList : public TVUXList {
    ZOLV_CLASS(TVUXObjectList, TVUXList)
public:
    explicit TVUXObjectList(bool ownObjects = true) : OwnObjects(ownObjects) {}
    ~TVUXObjectList() override;

    bool OwnObjects;

    Integer Add(TObject* obj) { return TList::Add(obj); }
    void Insert(Integer index, TObject* obj) { TList::Insert(index, obj); }
    // Both raise EListError for an invalid index.
    TObject* GetItem(Integer index) const { return static_cast<TObject*>(Get(index)); }
    void SetItem(Integer index, TObject* obj) { Put(index, obj); }
    TObject* operator[](Integer index) const { return GetItem(index); }
    // EListError on an empty list.
    TObject* First() const { return static_cast<TObject*>(TList::First()); }
    TObject* Last() const { return static_cast<TObject*>(TList::Last()); }
    Integer IndexOf(const TObject* obj) const { return TList::IndexOf(obj); }
    // The first occurrence, freed when owning; its former index or -1.
    Integer Remove(TObject* obj) { return TList::Remove(obj); }
    // Takes the entry out without freeing it; nil for an invalid index or an absent object.
    TObject* Extract(Integer index);
    TObject* Extract(TObject* obj);
    // Moves an entry, shifting those between; false when either index is invalid.
    bool ChangePlace(Integer from, Integer to);

    template <class T> T* Items(Integer index) const { return static_cast<T*>(GetItem(index)); }

protected:
    void Notify(void* item, TListNotification action) override;

private:
    bool extracting_ = false;
};

class TVUXComponentList : public TComponentList {
    ZOLV_CLASS(TVUXComponentList, TComponentList)
public:
    using TComponentList::TComponentList;
    // The first component of that name (ASCII case ignored); nil for "" or none.
    TComponent* Find(const UnicodeString& name) const;
};

// Reordering any pointer list in place (no notifications).
class TVUXListHelper {
public:
    static void Invert(TList* list);
    // Every order equally likely, from the process's random generator.
    static void Randomize(TList* list);
};

// --- Listener lists ------------------------------------------------------------------------------

using TVUXListenerListEnumProc = std::function<void(const ComPtr<IUnknown>& listener)>;

// Listener interfaces that any thread may add, remove and call. Enum calls them without a lock
// (the observer list's Notify): a listener may remove itself or others, or start another walk,
// from its callback; each listener listed when the walk began is called at most once, in list
// order, and one that is removed before its turn is not called.
class TVUXListenerList {
public:
    TVUXListenerList() = default;
    TVUXListenerList(const TVUXListenerList&) = delete;
    TVUXListenerList& operator=(const TVUXListenerList&) = delete;

    // A listener added twice is called twice.
    void Add(const ComPtr<IUnknown>& listener);
    // Removes the first occurrence.
    void Remove(const ComPtr<IUnknown>& listener);
    void Enum(const TVUXListenerListEnumProc& proc);
    Integer Count() const;
    // The listener being called by the innermost Enum of this list on the calling thread; nil
    // outside Enum or once it removed itself.
    ComPtr<IUnknown> Current() const;

private:
    TVUXObserverList<ComPtr<IUnknown>> items_;
};

// --- Object links ------------------------------------------------------------------------------

// A weak reference: reads nil once its object has been announced dead (RemoveObject).
class TVUXObjectLink {
public:
    explicit TVUXObjectLink(TObject* obj) : object_(obj) {}
    TObject* Object() const { return object_.load(std::memory_order_acquire); }

private:
    friend class TVUXObjectLinks;
    std::atomic<TObject*> object_;
};

class TVUXObjectLinks {
public:
    TVUXObjectLinks();
    ~TVUXObjectLinks();
    TVUXObjectLinks(const TVUXObjectLinks&) = delete;
    TVUXObjectLinks& operator=(const TVUXObjectLinks&) = delete;

    TVUXObjectLink* AddObjectLink(TObject* obj);
    // Frees the link and clears the variable.
    void RemoveObjectLink(TVUXObjectLink*& link);
    // Every link to the object reads nil from now on; the links stay registered.
    void RemoveObject(TObject* obj);

private:
    std::unique_ptr<TVUXCriticalSection> lock_;
    std::vector<std::unique_ptr<TVUXObjectLink>> links_;
};

// The process-wide registry, created on first call.
TVUXObjectLinks* ObjectLinks();

// --- Removal notificator -----------------------------------------------------------------------

struct IVUXRemoveNotificationListener : IUnknown {
    ZOLV_INTERFACE(IVUXRemoveNotificationListener, "{06B4A6EF-0665-471F-971C-AB22333900C0}")
    virtual void Removing(TComponent* component) = 0;
};

// Tells every registered listener of every watched component that is being destroyed.
class TVUXRemoveNotificator : public TComponent {
    ZOLV_CLASS(TVUXRemoveNotificator, TComponent)
public:
    explicit TVUXRemoveNotificator(TComponent* owner = nullptr);
    ~TVUXRemoveNotificator() override;

    // Ignored when either is nil; one entry per registration.
    void NotificationAdd(TComponent* component, const ComPtr<IVUXRemoveNotificationListener>& listener);
    void NotificationRemove(TComponent* component, const ComPtr<IVUXRemoveNotificationListener>& listener);
    void Notification(TComponent* component, TOperation operation) override;

    // A watched component that has died stays listed until NotificationRemove, but is never
    // touched again.
    const TList& Components() const { return components_; }
    Integer ListenerCount() const { return Integer(listeners_.size()); }

private:
    TList components_;
    std::vector<ComPtr<IVUXRemoveNotificationListener>> listeners_;
};

// The process-wide notificator, created on first call.
TVUXRemoveNotificator* RemoveNotificator();

// --- Free routines -----------------------------------------------------------------------------

void CallNotifyEvent(TObject* sender, const TNotifyEvent& event);
// False when the field already holds the component. Otherwise moves the owner's free
// notification from the old component to the new one and stores it.
bool vuxComponentFieldSet(TComponent*& field, TComponent* owner, TComponent* component);
template <class T> bool vuxComponentFieldSet(T*& field, TComponent* owner, T* component) {
    TComponent* f = field;
    const bool changed = vuxComponentFieldSet(f, owner, static_cast<TComponent*>(component));
    field = static_cast<T*>(f);
    return changed;
}
// A name no component below the component's root owner uses (ASCII case ignored).
UnicodeString CreateUniqueName(TComponent* component, const UnicodeString& prefix,
                               const UnicodeString& suffix);
// Whether the pointer is a live object of the class system; any pointer may be asked.
bool vuxIsLibraryObject(const void* pointer);

// --- Message window ------------------------------------------------------------------------------

// Sets handled to stop the message from reaching handlers added before this one.
using TVUXMessageWindowHandler = TDelegate<void(TMessage& message, bool& handled)>;

// The process's hidden window: timers and private messages of components without a form.
class TVUXMessageWindow : public TObject {
    ZOLV_CLASS(TVUXMessageWindow, TObject)
public:
    // Creates the window in the calling thread, which must be the main thread.
    TVUXMessageWindow();
    ~TVUXMessageWindow() override;

    void HandlerAdd(const TVUXMessageWindowHandler& handler);
    // Removes the first equal entry.
    void HandlerRemove(const TVUXMessageWindowHandler& handler);
    LRESULT PostMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // From another thread, blocks until the main thread has handled it.
    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // 1025 + the name's place among the names asked for (case ignored), stable for the process.
    UINT RegisterMessage(const UnicodeString& name);
    HWND Handle() const { return handle_; }

    // Offers the message to the handlers from the last added to the first; true when one
    // handled it. A handler removed meanwhile is not asked; one added meanwhile waits for the
    // next message.
    bool ProcessMessage(TMessage& message);

protected:
    void CreateHandle();
    void MainWndProc(TMessage& message);

private:
    TVUXStringList names_; // under lock_
    HWND handle_ = nullptr;
    TVUXObserverList<TVUXMessageWindowHandler> handlers_;
    std::unique_ptr<TVUXCriticalSection> lock_;
};

// The process-wide window, made when the library initializes (or on first use in the main
// thread); nil before that in other threads and after finalization (the library's, or the
// process's exit when the library was never finalized), so late callers get nothing.
TVUXMessageWindow* MessageWindow();

// --- Timers --------------------------------------------------------------------------------------

// A timer whose events arrive as timer messages of the message window. It runs while Enabled, a
// non-zero Interval and OnTimer are all present, and restarts its period whenever one of them
// is set. Main-thread object.
class TVUXTimer : public TComponent {
    ZOLV_CLASS(TVUXTimer, TComponent)
public:
    explicit TVUXTimer(TComponent* owner = nullptr);
    TVUXTimer(const TNotifyEvent& onTimer, Cardinal interval, bool enabled);
    ~TVUXTimer() override;

    bool GetEnabled() const { return enabled_; }
    void SetEnabled(bool value);
    Cardinal GetInterval() const { return interval_; }
    void SetInterval(Cardinal value);
    const TNotifyEvent& GetOnTimer() const { return onTimer_; }
    void SetOnTimer(const TNotifyEvent& value);

    // The period the system timer gets: the interval rounded to tens of milliseconds (halves to
    // even), at least 10 ms.
    static Cardinal EffectiveInterval(Cardinal interval);

protected:
    virtual bool CanSetTimer();
    virtual void Timer();
    void UpdateTimer();
    bool IsTimerRunning() const { return running_; }

private:
    void ProcessMessage(TMessage& message, bool& handled);
    void StopTimer();

    bool enabled_ = true;
    Cardinal interval_ = 1000;
    TNotifyEvent onTimer_;
    bool running_ = false;
};

// One timer stepping a list of objects, running exactly while it holds objects (and is enabled).
class TVUXTimerList : public TVUXTimer {
    ZOLV_CLASS(TVUXTimerList, TVUXTimer)
public:
    explicit TVUXTimerList(bool ownObjects);
    ~TVUXTimerList() override;

    // An object added twice is stepped twice.
    void Add(TObject* obj);
    // Every occurrence (freed once when owning).
    virtual void Remove(TObject* obj);
    Integer Count() const { return objects_.Count(); }
    TObject* GetObject(Integer index) const { return objects_.GetItem(index); }

protected:
    virtual bool CanAddObject(TObject* obj);
    // One step of one object; may remove it (or others) from the list.
    virtual void TimerObject(TObject* obj) = 0;
    bool CanSetTimer() override;
    void Timer() override;

private:
    void UpdateEnabled();

    TVUXObjectList objects_;
};
