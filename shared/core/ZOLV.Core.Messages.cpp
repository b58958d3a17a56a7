/*
 * Carries numbered messages to the hooks and wraps the raw send in helpers for commands, events
 * and properties. The sending helpers go through CoreSend to the dispatcher's Send, which has
 * HandleMessage walk the hooks in the main thread. An answer returns as the HRESULT and through
 * param2, which often points at a local of the sender; that works because the sender waits for the
 * walk to end. The cmru functions are the hook's side of the same convention.
 */
#include "shared/core/ZOLV.Core.Messages.h"

#include "platform/rtl/TextCompare.h"
#include "shared/core/ZOLV.Core.ApiGuard.h"
#include "shared/core/ZOLV.Core.Helpers.h"
#include "shared/core/ZOLV.Core.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVCoreMessageDispatcher)

HRESULT TZOLVCoreMessageDispatcher::HandleMessage(Cardinal message, Integer param1, void* param2) {
    // Events start as S_OK and go to all hooks. Anything else starts as E_NOTIMPL, meaning nobody
    // has answered yet, and comes back so when no hook takes it.
    const bool event = CoreIsEventMessage(message);
    HRESULT result = event ? S_OK : E_NOTIMPL;
    // Newest first; a hook unhooked during the walk is skipped, one hooked meanwhile waits for
    // the next message.
    hooks_.Notify(
        [&](const ComPtr<IZOLVMessageHook>& hook) {
            // Any other result, a failure included, settles a command or property. With A, B and C
            // hooked in that order, C is asked first; if it sets S_OK, B and A are not called.
            if (!event && result != E_NOTIMPL) return true;
            try {
                // The hooks share one result, so for an event the last one to write it decides
                // what the sender gets.
                hook->CoreMessage(message, param1, param2, result);
            } catch (...) {
                // A failing hook must not keep the others from their message.
            }
            return false;
        },
        TVUXNotifyOrder::Reverse);
    return result;
}

HRESULT TZOLVCoreMessageDispatcher::Send(Cardinal message, Integer param1, void* param2) noexcept {
    return ApiGuard([&]() -> HRESULT {
        if (GetCurrentThreadId() == MainThreadID) return HandleMessage(message, param1, param2);
        // Each sender's message and result stay its own: no lock is held while the hooks run in
        // the main thread, so a hook may wait for a thread that sends too.
        HRESULT result = S_OK;
        // The call has to wait: the lambda refers to this frame's result and parameters.
        RunInMainThread([&] { result = HandleMessage(message, param1, param2); }, true);
        return result;
    });
}

Cardinal TZOLVCoreMessageDispatcher::New(const char16_t* name) noexcept {
    return ApiGuardOr<Cardinal>(0, [&] {
        const UnicodeString text = SafeGetString(name);
        TVUXLockGuard guard(namesLock_);
        // The position in names_ is the identifier, so names are only appended; removing or
        // reordering them would change numbers already given out. The third new name gets the base
        // plus 2, and asking for it again gives the same number.
        auto it =
            std::find_if(names_.begin(), names_.end(), [&](const auto& n) { return rtl::SameText(n, text); });
        if (it == names_.end()) it = names_.insert(names_.end(), text);
        return kCoreMessageRegisteredBase + static_cast<Cardinal>(it - names_.begin());
    });
}

HRESULT TZOLVCoreMessageDispatcher::Hook(IZOLVMessageHook* hook) noexcept {
    return ApiGuard([&]() -> HRESULT {
        hooks_.Add(ComPtr<IZOLVMessageHook>(hook));
        return S_OK;
    });
}

HRESULT TZOLVCoreMessageDispatcher::Unhook(IZOLVMessageHook* hook) noexcept {
    return ApiGuard(
        [&]() -> HRESULT { return hooks_.Remove(ComPtr<IZOLVMessageHook>(hook)) ? S_OK : E_INVALIDARG; });
}

// --- Sending ----------------------------------------------------------------------------------

HRESULT CoreSend(Cardinal id, Integer param1, void* param2) {
    return TZOLVCore::Core()->MessageDispatcher()->Send(id, param1, param2);
}

HRESULT CoreSendMessage(Cardinal id, Integer param1, void* param2) {
    return CoreSend(id, param1, param2);
}

bool CoreCommandGetState(Cardinal commandID) {
    // Only S_OK counts as yes; other success codes such as S_FALSE give false.
    return CoreSend(cmd::GetState, static_cast<Integer>(commandID)) == S_OK;
}

