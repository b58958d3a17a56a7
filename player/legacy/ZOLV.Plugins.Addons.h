#pragma once
// The add-on controller of the 3100 add-on API: one object per process, made and freed by a
// dependency pair of the core, registered as a service of the old core unit. Add-ons ask the
// unit for an interface of the API and get the controller's; each interface runs on one helper
// object, while QueryInterface, AddRef and Release through any of them are the controller's
// (its identity). Nothing is reference counted: releases by add-ons free nothing, and the
// interfaces stay valid while the controller exists. Here: the configuration file, the
// language file and the options dialog; the other interfaces of the API answer E_NOINTERFACE
// until their helpers exist.
//
// Threading: main thread only (the core's dependency procedures, add-on calls, the language's
// change).

#include "player/legacy/apiAddons.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.MUI.h"
#include "shared/core/apiOptions.h"

#include <cstdint>
#include <memory>
#include <vector>

class TZOLVAddonController;

// A text an add-on passes as pointer and length: up to the length or the first zero; nil and
// negative lengths give an empty text.
UnicodeString AddonReadText(const char16_t* text, int32_t length);
// Copies a text into an add-on's buffer of `size` characters, cut so that the zero fits.
void AddonWriteText(const UnicodeString& text, char16_t* buffer, int32_t size);

// INI access over the object the derived helper names.
class TZOLVAddonHelperIniFile {
public:
    explicit TZOLVAddonHelperIniFile(TZOLVAddonController* owner) : owner_(owner) {}
    virtual ~TZOLVAddonHelperIniFile() = default;

protected:
    virtual TVUXIniFile* IniFile() = 0;
    HRESULT DoReadString(const char16_t* section, const char16_t* key, char16_t* buffer,
                         int32_t sectionLength, int32_t keyLength, int32_t bufferSize);
    HRESULT DoSectionExists(const char16_t* section, int32_t sectionLength);
    HRESULT DoQueryInterface(const TGUID& iid, void** obj);

    TZOLVAddonController* owner_;
};

class TZOLVAddonHelperConfig : public TZOLVAddonHelperIniFile, public IZOLVAddonsConfigFile {
public:
    using TZOLVAddonHelperIniFile::TZOLVAddonHelperIniFile;

    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        return DoQueryInterface(iid, obj);
    }
    int32_t AddRef() noexcept override { return -1; }
    int32_t Release() noexcept override { return -1; }

    // S_OK when the key exists, else E_FAIL with an empty text.
    HRESULT ReadString(const char16_t* section, const char16_t* key, char16_t* buffer, int32_t sectionLength,
                       int32_t keyLength, int32_t bufferSize) override;
    // 0 when the text is not a number; 0 and E_FAIL when the key is missing.
    HRESULT ReadInteger(const char16_t* section, const char16_t* key, int32_t sectionLength,
                        int32_t keyLength, int32_t* value) override;
    HRESULT WriteString(const char16_t* section, const char16_t* key, const char16_t* value,
                        int32_t sectionLength, int32_t keyLength, int32_t valueLength) override;
    HRESULT WriteInteger(const char16_t* section, const char16_t* key, int32_t sectionLength,
                         int32_t keyLength, int32_t value) override;
    HRESULT SectionExists(const char16_t* section, int32_t sectionLength) override;
    HRESULT SectionRemove(const char16_t* section, int32_t sectionLength) override;

protected:
    // The profile's main configuration, which its owner saves.
    TVUXIniFile* IniFile() override;
};

class TZOLVAddonHelperLang : public TZOLVAddonHelperIniFile,
                             public IZOLVAddonsLanguageFile,
                             public IVUXLocalizationListener {
public:
    // Listens to the language from here on.
    explicit TZOLVAddonHelperLang(TZOLVAddonController* owner);
    ~TZOLVAddonHelperLang() override;

    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override {
        return DoQueryInterface(iid, obj);
    }
    int32_t AddRef() noexcept override { return -1; }
    int32_t Release() noexcept override { return -1; }

    // "VersionId" of section "File", else the program's version.
    int32_t GetVersion() override;
    // The language file's name without folder; the answer is its whole length.
    int32_t GetFileName(char16_t* buffer, int32_t bufferSize) override;
    HRESULT SectionExists(const char16_t* section, int32_t sectionLength) override;
    HRESULT ReadString(const char16_t* section, const char16_t* key, char16_t* buffer, int32_t sectionLength,
                       int32_t keyLength, int32_t bufferSize) override;
    // A window is in the list once, at its last registration.
    HRESULT RegisterWindow(uintptr_t window, ZOLV_BOOL registered) override;

    // IVUXLocalizationListener: after a change, WM_USER+101 to every window, the last first.
    void BeforeLangChange() override {}
    void AfterLangChange() override;

    const std::vector<uintptr_t>& Windows() const { return windows_; }

protected:
    TVUXIniFile* IniFile() override;

private:
    std::vector<uintptr_t> windows_;
};

