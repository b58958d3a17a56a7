#pragma once
// The options dialog's part of the plug-in API: the pages a plug-in registers as extensions of
// IZOLVServiceOptionsDialog, the optional keyboard helper of such a page, and the service. The
// identifiers are the API's (zolv/apiIdentifiers.h); the methods are declared here, in slot
// order. Window handles are the platform's (HWND).

#include "zolv/apiIdentifiers.h"
#include "zolv/apiObjects.h"

struct HWND__;

// Notification ids of a page.
constexpr int32_t ZOLV_OPTIONS_NOTIFY_LOAD = 1;
constexpr int32_t ZOLV_OPTIONS_NOTIFY_LOCALIZE = 2;
constexpr int32_t ZOLV_OPTIONS_NOTIFY_SAVE = 3;

struct IZOLVOptionsDialogFrame : IUnknown {
    static constexpr TGUID IID = IID_IZOLVOptionsDialogFrame;
    using ZolvInterfaceType = IZOLVOptionsDialogFrame;
    virtual HRESULT GetName(IZOLVString** name) = 0;
    // The page's window, made a child of parent; null when it could not be made.
    virtual HWND__* CreateFrame(HWND__* parent) = 0;
    virtual void DestroyFrame() = 0;
    virtual void Notification(int32_t id) = 0;

protected:
    ~IZOLVOptionsDialogFrame() = default;
};

struct IZOLVOptionsDialogFrameKeyboardHelper : IUnknown {
    static constexpr TGUID IID = IID_IZOLVOptionsDialogFrameKeyboardHelper;
    using ZolvInterfaceType = IZOLVOptionsDialogFrameKeyboardHelper;
    virtual ZOLV_BOOL DialogChar(int32_t charCode, int32_t unused) = 0;
    virtual ZOLV_BOOL DialogKey(int32_t keyCode, int32_t unused) = 0;
    virtual ZOLV_BOOL SelectFirstControl() = 0;
    virtual ZOLV_BOOL SelectNextControl(ZOLV_BOOL forward, ZOLV_BOOL checkTabStop) = 0;

protected:
    ~IZOLVOptionsDialogFrameKeyboardHelper() = default;
};

struct IZOLVServiceOptionsDialog : IUnknown {
    static constexpr TGUID IID = IID_IZOLVServiceOptionsDialog;
    using ZolvInterfaceType = IZOLVServiceOptionsDialog;
    // A page tells the dialog that the user changed something (enables OK).
    virtual HRESULT FrameModified(IZOLVOptionsDialogFrame* frame) = 0;
    // Shows the page in the dialog; with force the dialog opens when it is closed.
    virtual HRESULT FrameShow(IZOLVOptionsDialogFrame* frame, ZOLV_BOOL force) = 0;

protected:
    ~IZOLVServiceOptionsDialog() = default;
};