bool CoreCommandSendText(Cardinal commandID, const UnicodeString& text, Integer param1) {
    UnicodeString copy = text; // zero-terminated and writable for the hooks
    return CoreSend(commandID, param1, copy.data()) == S_OK;
}

bool CoreCommandStateChanged(Cardinal commandID) {
    return CoreSend(evt::CommandStateChanged, static_cast<Integer>(commandID)) == S_OK;
}

bool CoreCommandRunningLineEvent(const UnicodeString& text, Integer flag) {
    // The flag is turned round: the default 0 is sent as param1 = 1, any other value as 0.
    return CoreCommandSendText(cmd::RunningLine, text, flag == 0 ? 1 : 0);
}

bool CoreCommandRunningLineHideEvent() {
    return CoreSend(cmd::RunningLine, 0, nullptr) == S_OK;
}

Integer CorePropertyGetValue(Cardinal propID, Integer defaultValue) {
    Integer value = defaultValue;
    // The default wins unless the answer is S_OK, even if a hook wrote to value before failing.
    return CoreSend(propID, 0, &value) == S_OK ? value : defaultValue;
}

float CorePropertyGetValue(Cardinal propID, float defaultValue) {
    float value = defaultValue;
    return CoreSend(propID, 0, &value) == S_OK ? value : defaultValue;
}

bool CorePropertyGetValueEx(Cardinal propID, float& value) {
    float v = value;
    if (CoreSend(propID, 0, &v) != S_OK) return false;
    value = v;
    return true;
}

bool CorePropertySetValue(Cardinal propID, Integer value) {
    return CoreSend(propID, 1, &value) == S_OK;
}

bool CorePropertySetValue(Cardinal propID, float value) {
    return CoreSend(propID, 1, &value) == S_OK;
}

bool CorePropertyToggle(Cardinal propID) {
    // Any non-zero value becomes 0, and 0 becomes -1. A property that nobody answers reads as 0.
    return CorePropertySetValue(propID, CorePropertyGetValue(propID, 0) == 0 ? -1 : 0);
}

HRESULT CorePropertyChangeNotify(Cardinal propID, Integer value) {
    return CoreSend(evt::PropertyChanged, static_cast<Integer>(propID), &value);
}

HRESULT CorePropertyChangeNotify(Cardinal propID, float value) {
    return CoreSend(evt::PropertyChanged, static_cast<Integer>(propID), &value);
}

float CorePropertyEqualizerGetBandValue(Integer band) {
    // The band sits above the low 16 bits, which hold the read or write flag: band 3 is read with
    // 196608 and written with 196609.
    float value = 0;
    return FAILED(CoreSend(prop::EqualizerBand, band * 65536, &value)) ? 0.0f : value;
}

bool CorePropertyEqualizerSetBandValue(Integer band, float value) {
    return CoreSend(prop::EqualizerBand, band * 65536 + 1, &value) == S_OK;
}

// --- Hook helpers -------------------------------------------------------------------------------

Integer cmruGetDefPropValue(void* param2, Cardinal propID, Integer defaultValue) {
    if (!param2) return CorePropertyGetValue(propID, defaultValue);
    HRESULT hr;
    return SafeGetDefValue(param2, hr, defaultValue);
}

float cmruGetDefPropValue(void* param2, Cardinal propID, float defaultValue) {
    if (!param2) return CorePropertyGetValue(propID, defaultValue);
    HRESULT hr;
    return SafeGetDefValue(param2, hr, defaultValue);
}

namespace {
template <class T> T ProcessPropertyQuery(Integer param1, void* param2, HRESULT& result, T value) {
    // Any non-zero param1 is a write, so a param1 that also carries an equalizer band must have
    // the band removed first. A hook holding 5 gets 5 back from a read, and 8 from a write of 8.
    if (param1 == 0) {
        result = SafeSetValue(param2, value);
        return value;
    }
    T newValue;
    if (!SafeGetValue(param2, newValue, result)) return value;
    result = S_OK;
    return newValue;
}
} // namespace

Integer cmruProcessPropertyQuery(Integer param1, void* param2, HRESULT& result, Integer value) {
    return ProcessPropertyQuery(param1, param2, result, value);
}

float cmruProcessPropertyQuery(Integer param1, void* param2, HRESULT& result, float value) {
    return ProcessPropertyQuery(param1, param2, result, value);
}

HRESULT cmruProcessSimpleCommand(const TThreadMethod& proc) {
    // If proc throws, S_OK is not returned and the exception goes on to the caller.
    proc();
    return S_OK;
}
