/*
 * Bridges older plug-ins to the core through one shared unit, and owns old file-information
 * records. The unit is made on demand and hooked into the core's message dispatcher; it forwards
 * messages and hooks there, answers one command itself and passes interface requests on to the
 * registered services. At the end of the process Unregister unhooks it and drops the shared
 * reference. The record adapter is independent of the unit: it allocates the text buffers, points
 * the record at them and does its text access through its own copies of the sizes.
 */
#include "player/legacy/ZOLV.Plugins.OldCore.h"

#include "platform/rtl/ModuleInit.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.Version.h"
#include "shared/core/ZOLV.Core.h"

#include <algorithm>
#include <cstring>

ZOLV_CLASS_IMPL(TZOLVOldCoreUnit)

namespace {
// Does not own the unit: OldCoreReference holds the counted reference, and the unit's destructor
// clears this pointer.
TZOLVOldCoreUnit* oldCoreInstance = nullptr;
ComPtr<IZOLVCoreUnit>& OldCoreReference() {
    static ComPtr<IZOLVCoreUnit> reference;
    return reference;
}

IZOLVServiceMessageDispatcher* OldCoreDispatcher() {
    return TZOLVCore::Core()->MessageDispatcher();
}

void OldCoreUnitFinal() {
    TZOLVOldCoreUnit::Unregister();
}
} // namespace

IZOLVCoreUnit* TZOLVOldCoreUnit::GetInstance() {
    if (!oldCoreInstance) {
        ComPtr<TZOLVOldCoreUnit> unit = rtl::New<TZOLVOldCoreUnit>();
        oldCoreInstance = unit.Get();
        // Takes the lasting reference before the local one goes out of scope; without it the raw
        // pointer above would rely on other holders to keep the unit alive.
        OldCoreReference() = ComPtr<IZOLVCoreUnit>(static_cast<IZOLVCoreUnit*>(unit.Get()));
        OldCoreDispatcher()->Hook(static_cast<IZOLVMessageHook*>(unit.Get()));
    }
    return static_cast<IZOLVCoreUnit*>(oldCoreInstance);
}

TZOLVOldCoreUnit* TZOLVOldCoreUnit::Instance() {
    return oldCoreInstance;
}

void TZOLVOldCoreUnit::ServiceRegister(IUnknown* service) {
    if (!service) return;
    // Ensures that oldCoreInstance is set before its lock is used below.
    GetInstance();
    TVUXLockGuard guard(oldCoreInstance->lock_);
    oldCoreInstance->services_.emplace_back(service);
}

void TZOLVOldCoreUnit::ServiceUnregister(IUnknown* service) {
    if (!oldCoreInstance) return;
    ComPtr<IUnknown> removed;
    {
        TVUXLockGuard guard(oldCoreInstance->lock_);
        auto& list = oldCoreInstance->services_;
        // Matches by pointer identity, so the caller must pass the same IUnknown pointer it
        // registered. Only the first match goes: a service registered twice needs two calls.
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const ComPtr<IUnknown>& s) { return s.Get() == service; });
        if (it == list.end()) return;
        // Released outside the lock: the service's destructor may ask the unit.
        removed = std::move(*it);
        list.erase(it);
    }
}

void TZOLVOldCoreUnit::Unregister() {
    if (!oldCoreInstance) return;
    // The dispatcher's hook would keep the unit alive past the bridge's end, answering command
    // 10 for a player that is going.
    OldCoreDispatcher()->Unhook(static_cast<IZOLVMessageHook*>(oldCoreInstance));
    // Comes after the unhooking because this may be the last reference, and the destructor would
    // then clear oldCoreInstance.
    OldCoreReference().Reset();
}

TZOLVOldCoreUnit::~TZOLVOldCoreUnit() {
    // Cleared before the services are released, so that a service calling ServiceUnregister from
    // its own destructor finds no unit and returns at once instead of touching a list that is
    // being emptied.
    if (oldCoreInstance == this) oldCoreInstance = nullptr;
    services_.clear();
}

