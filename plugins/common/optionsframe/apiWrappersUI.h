#pragma once
// Turns an ordinary form of a plug-in into a page of the player's options dialog.
// TZOLVCustomOptionsFrame is the object the plug-in registers: it makes the form inside the window
// the dialog gives, frees it on request and answers the dialog's keyboard requests (Tab order,
// dialog keys). Derived classes supply the form, the page name and what notifications do.
// Main thread only.

#include "platform/rtl/Interfaces.h"
#include "platform/vcl/Forms.h"
#include "shared/core/apiOptions.h"
#include "zolv/api.h"

#include <memory>

// A page form, made as a child of a window of the dialog.
class TZOLVCustomOptionsFrameForm : public TForm {
    ZOLV_CLASS(TZOLVCustomOptionsFrameForm, TForm)
    ZOLV_CREATE_WITH_RTL_NEW
public:
    // A control of this process's class library becomes the parent; any other window the parent
    // window.
    explicit TZOLVCustomOptionsFrameForm(HWND parentWnd);
    void AfterConstruction() override;

private:
    HWND parentWnd_;
};

// The search of the next control: the container's controls in tab order from `start` (past the
// end going backwards when `start` is not among them), skipping those that cannot take the focus,
// are no tab stop (when asked) or are not direct children (when asked). Null past either end.
TWinControl* ZOLVOptionsFrameSearchControl(TWinControl* container, TWinControl* start, bool onlyChildren,
                                           bool onlyTabStops, bool forward);

class TZOLVCustomOptionsFrame : public TInterfacedObject,
                                public IZOLVOptionsDialogFrame,
                                public IZOLVOptionsDialogFrameKeyboardHelper {
    ZOLV_CLASS(TZOLVCustomOptionsFrame, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVOptionsDialogFrame, IZOLVOptionsDialogFrameKeyboardHelper)
public:
    explicit TZOLVCustomOptionsFrame(IZOLVCore* core) : core_(core) {}
    ~TZOLVCustomOptionsFrame() override;

    // IZOLVOptionsDialogFrame
    HRESULT GetName(IZOLVString** name) override { return GetNameCore(name); }
    HWND CreateFrame(HWND parent) override;
    void DestroyFrame() override;
    void Notification(int32_t id) override { NotificationCore(id); }

    // IZOLVOptionsDialogFrameKeyboardHelper
    ZOLV_BOOL DialogChar(int32_t charCode, int32_t unused) override;
    ZOLV_BOOL DialogKey(int32_t keyCode, int32_t unused) override;
    ZOLV_BOOL SelectFirstControl() override;
    ZOLV_BOOL SelectNextControl(ZOLV_BOOL forward, ZOLV_BOOL tabKey) override;

    TZOLVCustomOptionsFrameForm* Form() const { return FForm.get(); }
    IZOLVCore* Core() const { return core_; }

protected:
    virtual std::unique_ptr<TZOLVCustomOptionsFrameForm> CreateFrameForm(HWND parent) = 0;
    virtual HRESULT GetNameCore(IZOLVString** name);
    virtual UnicodeString GetDisplayName() { return u"-"; }
    virtual void NotificationCore(int32_t) {}

    std::unique_ptr<TZOLVCustomOptionsFrameForm> FForm;

private:
    ZOLV_BOOL SendDialogMessage(UINT message, int32_t code);
    bool FocusControl(TWinControl* control);

    IZOLVCore* core_;
};