// Hands out the add-on page an options-dialog frame wraps.
struct IZOLVOldOptionsDialogFrameWrapper : IUnknown {
    ZOLV_INTERFACE(IZOLVOldOptionsDialogFrameWrapper, "{5A4F4C56-4F6C-644F-7074-446C6746726D}")
    virtual IZOLVAddonsOptionsDialogFrame* GetFrame() = 0;

protected:
    ~IZOLVOldOptionsDialogFrameWrapper() = default;
};

// An add-on's page as a frame of the options dialog: notification 1 loads its settings, 3 saves
// them, others reach it not.
class TZOLVOldAddonOptionsFrameWrapper : public TVUXInterfacedObject,
                                         public IZOLVOptionsDialogFrame,
                                         public IZOLVOldOptionsDialogFrameWrapper {
    ZOLV_CLASS(TZOLVOldAddonOptionsFrameWrapper, TVUXInterfacedObject)
    ZOLV_INTERFACES(TVUXInterfacedObject, IZOLVOptionsDialogFrame, IZOLVOldOptionsDialogFrameWrapper)
public:
    explicit TZOLVOldAddonOptionsFrameWrapper(IZOLVAddonsOptionsDialogFrame* page) : page_(page) {}

    HRESULT GetName(IZOLVString** name) override;
    HWND__* CreateFrame(HWND__* parent) override;
    void DestroyFrame() override;
    void Notification(int32_t id) override;
    IZOLVAddonsOptionsDialogFrame* GetFrame() override { return page_.Get(); }

private:
    ComPtr<IZOLVAddonsOptionsDialogFrame> page_;
    uintptr_t window_ = 0;
};

class TZOLVAddonHelperOptions : public IZOLVAddonsOptionsDialog {
public:
    explicit TZOLVAddonHelperOptions(TZOLVAddonController* owner) : owner_(owner) {}

    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    int32_t AddRef() noexcept override { return -1; }
    int32_t Release() noexcept override { return -1; }

    // Wraps the page and adds it to the options dialog's frames.
    HRESULT FrameAdd(IZOLVAddonsOptionsDialogFrame* frame) override;
    // E_FAIL when no frame holds that page.
    HRESULT FrameRemove(IZOLVAddonsOptionsDialogFrame* frame) override;
    // The options dialog's pages count as modified.
    HRESULT FrameModified(IZOLVAddonsOptionsDialogFrame* frame) override;
    // The dialog on the page (made only when create is set); E_FAIL for an unknown page.
    HRESULT FrameShow(IZOLVAddonsOptionsDialogFrame* frame, ZOLV_BOOL create) override;

private:
    TZOLVAddonController* owner_;
};

class TZOLVAddonController : public TVUXUnknownObject {
    ZOLV_CLASS(TZOLVAddonController, TVUXUnknownObject)
public:
    // Makes the helpers and registers with the old core unit.
    TZOLVAddonController();
    // Leaves the old core unit, then frees the helpers.
    ~TZOLVAddonController() override;

    // Its identity for IUnknown; each interface of the API to its helper.
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;

    TZOLVAddonHelperConfig* Config() const { return config_.get(); }
    TZOLVAddonHelperLang* Lang() const { return lang_.get(); }
    TZOLVAddonHelperOptions* Options() const { return options_.get(); }

private:
    std::unique_ptr<TZOLVAddonHelperConfig> config_;
    std::unique_ptr<TZOLVAddonHelperLang> lang_;
    std::unique_ptr<TZOLVAddonHelperOptions> options_;
};

// The process's controller; raises "TZOLVAddonController not initialized!" when there is none.
TZOLVAddonController* AddonController();
bool AddonControllerExists();
// The dependency pair's procedures (the core runs them at its start and end).
void AddonControllerCreate();
void AddonControllerFree();
