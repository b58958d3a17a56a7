#pragma once
// OLE data transfer and drag and drop: the data object and its format enumerator, the drop
// source and drop target, per-window registration and the drag loop.
//
// Inside one process a drag goes straight from the source to the target: DoDragDrop runs a
// modal loop on the calling thread, follows the pointer and the buttons of the desktop, and
// calls the registered target of the deepest window under the pointer on the thread that
// registered it (through a hidden window of that thread, so the drag thread may be any thread).
// Windows without a target that accept files (WS_EX_ACCEPTFILES) get a WM_DROPFILES with a
// file-drop block. Drags with other programs go through the window back end (XDND on X11): a
// drag that leaves our windows is offered to the desktop, and a drag of another program over a
// registered window arrives as a data object holding what the other program offers.
//
// Threading: registration and the target's calls belong to the registering thread; DoDragDrop
// may run on any thread that is not the target's only while that thread pumps messages.

#include "platform/com/ComBase.h"
#include "platform/win/WinClipboard.h"

using CLIPFORMAT = WORD;

struct POINTL {
    LONG x;
    LONG y;
};

constexpr DWORD DVASPECT_CONTENT = 1, DVASPECT_THUMBNAIL = 2, DVASPECT_ICON = 4, DVASPECT_DOCPRINT = 8;
constexpr DWORD TYMED_NULL = 0, TYMED_HGLOBAL = 1, TYMED_FILE = 2, TYMED_ISTREAM = 4, TYMED_ISTORAGE = 8,
                TYMED_GDI = 16, TYMED_MFPICT = 32, TYMED_ENHMF = 64;
constexpr DWORD DATADIR_GET = 1, DATADIR_SET = 2;

constexpr DWORD DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2, DROPEFFECT_LINK = 4,
                DROPEFFECT_SCROLL = 0x80000000u;
// Drag key states besides the mouse ones (MK_*).
constexpr DWORD MK_ALT = 0x20;

constexpr HRESULT DRAGDROP_S_DROP = 0x00040100;
constexpr HRESULT DRAGDROP_S_CANCEL = 0x00040101;
constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;
constexpr HRESULT DRAGDROP_E_NOTREGISTERED = static_cast<HRESULT>(0x80040100u);
constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = static_cast<HRESULT>(0x80040101u);
constexpr HRESULT DRAGDROP_E_INVALIDHWND = static_cast<HRESULT>(0x80040102u);
constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069u);
constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = static_cast<HRESULT>(0x80040003u);
constexpr HRESULT DATA_S_SAMEFORMATETC = 0x00040130;

struct DVTARGETDEVICE;

struct FORMATETC {
    CLIPFORMAT cfFormat = 0;
    DVTARGETDEVICE* ptd = nullptr;
    DWORD dwAspect = DVASPECT_CONTENT;
    LONG lindex = -1;
    DWORD tymed = TYMED_HGLOBAL;
};

// What a data transfer hands over. The receiver releases it (ReleaseStgMedium), which frees the
// memory unless pUnkForRelease is set (then only that is released).
struct STGMEDIUM {
    DWORD tymed = TYMED_NULL;
    union {
        HGLOBAL hGlobal;
        LPWSTR lpszFileName;
        IUnknown* pstm;
    };
    IUnknown* pUnkForRelease = nullptr;
    STGMEDIUM() : hGlobal(nullptr) {}
};
void ReleaseStgMedium(STGMEDIUM* medium);

struct IEnumFORMATETC : IUnknown {
    ZOLV_INTERFACE(IEnumFORMATETC, "{00000103-0000-0000-C000-000000000046}")
    virtual HRESULT Next(ULONG count, FORMATETC* records, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFORMATETC** copy) = 0;
};

// Advise sinks are not supported by any stand-in; the interfaces exist for the signatures.
struct IAdviseSink : IUnknown {
    ZOLV_INTERFACE(IAdviseSink, "{0000010F-0000-0000-C000-000000000046}")
};
struct IEnumSTATDATA : IUnknown {
    ZOLV_INTERFACE(IEnumSTATDATA, "{00000105-0000-0000-C000-000000000046}")
};

struct IDataObject : IUnknown {
    ZOLV_INTERFACE(IDataObject, "{0000010E-0000-0000-C000-000000000046}")
    virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
    virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
    virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) = 0;
    virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT DUnadvise(DWORD connection) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA** advises) = 0;
};

struct IDropSource : IUnknown {
    ZOLV_INTERFACE(IDropSource, "{00000121-0000-0000-C000-000000000046}")
    // S_OK to go on, DRAGDROP_S_DROP to drop, DRAGDROP_S_CANCEL to stop.
    virtual HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) = 0;
    virtual HRESULT GiveFeedback(DWORD effect) = 0;
};

struct IDropTarget : IUnknown {
    ZOLV_INTERFACE(IDropTarget, "{00000122-0000-0000-C000-000000000046}")
    // `effect` arrives as the effects the source allows and leaves as the one the target takes.
    virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL screen, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD keyState, POINTL screen, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINTL screen, DWORD* effect) = 0;
};

// Counted per thread like CoInitializeEx.
HRESULT OleInitialize(void* reserved);
void OleUninitialize();

// One target per window (DRAGDROP_E_ALREADYREGISTERED for a second); the window must be ours.
HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target);
HRESULT RevokeDragDrop(HWND hwnd);
// Runs the drag until the source drops or cancels: DRAGDROP_S_DROP (with the target's effect,
// masked by `okEffects`) or DRAGDROP_S_CANCEL (effect 0).
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect);

// The file-drop block (CF_HDROP, DROPFILES and its readers and writers in WinClipboard.h).
static_assert(sizeof(DROPFILES) == 20);

namespace com {
// Whether a window that accepts files (DragAcceptFiles) takes drags of other programs too.
void AcceptExternalDrops(HWND hwnd, bool accept);
} // namespace com
