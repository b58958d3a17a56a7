/*
 * Lets plug-ins list, inspect, apply, install and remove skins, shift the hue of the colour scheme
 * and convert colours. The running interface is reached through the callbacks in runtime_, and
 * where one is empty the service falls back on its own schema or file name, so reads and writes
 * still agree. Skin files are found and loaded by the manager that Packages picks. Applying,
 * installing and removing are bound to the main thread, while listing, reading details and colour
 * conversion don't check it. Failures come back as an HRESULT.
 */
#include "player/app/services/ZOLV.Services.Skins.h"

#include "platform/com/ComBase.h"
#include "platform/win/WinTypes.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "shared/core/ZOLV.Core.Adapters.Images.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.ApiGuard.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/skins/manager/RUK.Manager.h"

ZOLV_CLASS_IMPL(TZOLVSkinInfoAdapter)
ZOLV_CLASS_IMPL(TZOLVServiceSkinsManager)

namespace {
// A failed file operation as an HRESULT: its system error, or E_FAIL when none was recorded (a
// failure must never read as success).
HRESULT LastFileError() {
    // Has to be called straight after the failed operation, before another system call can replace
    // the code. Callers set the error to 0 beforehand, so that an older failure isn't reported as
    // this one.
    const DWORD code = GetLastError();
    return code != 0 ? HRESULT_FROM_WIN32(code) : E_FAIL;
}

bool GetText(IZOLVString* text, UnicodeString& value) {
    return text != nullptr && TZOLVStringHelper::TryGetData(text, value);
}

// Maps 0..1 to 0..255 and cuts the fraction off: 0.5 gives 127.5 and thus 127. Values outside the
// range end at 0 or 255, as converting them to a byte directly would not keep them in order.
Byte Scaled(float value) {
    const float v = value * 255.0f;
    return v <= 0 ? 0 : v >= 255 ? 255 : Byte(v);
}
} // namespace

// --- TZOLVSkinInfoAdapter ------------------------------------------------------------------------

