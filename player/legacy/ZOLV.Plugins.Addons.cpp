/*
 * Serves add-on calls from the player's configuration, language file and options dialog. One
 * controller, kept in a function-local slot, owns three helpers, and its QueryInterface gives out
 * the helper that carries the interface asked for. Text arrives as pointer and length, becomes a
 * string through AddonReadText, goes to the INI object that the helper's IniFile() names, and
 * returns through AddonWriteText, cut to the caller's buffer. An options page is wrapped in a
 * frame of the dialog, and later calls find that frame again by comparing page pointers. The
 * controller has to exist before AddonController() is called, as that function raises otherwise.
 */
#include "player/legacy/ZOLV.Plugins.Addons.h"

#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/WinUser.h"
#include "player/legacy/ZOLV.Plugins.Old.Addons.h"
#include "player/legacy/ZOLV.Plugins.OldCore.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.Version.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.Plugins.h"
#include "shared/core/ZOLVOptionsDialog.h"

#include <algorithm>
#include <cstdlib>
#include <string>

ZOLV_CLASS_IMPL(TZOLVAddonController)
ZOLV_CLASS_IMPL(TZOLVOldAddonOptionsFrameWrapper)

namespace {
// A static inside a function is built on first use, so the slot does not depend on the order in
// which other globals are set up. It is returned by reference so that the create and free
// procedures can fill and empty it.
std::unique_ptr<TZOLVAddonController>& AddonControllerSlot() {
    static std::unique_ptr<TZOLVAddonController> slot;
    return slot;
}

// Decimal as the configuration's integers read: 0 for what is not a number.
int32_t AddonTextToInteger(const UnicodeString& text) {
    Integer value = 0;
    return TryStrToInt(text, value) ? value : 0;
}

// The dependency pair needs an object to bind its procedures to.
struct TZOLVAddonControllerLifetime {
    void Create() { AddonControllerCreate(); }
    void Free() { AddonControllerFree(); }
};
// Both procedures of the pair are bound to this object's address, so it must outlive the
// registration; static storage gives it that.
TZOLVAddonControllerLifetime addonControllerLifetime;

// Starting the unit does not make the controller: that happens when the core runs the first
// procedure of the pair.
void AddonApiUnitInit() {
    PluginRegisterDefaultKind(PluginKindOf<TZOLVAddonPlugin3100>(u"TZOLVAddonPlugin3100"));
    TZOLVCore::Core()->RegisterDependency(
        TZOLVCoreSimpleProc(&addonControllerLifetime, &TZOLVAddonControllerLifetime::Create),
        TZOLVCoreSimpleProc(&addonControllerLifetime, &TZOLVAddonControllerLifetime::Free));
}

// Undoes AddonApiUnitInit in reverse order. The dependency is named by its Free procedure, bound
// to the same object and method as at registration.
void AddonApiUnitFinal() {
    TZOLVCore::Core()->UnregisterDependency(
        TZOLVCoreSimpleProc(&addonControllerLifetime, &TZOLVAddonControllerLifetime::Free));
    PluginUnregisterDefaultKind(u"TZOLVAddonPlugin3100");
}
} // namespace

UnicodeString AddonReadText(const char16_t* text, int32_t length) {
    if (!text || length <= 0) return UnicodeString();
    // The search stops at the length, so a text without a terminator is not read past it. With
    // length 5, "ab", a zero and "cd" give "ab"; five characters without a zero are all taken.
    const char16_t* end = std::find(text, text + length, u'\0');
    return UnicodeString(text, end);
}

void AddonWriteText(const UnicodeString& text, char16_t* buffer, int32_t size) {
    if (!buffer || size <= 0) return;
    // One place is kept for the zero: "player" into a buffer of 4 gives "pla" and the zero, and a
    // size of 1 gives the zero alone. Sizes of 0 or less must be turned away before this, since
    // the cast to an unsigned type would make them huge.
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    std::copy_n(text.data(), count, buffer);
    buffer[count] = u'\0';
}

// --- INI helpers ------------------------------------------------------------------------------

