#pragma once
// The options dialog's page registry (a core service) and the page protocol. Pages are built-in
// page windows (forms registered by class) or plug-in pages (IZOLVOptionsDialogFrame
// extensions). Page windows exist only while the dialog is open: the registry creates them all
// when the dialog's menu starts (InitializeFrames) and destroys them when it ends.
//
// Threading story: main thread only. The API operations refuse other threads (E_ACCESSDENIED).

#include "runtime/controls/VUX.Forms.h"
#include "runtime/foundation/VUX.Classes.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/apiOptions.h"
#include "zolv/apiCore.h"

#include <functional>
#include <memory>
#include <vector>

// Built-in pages that fix their identifier.
constexpr Integer ZOLV_OPTIONS_PAGE_LANGUAGE = 1;
constexpr Integer ZOLV_OPTIONS_PAGE_PLUGINS = 2;

// Bit 0 of a page class's Attributes: load the settings only when the page is first shown.
constexpr Integer ZOLV_OPTIONS_PAGE_LOAD_ON_SHOW = 1;

struct IZOLVBuiltInOptionsDialogFrame : IUnknown {
    ZOLV_INTERFACE(IZOLVBuiltInOptionsDialogFrame, "{0E3C6A51-2B7D-4C19-9D2E-6B8F41A7C3D5}")
    virtual Integer FrameGetId() = 0;
    virtual bool FrameGetIsChild() = 0;

protected:
    ~IZOLVBuiltInOptionsDialogFrame() = default;
};

// The base of every built-in page window.
class TZOLVOptionsDialogCustomFrameWindow : public TVUXLocalizableForm {
    ZOLV_CLASS(TZOLVOptionsDialogCustomFrameWindow, TVUXLocalizableForm)
public:
    using TVUXLocalizableForm::TVUXLocalizableForm;

    // Sends the page-modified message unless the page holds its lock.
    virtual void Modified();
    // Called each time the page becomes visible.
    virtual void PrepareData() {}
    virtual void LoadConfig() {}
    virtual void SaveConfig() {}

    // Class operations (a page class shadows them).
    static Integer ClassAttributes() { return 0; }
    // The ELF hash of the upper-cased class name.
    static Integer ClassFrameID(TClass cls);

    // Loads under the modification lock, so that what loading changes does not count.
    void InternalLoadConfig();
    void LockModified(bool lock) { modificationLock_ += lock ? 1 : -1; }
    bool Loaded() const { return loaded_; }
    Integer ModificationLock() const { return modificationLock_; }
    // Asks before deleting a file: OK answers true.
    bool WideFileDeletionQuery(const UnicodeString& fileName, HWND ownerWindow);
    // A message box of the page (owned by the window, the page's caption as caption): the button
    // pressed (ID*).
    Integer ShowMessage(const UnicodeString& text, UINT type, HWND ownerWindow = nullptr);

    // How pages show their message boxes (owner, text, caption, MB_* type) and get the button
    // pressed; null is MessageBoxW. Tests answer here.
    using TMessageProc = std::function<Integer(HWND owner, const UnicodeString& text,
                                               const UnicodeString& caption, UINT type)>;
    static TMessageProc& MessageProc();

    void Dispatch(TMessage& message) override;

protected:
    void PaintWindow(HDC dc) override;

private:
    Integer modificationLock_ = 0;
    bool loaded_ = false;
    bool shown_ = false;
};

// A page class reference: what the registry needs of a page window class.
struct TZOLVOptionsDialogFrameWindowClass {
    TClass Class = nullptr;
    Integer Attributes = 0;
    Integer FrameID = 0;
    std::function<TZOLVOptionsDialogCustomFrameWindow*()> Create;
};

template <class T> TZOLVOptionsDialogFrameWindowClass OptionsFrameClass() {
    TZOLVOptionsDialogFrameWindowClass c;
    c.Class = T::ClassId();
    c.Attributes = T::ClassAttributes();
    c.FrameID = T::ClassFrameID(T::ClassId());
    c.Create = [] { return rtl::New<T>(static_cast<TComponent*>(nullptr)); };
    return c;
}