HRESULT TZOLVOldCoreUnit::QueryInterface(const TGUID& iid, void** obj) noexcept {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    // Both interface bases lead to IUnknown, so one of them has to be chosen; answering IUnknown
    // with the same pointer each time keeps COM identity comparisons valid.
    if (iid == IUnknown::IID || iid == IZOLVMessageHook::IID) {
        *obj = static_cast<IZOLVMessageHook*>(this);
        AddRef();
        return S_OK;
    }
    try {
        // Held for the whole search so that the list cannot change under the loop. Services are
        // asked in order of registration, and one that reports S_OK but leaves a null pointer is
        // passed over.
        TVUXLockGuard guard(lock_);
        for (const ComPtr<IUnknown>& service : services_)
            if (service->QueryInterface(iid, obj) == S_OK && *obj) return S_OK;
    } catch (...) {
        *obj = nullptr;
        return E_UNEXPECTED;
    }
    *obj = nullptr;
    return E_NOINTERFACE;
}

void TZOLVOldCoreUnit::CoreMessage(Cardinal message, Integer param1, void*, HRESULT& result) {
    // A state query names the command in param1 and gets S_OK without toggling anything; the
    // command itself arrives as the message number. For other messages the result stays as the
    // caller set it.
    if (message == cmCommandGetState && param1 == static_cast<Integer>(kOldCoreCommandToggleMainWindow)) {
        result = S_OK;
    } else if (message == kOldCoreCommandToggleMainWindow) {
        result = CorePropertyToggle(kOldCorePropertyMainWindowShown) ? S_OK : E_NOTIMPL;
    }
}