HRESULT TZOLVSkinInfoAdapter::DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) {
    switch (propID) {
    case ZOLV_SKININFO_NAME:
        obj = MakeStringAdapter(details_.Name);
        return S_OK;
    case ZOLV_SKININFO_AUTHOR:
        obj = MakeStringAdapter(details_.Author);
        return S_OK;
    case ZOLV_SKININFO_DESCRIPTION:
        obj = MakeStringAdapter(details_.Info);
        return S_OK;
    case ZOLV_SKININFO_PREVIEW:
        // A skin without a preview is no error: the property reads as null with S_OK.
        if (details_.Preview().Empty()) {
            obj = nullptr;
        } else {
            ComPtr<TZOLVImageAdapter> image(rtl::New<TZOLVImageAdapter>(details_.Preview()));
            obj = ComPtr<IUnknown>(static_cast<IZOLVImage*>(image.Get()));
        }
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

// --- TZOLVServiceSkinsManager ---------------------------------------------------------------------

TZOLVServiceSkinsManager::TZOLVServiceSkinsManager(TZOLVSkinsRuntime runtime, TRUKSkinManager* packages)
    : runtime_(std::move(runtime)), packages_(packages) {}

TZOLVSkinsRuntime RUKManagerSkinsRuntime() {
    // The callbacks ask for the manager at each call instead of keeping a pointer to it. The
    // schema's callback spells out its reference type, because a deduced one would return a copy
    // and SetHue would change only that.
    return {
        [] { return RUKManager()->SkinFileName(); },
        [](const UnicodeString& fileName) { RUKManager()->LoadSkin(fileName, false); },
        []() -> TRUKColorSchema& { return RUKManager()->ColorSchema; },
    };
}

void TZOLVServiceSkinsManager::Register(TZOLVCore* core) {
    // The local reference ends with this function, so afterwards the service lives by what the
    // registration holds.
    ComPtr<TZOLVServiceSkinsManager> service(rtl::New<TZOLVServiceSkinsManager>(RUKManagerSkinsRuntime()));
    core->RegisterService(static_cast<IZOLVServiceSkinsManager*>(service.Get()));
}

TRUKSkinManager& TZOLVServiceSkinsManager::Packages() {
    // A manager given to the constructor wins; otherwise the program's shared one is looked up at
    // each call.
    return packages_ != nullptr ? *packages_ : *RUKSkinManager();
}

HRESULT TZOLVServiceSkinsManager::DoGetValueAsInt32(Integer propID, Integer& value) {
    // The setter picks its schema by the same test, so a value written without a running interface
    // can be read back.
    TRUKColorSchema& schema = runtime_.ColorSchema ? runtime_.ColorSchema() : ownSchema_;
    if (propID == ZOLV_SKINS_HUE) {
        value = schema.Hue;
        return S_OK;
    }
    if (propID == ZOLV_SKINS_HUE_INTENSITY) {
        value = schema.HueIntensivity;
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT TZOLVServiceSkinsManager::DoSetValueAsInt32(Integer propID, Integer value) {
    TRUKColorSchema& schema = runtime_.ColorSchema ? runtime_.ColorSchema() : ownSchema_;
    // The schema holds bytes: a value outside 0..255 is clamped, not wrapped.
    const Byte v = Byte(std::clamp<Integer>(value, 0, 255));
    if (propID == ZOLV_SKINS_HUE) {
        schema.SetHue(v);
        return S_OK;
    }
    if (propID == ZOLV_SKINS_HUE_INTENSITY) {
        schema.SetHueIntensivity(v);
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT TZOLVServiceSkinsManager::DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) {
    if (propID != ZOLV_SKINS_CURRENT_FILENAME) {
        // Other properties read as null with S_OK here, whereas the integer properties answer
        // E_INVALIDARG for a number they don't know.
        obj = nullptr;
        return S_OK;
    }
    obj = MakeStringAdapter(runtime_.SkinFileName ? runtime_.SkinFileName() : ownFileName_);
    return S_OK;
}

HRESULT TZOLVServiceSkinsManager::EnumSkins(IZOLVObjectList** list) noexcept {
    if (!list) return E_POINTER;
    *list = nullptr;
    return ApiGuard([&] {
        // The list is filled completely before the caller sees it. The reference added at the end
        // is the caller's; the local one goes with the function.
        ComPtr<TZOLVObjectListAdapter> names(rtl::New<TZOLVObjectListAdapter>());
        Packages().Enumerate([&](const UnicodeString& name) { names->Add(MakeStringAdapter(name).Get()); });
        *list = static_cast<IZOLVObjectList*>(names.Get());
        (*list)->AddRef();
        return S_OK;
    });
}

HRESULT TZOLVServiceSkinsManager::ReadSkinInfo(IZOLVString* fileName, IZOLVSkinInfo** info) noexcept {
    if (!info) return E_POINTER;
    *info = nullptr;
    return ApiGuard([&] {
        UnicodeString name;
        if (!GetText(fileName, name)) return E_INVALIDARG;
        ComPtr<TZOLVSkinInfoAdapter> adapter(rtl::New<TZOLVSkinInfoAdapter>());
        // The details are read straight into the new adapter. If that fails the adapter is dropped
        // with its half-filled contents, and the caller's pointer stays null.
        if (!Packages().LoadSkinDetails(name, &adapter->Details())) return E_FAIL;
        *info = static_cast<IZOLVSkinInfo*>(adapter.Get());
        (*info)->AddRef();
        return S_OK;
    });
}

HRESULT TZOLVServiceSkinsManager::ApplySkin(IZOLVString* fileName) noexcept {
    HRESULT result;
    if (!CheckForMainThread(result)) return result;
    return ApiGuard([&] {
        UnicodeString name;
        // A null name means the current skin again, while an object that is no string is an error.
        if (fileName == nullptr)
            name = runtime_.SkinFileName ? runtime_.SkinFileName() : ownFileName_;
        else if (!GetText(fileName, name))
            return E_INVALIDARG;
        if (runtime_.LoadSkin) {
            runtime_.LoadSkin(name);
            // Loading returns no verdict here, so success is read off the file name the interface
            // reports afterwards. If that differs from the requested name, or can't be asked for,
            // the answer is E_FAIL.
            return runtime_.SkinFileName && runtime_.SkinFileName() == name ? S_OK : E_FAIL;
        }
        // Without a running interface the skin is loaded into a local object only to find out
        // whether it can be. The name is remembered after success alone; an empty one needs no
        // file and is accepted.
        TRUKSkin skin;
        const bool loaded =
            name.empty() ? true : Packages().LoadSkin(Packages().GetFullFileName(name), &skin);
        if (!loaded) return E_FAIL;
        ownFileName_ = name;
        return S_OK;
    });
}

HRESULT TZOLVServiceSkinsManager::InstallSkin(IZOLVString* fileName, uint32_t flags) noexcept {
    HRESULT result;
    if (!CheckForMainThread(result)) return result;
    return ApiGuard([&] {
        UnicodeString source;
        if (!GetText(fileName, source) || source.empty()) return E_INVALIDARG;
        // Refused before any path is built, since the shared folder lies out of reach when the
        // program's path is read-only.
        if ((flags & ZOLV_SKINS_INSTALL_FOR_ALL_USERS) && ConfigProgramPathIsReadOnly())
            return E_ACCESSDENIED;
        const UnicodeString folder = ConfigGetPath(
            (flags & ZOLV_SKINS_INSTALL_FOR_ALL_USERS) ? ZOLV_PATH_SKINS : ZOLV_PATH_PROFILE_SKINS);
        // The parts are simply joined, so the configured folder must end with a path separator.
        const UnicodeString target = folder + WideExtractFileName(source);
        // Copying a file onto itself would truncate it.
        if (target == source) return S_OK;
        SetLastError(0);
        return WideCopyFile(source, target, false) ? S_OK : LastFileError();
    });
}

HRESULT TZOLVServiceSkinsManager::RemoveSkin(IZOLVString* fileName) noexcept {
    HRESULT result;
    if (!CheckForMainThread(result)) return result;
    return ApiGuard([&] {
        UnicodeString name;
        if (!GetText(fileName, name)) return E_INVALIDARG;
        // Only a bare name of a skins folder: never a path that reaches elsewhere.
        if (name.empty() || name != WideExtractFileName(name) || name.find(u'\\') != UnicodeString::npos ||
            name == u"." || name == u"..")
            return E_INVALIDARG;
        const UnicodeString full = Packages().GetFullFileName(name);
        // Existence is checked first, so a missing skin is reported as not found even when the
        // program's path is read-only. The test after it matches only a path that begins with the
        // program's folder.
        if (!WideFileExists(full)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        // The skins of an installed package's folder are the package's.
        if (ConfigProgramPathIsReadOnly() && full.rfind(ConfigProgramPath(), 0) == 0) return E_ACCESSDENIED;
        SetLastError(0);
        return WideDeleteFile(full) ? S_OK : LastFileError();
    });
}

HRESULT TZOLVServiceSkinsManager::ColorFromHSL(uint8_t h, uint8_t s, uint8_t l, uint8_t* r, uint8_t* g,
                                               uint8_t* b) noexcept {
    return ApiGuard([&] {
        Byte rr = 0, gg = 0, bb = 0;
        // Dividing by 255.0f keeps fractions; whole-number division would give 0 for everything
        // below 255. The results go to locals first, so a caller may pass null for a channel it
        // doesn't need.
        TVUXColorHelper::HSLtoRGB(h / 255.0f, s / 255.0f, l / 255.0f, rr, gg, bb);
        if (r) *r = rr;
        if (g) *g = gg;
        if (b) *b = bb;
        return S_OK;
    });
}

HRESULT TZOLVServiceSkinsManager::ColorToHSL(uint8_t r, uint8_t g, uint8_t b, uint8_t* h, uint8_t* s,
                                             uint8_t* l) noexcept {
    return ApiGuard([&] {
        float hh = 0, ss = 0, ll = 0;
        TVUXColorHelper::RGBtoHSL(r, g, b, hh, ss, ll);
        // Scaled cuts off instead of rounding, so a colour sent through both conversions can come
        // back slightly changed: 0.5 is handed out as 127, which reads back as about 0.498.
        if (h) *h = Scaled(hh);
        if (s) *s = Scaled(ss);
        if (l) *l = Scaled(ll);
        return S_OK;
    });
}