HRESULT TZOLVAddonHelperIniFile::DoQueryInterface(const TGUID& iid, void** obj) {
    return owner_->QueryInterface(iid, obj);
}

HRESULT TZOLVAddonHelperIniFile::DoReadString(const char16_t* section, const char16_t* key, char16_t* buffer,
                                              int32_t sectionLength, int32_t keyLength, int32_t bufferSize) {
    try {
        UnicodeString value;
        const bool found = IniFile()->ReadStringEx(AddonReadText(section, sectionLength),
                                                   AddonReadText(key, keyLength), value);
        // The buffer is written on a miss too, so the add-on finds an empty text there and not
        // what it held before the call.
        AddonWriteText(found ? value : UnicodeString(), buffer, bufferSize);
        return found ? S_OK : E_FAIL;
    } catch (...) {
        AddonWriteText(UnicodeString(), buffer, bufferSize);
        return E_UNEXPECTED;
    }
}

HRESULT TZOLVAddonHelperIniFile::DoSectionExists(const char16_t* section, int32_t sectionLength) {
    try {
        return IniFile()->ExistsSection(AddonReadText(section, sectionLength)) ? S_OK : E_FAIL;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

TVUXIniFile* TZOLVAddonHelperConfig::IniFile() {
    return GlobalConfig();
}

HRESULT TZOLVAddonHelperConfig::ReadString(const char16_t* section, const char16_t* key, char16_t* buffer,
                                           int32_t sectionLength, int32_t keyLength, int32_t bufferSize) {
    return DoReadString(section, key, buffer, sectionLength, keyLength, bufferSize);
}

HRESULT TZOLVAddonHelperConfig::ReadInteger(const char16_t* section, const char16_t* key,
                                            int32_t sectionLength, int32_t keyLength, int32_t* value) {
    // The result is cleared before the lookup, so a missing key or an exception leaves 0 behind. A
    // stored "12" gives 12 and S_OK; a stored "abc" gives 0, also with S_OK, so only the result
    // code tells a missing key from a text that is no number.
    if (!value) return E_POINTER;
    *value = 0;
    try {
        UnicodeString text;
        if (!IniFile()->ReadStringEx(AddonReadText(section, sectionLength), AddonReadText(key, keyLength),
                                     text))
            return E_FAIL;
        *value = AddonTextToInteger(text);
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT TZOLVAddonHelperConfig::WriteString(const char16_t* section, const char16_t* key,
                                            const char16_t* value, int32_t sectionLength, int32_t keyLength,
                                            int32_t valueLength) {
    try {
        IniFile()->WriteString(AddonReadText(section, sectionLength), AddonReadText(key, keyLength),
                               AddonReadText(value, valueLength));
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT TZOLVAddonHelperConfig::WriteInteger(const char16_t* section, const char16_t* key,
                                             int32_t sectionLength, int32_t keyLength, int32_t value) {
    try {
        IniFile()->WriteInteger(AddonReadText(section, sectionLength), AddonReadText(key, keyLength), value);
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT TZOLVAddonHelperConfig::SectionExists(const char16_t* section, int32_t sectionLength) {
    return DoSectionExists(section, sectionLength);
}

HRESULT TZOLVAddonHelperConfig::SectionRemove(const char16_t* section, int32_t sectionLength) {
    try {
        IniFile()->DeleteSection(AddonReadText(section, sectionLength));
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

TZOLVAddonHelperLang::TZOLVAddonHelperLang(TZOLVAddonController* owner) : TZOLVAddonHelperIniFile(owner) {
    // The language file keeps a pointer to this helper from here on, which is why the destructor
    // has to take it back before the window list goes.
    LangFile()->ListenerAdd(this);
}

TZOLVAddonHelperLang::~TZOLVAddonHelperLang() {
    LangFile()->ListenerRemove(this);
}

TVUXIniFile* TZOLVAddonHelperLang::IniFile() {
    return LangFile();
}

int32_t TZOLVAddonHelperLang::GetVersion() {
    try {
        // The program's own version stands in both when the key is missing and when reading
        // raises.
        return LangFile()->ReadInteger(u"File", u"VersionId", ZOLVVersionID);
    } catch (...) {
        return ZOLVVersionID;
    }
}

int32_t TZOLVAddonHelperLang::GetFileName(char16_t* buffer, int32_t bufferSize) {
    try {
        const UnicodeString name = WideExtractFileName(LangFile()->FileName());
        AddonWriteText(name, buffer, bufferSize);
        // The full length is returned even when the copy was cut, so a caller can notice a short
        // buffer: a name of 11 characters into a buffer of 8 writes 7 and the zero, and returns
        // 11.
        return static_cast<int32_t>(name.size());
    } catch (...) {
        AddonWriteText(UnicodeString(), buffer, bufferSize);
        return 0;
    }
}

HRESULT TZOLVAddonHelperLang::SectionExists(const char16_t* section, int32_t sectionLength) {
    return DoSectionExists(section, sectionLength);
}

HRESULT TZOLVAddonHelperLang::ReadString(const char16_t* section, const char16_t* key, char16_t* buffer,
                                         int32_t sectionLength, int32_t keyLength, int32_t bufferSize) {
    return DoReadString(section, key, buffer, sectionLength, keyLength, bufferSize);
}

HRESULT TZOLVAddonHelperLang::RegisterWindow(uintptr_t window, ZOLV_BOOL registered) {
    // Erasing first keeps each window in the list once and moves a repeated one to the end:
    // registering A, B, A leaves B, A. Unregistering an unknown window changes nothing.
    std::erase(windows_, window);
    if (registered) windows_.push_back(window);
    return S_OK;
}

// Messages are posted, not sent, so this returns without waiting for the windows to handle them.
// For the list B, A the message goes to A and then to B.
void TZOLVAddonHelperLang::AfterLangChange() {
    // A copy: a window may unregister while it is told.
    const std::vector<uintptr_t> windows = windows_;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        PostMessageW(reinterpret_cast<HWND>(*it), ZOLV_ADDONS_LANGUAGE_CHANGED, 0, 0);
}

// --- Options pages ----------------------------------------------------------------------------

HRESULT TZOLVOldAddonOptionsFrameWrapper::GetName(IZOLVString** name) {
    if (!name) return E_POINTER;
    try {
        // A page that returns no name gets an empty string, not an error.
        const char16_t* text = page_->GetName();
        return MakeStringAdapter(text ? UnicodeString(text) : UnicodeString(), name);
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HWND__* TZOLVOldAddonOptionsFrameWrapper::CreateFrame(HWND__* parent) {
    // The handle is kept because DestroyFrame has to give the page the same window back.
    window_ = page_->CreateFrame(reinterpret_cast<uintptr_t>(parent));
    return reinterpret_cast<HWND__*>(window_);
}

void TZOLVOldAddonOptionsFrameWrapper::DestroyFrame() {
    page_->DestroyFrame(window_);
    window_ = 0;
}

void TZOLVOldAddonOptionsFrameWrapper::Notification(int32_t id) {
    if (id == 1)
        page_->LoadSettings();
    else if (id == 3)
        page_->SaveSettings();
}

namespace {
// The options dialog's frame that wraps the page, or null.
IZOLVOptionsDialogFrame* AddonFindPageFrame(IZOLVAddonsOptionsDialogFrame* page) {
    // Each frame is asked for the wrapper interface; frames that do not offer it are passed over,
    // and the others match only when they hold this very page pointer. The frame is returned
    // without an added reference, so callers use it at once and do not keep it.
    TZOLVOptionsDialogFrames* frames = OptionsFrames();
    for (Integer i = 0; i < frames->GetCount(); ++i) {
        IZOLVOptionsDialogFrame* frame = frames->GetFrame(i)->Frame();
        ComPtr<IZOLVOldOptionsDialogFrameWrapper> wrapper;
        if (frame && Supports(static_cast<IUnknown*>(frame), wrapper) && wrapper->GetFrame() == page)
            return frame;
    }
    return nullptr;
}
} // namespace

HRESULT TZOLVAddonHelperOptions::QueryInterface(const TGUID& iid, void** obj) noexcept {
    return owner_->QueryInterface(iid, obj);
}

HRESULT TZOLVAddonHelperOptions::FrameAdd(IZOLVAddonsOptionsDialogFrame* frame) {
    if (!frame) return E_INVALIDARG;
    try {
        // This reference ends when the method returns; from then on the wrapper's life depends on
        // the frame list. The wrapper in turn holds the page.
        ComPtr<TZOLVOldAddonOptionsFrameWrapper> wrapper = rtl::New<TZOLVOldAddonOptionsFrameWrapper>(frame);
        OptionsFrames()->AddFrame(static_cast<IZOLVOptionsDialogFrame*>(wrapper.Get()));
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT TZOLVAddonHelperOptions::FrameRemove(IZOLVAddonsOptionsDialogFrame* frame) {
    try {
        // FrameAdd refuses a null page, so a null argument matches none of the wrappers it made.
        IZOLVOptionsDialogFrame* found = AddonFindPageFrame(frame);
        if (!found) return E_FAIL;
        OptionsFrames()->RemoveFrame(found);
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT TZOLVAddonHelperOptions::FrameModified(IZOLVAddonsOptionsDialogFrame*) {
    // The page passed in is not used: the message concerns the dialog as a whole.
    CoreSend(cmEventOptionsPageModified, 0, nullptr);
    return S_OK;
}

HRESULT TZOLVAddonHelperOptions::FrameShow(IZOLVAddonsOptionsDialogFrame* frame, ZOLV_BOOL create) {
    try {
        IZOLVOptionsDialogFrame* found = AddonFindPageFrame(frame);
        if (!found) return E_FAIL;
        ExecuteOptions(found, create != 0);
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// --- Controller -------------------------------------------------------------------------------

TZOLVAddonController::TZOLVAddonController()
    : config_(std::make_unique<TZOLVAddonHelperConfig>(this)),
      lang_(std::make_unique<TZOLVAddonHelperLang>(this)),
      options_(std::make_unique<TZOLVAddonHelperOptions>(this)) {
    // Registration comes last, when all three helpers exist, because from here on QueryInterface
    // may be asked for them.
    TZOLVOldCoreUnit::ServiceRegister(static_cast<IUnknown*>(this));
}

TZOLVAddonController::~TZOLVAddonController() {
    // Leaving the service list comes first, so that the unit no longer offers the controller while
    // its helpers are being freed.
    TZOLVOldCoreUnit::ServiceUnregister(static_cast<IUnknown*>(this));
    options_.reset();
    config_.reset();
    lang_.reset();
}

// The helpers forward their own QueryInterface here, so asking any of them for IUnknown gives the
// same pointer, as COM identity requires. The result is cleared first, so an unknown interface
// leaves null with E_NOINTERFACE. No reference is added.
HRESULT TZOLVAddonController::QueryInterface(const TGUID& iid, void** obj) noexcept {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    if (iid == IUnknown::IID)
        *obj = static_cast<IUnknown*>(this);
    else if (iid == IZOLVAddonsConfigFile::IID)
        *obj = static_cast<IZOLVAddonsConfigFile*>(config_.get());
    else if (iid == IZOLVAddonsLanguageFile::IID)
        *obj = static_cast<IZOLVAddonsLanguageFile*>(lang_.get());
    else if (iid == IZOLVAddonsOptionsDialog::IID)
        *obj = static_cast<IZOLVAddonsOptionsDialog*>(options_.get());
    return *obj ? S_OK : E_NOINTERFACE;
}

TZOLVAddonController* AddonController() {
    TZOLVAddonController* controller = AddonControllerSlot().get();
    if (!controller) throw Exception(u"TZOLVAddonController not initialized!");
    return controller;
}

bool AddonControllerExists() {
    return AddonControllerSlot() != nullptr;
}

void AddonControllerCreate() {
    // A second call keeps the existing controller, and with it the pointers already handed out.
    if (!AddonControllerSlot()) AddonControllerSlot() = std::make_unique<TZOLVAddonController>();
}

void AddonControllerFree() {
    AddonControllerSlot().reset();
}

RTL_REGISTER_UNIT("ZOLV3", 240, "ZOLV.Plugins.AddonApi", &AddonApiUnitInit, &AddonApiUnitFinal);
