#pragma once
// The message dispatcher and the sending helpers.
//
// Threading story: hooks run only in the main thread, and no lock of the dispatcher is held while
// they run (they are called from a copy of the hook list), so a hook may hook, unhook or wait for
// a thread that does. A sender in another thread has the main thread dispatch its message through
// RunInMainThread and waits (senders in several threads wait each for its own); so it must not
// hold a lock that the main thread needs while dispatching. Hook and Unhook may be called from
// any thread.

#include "runtime/foundation/VUX.Classes.Observers.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/core/apiMessages.h"
#include "zolv/apiCoreMessages.h"

#include <concepts>
#include <vector>

constexpr Cardinal kCoreMessageRegisteredBase = zolvcm::kFirstRegistered;

inline bool CoreIsPropertyMessage(Cardinal id) {
    return zolvcm::IsProperty(id);
}
inline bool CoreIsEventMessage(Cardinal id) {
    return zolvcm::IsEvent(id);
}

class TZOLVCoreMessageDispatcher : public TInterfacedObject, public IZOLVServiceMessageDispatcher {
    ZOLV_CLASS(TZOLVCoreMessageDispatcher, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVServiceMessageDispatcher)
public:
    HRESULT Send(Cardinal message, Integer param1, void* param2) noexcept override;
    Cardinal New(const char16_t* name) noexcept override;
    HRESULT Hook(IZOLVMessageHook* hook) noexcept override;
    HRESULT Unhook(IZOLVMessageHook* hook) noexcept override;

    // The walk over the hooks, in the calling thread.
    HRESULT HandleMessage(Cardinal message, Integer param1, void* param2);

private:
    TVUXObserverList<ComPtr<IZOLVMessageHook>> hooks_;
    TVUXCriticalSection namesLock_;
    std::vector<UnicodeString> names_;
};

// --- Sending through the core's dispatcher --------------------------------------------------

HRESULT CoreSend(Cardinal id, Integer param1 = 0, void* param2 = nullptr);
HRESULT CoreSendMessage(Cardinal id, Integer param1 = 0, void* param2 = nullptr);
bool CoreCommandGetState(Cardinal commandID);
bool CoreCommandSendText(Cardinal commandID, const UnicodeString& text, Integer param1 = 0);
bool CoreCommandStateChanged(Cardinal commandID);
bool CoreCommandRunningLineEvent(const UnicodeString& text, Integer flag = 0);
bool CoreCommandRunningLineHideEvent();
Integer CorePropertyGetValue(Cardinal propID, Integer defaultValue);
float CorePropertyGetValue(Cardinal propID, float defaultValue);
bool CorePropertyGetValueEx(Cardinal propID, float& value);
bool CorePropertySetValue(Cardinal propID, Integer value);
bool CorePropertySetValue(Cardinal propID, float value);
bool CorePropertyToggle(Cardinal propID);
HRESULT CorePropertyChangeNotify(Cardinal propID, Integer value);
HRESULT CorePropertyChangeNotify(Cardinal propID, float value);
float CorePropertyEqualizerGetBandValue(Integer band);
bool CorePropertyEqualizerSetBandValue(Integer band, float value);

// --- Answering in a hook ----------------------------------------------------------------------

// The value in param2, or with a null param2 the property's current value.
Integer cmruGetDefPropValue(void* param2, Cardinal propID, Integer defaultValue);
float cmruGetDefPropValue(void* param2, Cardinal propID, float defaultValue);
// Reads (param1 = 0) or writes a property that the hook holds as value; returns the value the
// hook should hold afterwards.
Integer cmruProcessPropertyQuery(Integer param1, void* param2, HRESULT& result, Integer value);
float cmruProcessPropertyQuery(Integer param1, void* param2, HRESULT& result, float value);
HRESULT cmruProcessSimpleCommand(const TThreadMethod& proc);

// --- Typed access to the named properties -----------------------------------------------------

// A named property takes and gives only the type it is declared with (an Integer where a float is
// declared would reach the hook as the wrong bits), and the untyped calls above refuse it: every
// read and write of a named property has its type checked at the call.
template <class T, class U = T>
requires std::same_as<T, U> T CoreProperty(zolvcm::TCoreProperty<T> p, U defaultValue = U{}) {
    return CorePropertyGetValue(Cardinal(p), defaultValue);
}
template <class T, class U>
requires std::same_as<T, U>
bool SetCoreProperty(zolvcm::TCoreProperty<T> p, U value) {
    return CorePropertySetValue(Cardinal(p), value);
}
template <class T, class U>
requires std::same_as<T, U> HRESULT CorePropertyNotify(zolvcm::TCoreProperty<T> p, U value) {
    return CorePropertyChangeNotify(Cardinal(p), value);
}
template <class T, class U>
requires std::same_as<T, U> T cmruGetDefPropValue(void* param2, zolvcm::TCoreProperty<T> p, U defaultValue) {
    return cmruGetDefPropValue(param2, Cardinal(p), defaultValue);
}
template <class T, class D> void CorePropertyGetValue(zolvcm::TCoreProperty<T>, D) = delete;
template <class T, class D> void CorePropertySetValue(zolvcm::TCoreProperty<T>, D) = delete;
template <class T, class D> void CorePropertyChangeNotify(zolvcm::TCoreProperty<T>, D) = delete;