HRESULT TZOLVOldCoreUnit::GetVersion(TZOLVCoreUnitVersion* version) noexcept {
    if (!version) return E_POINTER;
    try {
        version->ID = static_cast<uint32_t>(ZOLVVersionID);
        version->Build = static_cast<uint32_t>(ZOLVVersionBuild);
        version->BuildDate = ZOLVVersionBuildDate;
        version->Additional = u"";
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT TZOLVOldCoreUnit::Hook(IZOLVMessageHook* hook) noexcept {
    if (!hook) return E_INVALIDARG;
    // The hook goes straight to the core's dispatcher and the unit keeps no record of it, so
    // Unregister does not remove it: whoever hooks must also unhook.
    return OldCoreDispatcher()->Hook(hook);
}

uint32_t TZOLVOldCoreUnit::RegisterMessage(const char16_t* name) noexcept {
    return OldCoreDispatcher()->New(name);
}

HRESULT TZOLVOldCoreUnit::SendMessage(uint32_t message, int32_t param1, void* param2) noexcept {
    // Hooks run inside Send and may raise; the exception is turned into a result because it must
    // not cross this noexcept boundary.
    try {
        return OldCoreDispatcher()->Send(message, param1, param2);
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT TZOLVOldCoreUnit::Unhook(IZOLVMessageHook* hook) noexcept {
    if (!hook) return E_INVALIDARG;
    return OldCoreDispatcher()->Unhook(hook);
}

// Nothing at start; the end releases the process's reference.
RTL_REGISTER_UNIT("ZOLV3", 230, "ZOLV.Plugins.OldCore", nullptr, &OldCoreUnitFinal);

// --- Old file-information record --------------------------------------------------------------

bool ZOLVFileInfoCheck(const TZOLVFileInfo* info) {
    return info && info->StructSize == sizeof(TZOLVFileInfo);
}

TZOLVFileInfoAdapterOld::TZOLVFileInfoAdapterOld() : TZOLVFileInfoAdapterOld(128, 128, 16, 260, 32, 260) {}

TZOLVFileInfoAdapterOld::TZOLVFileInfoAdapterOld(Integer albumSize, Integer artistSize, Integer dateSize,
                                                 Integer fileNameSize, Integer genreSize, Integer titleSize) {
    info_.StructSize = sizeof(TZOLVFileInfo);
    // The three arrays share the order of TText (album, artist, date, file name, genre, title),
    // since Buffer uses the enum value as the index. A new text has to take the same place in all
    // of them.
    const Integer sizes[6] = {albumSize, artistSize, dateSize, fileNameSize, genreSize, titleSize};
    char16_t** pointers[6] = {&info_.AlbumBuffer,    &info_.ArtistBuffer, &info_.DateBuffer,
                              &info_.FileNameBuffer, &info_.GenreBuffer,  &info_.TitleBuffer};
    int32_t* capacities[6] = {&info_.AlbumBufferSizeInChars, &info_.ArtistBufferSizeInChars,
                              &info_.DateBufferSizeInChars,  &info_.FileNameBufferSizeInChars,
                              &info_.GenreBufferSizeInChars, &info_.TitleBufferSizeInChars};
    for (int i = 0; i < 6; ++i) {
        // A negative size counts as 0, and size 0 allocates nothing: the record then shows
        // capacity 0 and a null pointer. make_unique zeroes the buffers it makes, so every text
        // starts empty.
        const Integer size = std::max<Integer>(sizes[i], 0);
        *capacities[i] = size;
        sizes_[i] = static_cast<std::size_t>(size);
        if (size > 0) buffers_[i] = std::make_unique<char16_t[]>(static_cast<std::size_t>(size));
        *pointers[i] = buffers_[i].get();
    }
}

void TZOLVFileInfoAdapterOld::Reset() {
    info_.Active = 0;
    info_.BitRate = 0;
    info_.Channels = 0;
    info_.Duration = 0;
    info_.FileSize = 0;
    info_.Mark = 0;
    info_.SampleRate = 0;
    info_.TrackNumber = 0;
    for (std::size_t i = 0; i < buffers_.size(); ++i)
        if (buffers_[i]) std::fill_n(buffers_[i].get(), sizes_[i], u'\0');
}

char16_t* TZOLVFileInfoAdapterOld::Buffer(TText text, std::size_t& capacity) const {
    // The adapter's own buffers and sizes: a plug-in that changed the record's fields cannot
    // make it write elsewhere or further.
    const auto i = static_cast<std::size_t>(text);
    // An index out of range yields capacity 0 and null, which the callers report like a missing
    // buffer.
    capacity = i < sizes_.size() ? sizes_[i] : 0;
    return i < buffers_.size() ? buffers_[i].get() : nullptr;
}

UnicodeString TZOLVFileInfoAdapterOld::GetText(TText text) const {
    std::size_t capacity = 0;
    const char16_t* buffer = Buffer(text, capacity);
    if (!buffer) throw EZOLVFileInfoAdapterError(u"TZOLVFileInfoAdapterOld: Buffer is not allocated");
    // Bounded by the capacity: a plug-in may have filled the buffer without a terminator.
    const char16_t* end = std::find(buffer, buffer + capacity, u'\0');
    return UnicodeString(buffer, end);
}

void TZOLVFileInfoAdapterOld::SetText(TText text, const UnicodeString& value) {
    std::size_t capacity = 0;
    char16_t* buffer = Buffer(text, capacity);
    if (!buffer) throw EZOLVFileInfoAdapterError(u"TZOLVFileInfoAdapterOld: Buffer is not allocated");
    // Zeroing the whole buffer first removes the rest of a longer old text and supplies the
    // terminator.
    std::fill_n(buffer, capacity, u'\0');
    // The capacity is at least 1 here, as a missing buffer has already raised, so the subtraction
    // cannot wrap. With capacity 16, a 20-character value is cut to 15 and the last place stays
    // zero.
    std::copy_n(value.data(), std::min(value.size(), capacity - 1), buffer);
}
