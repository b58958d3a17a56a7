/*
 * Wraps an add-on library's header object as a plug-in and offers its settings dialog when the
 * add-on reports one. The constructor obtains the header through the library's exported entry and
 * copies its texts; starting hands it the old core unit, and later calls are forwarded to it. The
 * dialog's interface is granted through QueryInterface, which asks HasSettings anew at each
 * request.
 */
#include "player/legacy/ZOLV.Plugins.Old.Addons.h"

#include "platform/win/Modules.h"
#include "player/legacy/ZOLV.Plugins.OldCore.h"

ZOLV_CLASS_IMPL(TZOLVCustomAddonPlugin)
ZOLV_CLASS_IMPL(TZOLVAddonPlugin3100)

HRESULT TZOLVCustomAddonPlugin::QueryInterface(const TGUID& iid, void** obj) noexcept {
    if (iid == IZOLVExternalSettingsDialog::IID) {
        if (!obj) return E_POINTER;
        *obj = nullptr;
        bool has = false;
        try {
            // This method is noexcept, so an exception leaving HasSettings would end the process;
            // it counts as having no settings instead.
            has = HasSettings();
        } catch (...) {
            has = false;
        }
        if (!has) return E_NOINTERFACE;
        *obj = static_cast<IZOLVExternalSettingsDialog*>(this);
        AddRef();
        return S_OK;
    }
    return TZOLVCustomWrappedPlugin::QueryInterface(iid, obj);
}

HRESULT TZOLVCustomAddonPlugin::ShowDialog(uintptr_t parentWindow) noexcept {
    ShowSettings(parentWindow);
    return S_OK;
}

void TZOLVCustomAddonPlugin::RaiseHeaderError() {
    throw EZOLVPluginError(u"Cannot get plugin header (%s)", {GetFileName()});
}

TZOLVAddonPlugin3100::TZOLVAddonPlugin3100(HMODULE module, const UnicodeString& fileName,
                                           TZOLVPluginManager* manager)
    : TZOLVCustomAddonPlugin(module, fileName, manager) {
    auto query = reinterpret_cast<TZOLVQueryAddon3Proc>(GetProcAddress(module, "ZOLV_QueryAddon3"));
    // The order matters: a missing export must not be called, and the header is tested last
    // because an entry can answer nonzero and still leave it empty.
    if (!query || query(header_.Out()) == 0 || !header_) {
        header_.Reset();
        RaiseHeaderError();
    }
    const char16_t* name = header_->GetName();
    // A null text from the add-on becomes an empty string, here and for the two below.
    FName = name ? UnicodeString(name) : UnicodeString();
    const char16_t* author = header_->GetAuthor();
    FAuthor = author ? UnicodeString(author) : UnicodeString();
    const char16_t* description = header_->GetDescription();
    FDescription = description ? UnicodeString(description) : UnicodeString();
}

TZOLVAddonPlugin3100::~TZOLVAddonPlugin3100() {
    // While the override is whole; the header goes before the library.
    try {
        TZOLVPlugin::Finalize();
    } catch (...) {
        // A destructor must not raise: the add-on is let go regardless.
    }
    header_.Reset();
}

bool TZOLVAddonPlugin3100::IsSupported(HMODULE module) {
    return module && GetProcAddress(module, "ZOLV_QueryAddon3") != nullptr;
}

HRESULT TZOLVAddonPlugin3100::Initialize(IZOLVCore* core) noexcept {
    TZOLVCustomAddonPlugin::Initialize(core);
    // Needs no null check, since the constructor raises unless it got a header.
    header_->Initialize(TZOLVOldCoreUnit::GetInstance());
    return S_OK;
}

void TZOLVAddonPlugin3100::Finalize() noexcept {
    if (header_) header_->Finalize();
}

bool TZOLVAddonPlugin3100::HasSettings() {
    return header_ && (header_->GetFlags() & ZOLV_ADDON_FLAG_HAS_SETTINGS) != 0;
}

void TZOLVAddonPlugin3100::ShowSettings(uintptr_t parentWindow) {
    if (header_) header_->ShowSettings(parentWindow);
}