// A built-in page: makes an instance of its class as the page's window.
class TZOLVCustomOptionsDialogFrame : public TVUXInterfacedObject, public IZOLVOptionsDialogFrame {
    ZOLV_CLASS(TZOLVCustomOptionsDialogFrame, TVUXInterfacedObject)
    ZOLV_INTERFACES(TVUXInterfacedObject, IZOLVOptionsDialogFrame)
public:
    explicit TZOLVCustomOptionsDialogFrame(const TZOLVOptionsDialogFrameWindowClass& frameClass);
    ~TZOLVCustomOptionsDialogFrame() override;

    HRESULT GetName(IZOLVString** name) override;
    HWND CreateFrame(HWND parent) override;
    void DestroyFrame() override;
    void Notification(int32_t id) override;

    const TZOLVOptionsDialogFrameWindowClass& FrameClass() const { return frameClass_; }
    TZOLVOptionsDialogCustomFrameWindow* FrameWindow() const { return frameWindow_.get(); }

private:
    TZOLVOptionsDialogFrameWindowClass frameClass_;
    std::unique_ptr<TZOLVOptionsDialogCustomFrameWindow> frameWindow_;
};

class TZOLVOptionsDialogFrame : public TZOLVCustomOptionsDialogFrame, public IZOLVBuiltInOptionsDialogFrame {
    ZOLV_CLASS(TZOLVOptionsDialogFrame, TZOLVCustomOptionsDialogFrame)
    ZOLV_INTERFACES(TZOLVCustomOptionsDialogFrame, IZOLVBuiltInOptionsDialogFrame)
public:
    TZOLVOptionsDialogFrame(const TZOLVOptionsDialogFrameWindowClass& frameClass, bool isChild)
        : TZOLVCustomOptionsDialogFrame(frameClass), isChild_(isChild) {}
    Integer FrameGetId() override { return FrameClass().FrameID; }
    bool FrameGetIsChild() override { return isChild_; }

private:
    bool isChild_;
};

// A registry entry: the page and its window while it exists.
class TZOLVOptionsDialogFrameInfo : public TObject {
    ZOLV_CLASS(TZOLVOptionsDialogFrameInfo, TObject)
public:
    explicit TZOLVOptionsDialogFrameInfo(IZOLVOptionsDialogFrame* frame) : frame_(frame) {}
    ~TZOLVOptionsDialogFrameInfo() override;

    // Makes the window when there is none, then localizes and loads the page.
    void CreateHandle(HWND parent);
    void FreeHandle();
    void Notification(int32_t id);

    IZOLVOptionsDialogFrame* Frame() const { return frame_.Get(); }
    HWND Handle() const { return handle_; }

private:
    ComPtr<IZOLVOptionsDialogFrame> frame_;
    HWND handle_ = nullptr;
};

class TZOLVCustomOptionsDialogFrames : public TVUXUnknownObject,
                                       public IZOLVServiceOptionsDialog,
                                       public IZOLVServiceAttrExtendable {
    ZOLV_CLASS(TZOLVCustomOptionsDialogFrames, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IZOLVServiceOptionsDialog, IZOLVServiceAttrExtendable)
public:
    // Registers itself with the core.
    explicit TZOLVCustomOptionsDialogFrames(TZOLVCore* core);
    ~TZOLVCustomOptionsDialogFrames() override;

    void AddFrame(IZOLVOptionsDialogFrame* frame);
    void AddFrame(const TZOLVOptionsDialogFrameWindowClass& frameClass, bool isChild);
    // Only the entry holding that very interface; unknown pages are ignored.
    void RemoveFrame(IZOLVOptionsDialogFrame* frame);

    void InitializeFrames(HWND parent);
    void FinalizeFrames();
    void SendNotify(int32_t id);
    Integer GetCount() const { return static_cast<Integer>(frames_.size()); }
    TZOLVOptionsDialogFrameInfo* GetFrame(Integer index) const { return frames_.at(index).get(); }
    bool Active() const { return active_; }

    // IZOLVServiceOptionsDialog
    HRESULT FrameModified(IZOLVOptionsDialogFrame* frame) override;
    HRESULT FrameShow(IZOLVOptionsDialogFrame* frame, ZOLV_BOOL force) override;
    // IZOLVServiceAttrExtendable
    HRESULT RegisterExtension(IUnknown* extension) noexcept override;
    HRESULT UnregisterExtension(IUnknown* extension) noexcept override;

private:
    TZOLVCore* core_;
    std::vector<std::unique_ptr<TZOLVOptionsDialogFrameInfo>> frames_;
    bool active_ = false;
};
