#pragma once
// OLE drag and drop into any windowed control, and the file and text helpers of the clipboard
// and global memory.
//
// A TVUXDropTarget names a target control and raises enter, over, drop, leave and scroll
// events with the pointer in client coordinates. A window carries one registered drop target,
// so every component naming a control shares that control's hook (TVUXDropTargetHook), which
// follows the window's re-creations; the last registered component wins where areas overlap.
//
// Threading: main thread only (targets are called on the thread that registered them; the
// clipboard helpers open the clipboard for the length of each call).

#include "platform/com/Ole2.h"
#include "platform/shell/ShellApi.h"
#include "platform/vcl/Controls.h"
#include "runtime/foundation/VUX.Classes.h"

#include <vector>

enum TVUXDropAction { daCopy, daMove, daLink };

using TVUXDropTargetDropEvent =
    TDelegate<void(TObject* Sender, TShiftState Shift, TPoint Point, TVUXDropAction Action)>;
using TVUXDropTargetOverEvent = TDelegate<void(TObject* Sender, TShiftState Shift, TPoint Point,
                                               UnicodeString& Hint, bool& Allow, TVUXDropAction& Action)>;
using TVUXDropTargetScrollEvent =
    TDelegate<void(TObject* Sender, TPoint Point, Integer Speed, bool& Handled)>;

struct IVUXDropTarget : IUnknown {
    ZOLV_INTERFACE(IVUXDropTarget, "{B57F63C7-8228-45FC-80DB-065E5FFC8F3A}")
    virtual void DoDrop(TShiftState Shift, TPoint ScreenPoint, TVUXDropAction Action) = 0;
    virtual void DoEnter() = 0;
    virtual void DoLeave() = 0;
    virtual void DoOver(TShiftState Shift, TPoint ScreenPoint, UnicodeString& Hint, bool& Allow,
                        TVUXDropAction& Action) = 0;
    virtual bool IsInTarget(TPoint ScreenPoint) = 0;
};

class TVUXDropTargetHook;

class TVUXDropTarget : public TComponent, public IVUXDropTarget {
    ZOLV_CLASS(TVUXDropTarget, TComponent)
    ZOLV_INTERFACES(TComponent, IVUXDropTarget)
public:
    explicit TVUXDropTarget(TComponent* owner);
    ~TVUXDropTarget() override;

    // A new list of the dragged files (the caller frees it), or a web address dragged as text
    // when AllowReturnURLAsFiles; null and false when there are none.
    bool GetFiles(TVUXStringList*& files);
    bool GetText(UnicodeString& text);
    bool GetData(CLIPFORMAT format, STGMEDIUM& medium);
    bool GetDataAsString(CLIPFORMAT format, UnicodeString& text);
    bool HasData(CLIPFORMAT format);
    // Writes a named format into the source's data object (inside this process only).
    void SetData(const UnicodeString& formatName, const UnicodeString& value);

    void CheckContentScrolling(TPoint clientPoint);

    TWinControl* Target() const { return FTarget; }
    void SetTarget(TWinControl* value);
    TVUXDropTargetHook* Hook() const { return FHook; }

    bool AllowReturnURLAsFiles = true;
    TVUXDropTargetDropEvent OnDrop;
    TNotifyEvent OnEnter;
    TNotifyEvent OnLeave;
    TVUXDropTargetOverEvent OnOver;
    TVUXDropTargetScrollEvent OnScroll;

    // IVUXDropTarget
    void DoDrop(TShiftState Shift, TPoint ScreenPoint, TVUXDropAction Action) override;
    void DoEnter() override;
    void DoLeave() override;
    void DoOver(TShiftState Shift, TPoint ScreenPoint, UnicodeString& Hint, bool& Allow,
                TVUXDropAction& Action) override;
    bool IsInTarget(TPoint ScreenPoint) override;

protected:
    void Notification(TComponent* component, TOperation operation) override;
    virtual TRect GetTargetClientRect();
    virtual TPoint ScreenToClient(TPoint p);
    virtual void DoScroll(Integer speed, TPoint point);

private:
    TWinControl* FTarget = nullptr;
    TVUXDropTargetHook* FHook = nullptr;
};

// The one drop target registered for a control's window, shared by the components naming it.
class TVUXDropTargetHook : public TInterfacedObject, public IDropTarget {
    ZOLV_CLASS(TVUXDropTargetHook, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IDropTarget)
public:
    explicit TVUXDropTargetHook(TWinControl* control);
    ~TVUXDropTargetHook() override;

    // Counted: a drag in progress (the drag loop, the registration) keeps the hook it found,
    // and the last release may come on the drag's thread. The manager holds a reference; it
    // detaches the hook from its control (revoked, window procedure back, no targets) and
    // releases it, and a detached hook answers no drag.
    void Detach();

    void AddTarget(IVUXDropTarget* target);
    void RemoveTarget(IVUXDropTarget* target);
    Integer TargetCount() const { return Integer(FTargets.size()); }

    bool GetData(CLIPFORMAT format, STGMEDIUM& medium);
    bool HasData(CLIPFORMAT format);
    bool GetDataAsString(CLIPFORMAT format, UnicodeString& text);
    bool SetData(const UnicodeString& formatName, const UnicodeString& value);

    IVUXDropTarget* GetTarget(TPoint screenPoint);
    static TVUXDropAction GetActionFromEffect(DWORD effect);
    // The hint shown next to the cursor (empty: none).
    const UnicodeString& HintText() const { return FHintText; }
    bool Dragging() const { return FDragging; }
    TWinControl* Control() const { return FControl; }
    IDataObject* DataObject() const { return FDataObject.Get(); }

    // IDropTarget
    HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override;
    HRESULT DragOver(DWORD keyState, POINTL pt, DWORD* effect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override;

protected:
    void HockedWndProc(TMessage& message);
    void RegisterTarget();
    void UnregisterTarget();
    void SetActiveTarget(IVUXDropTarget* target);
    void ShowHint(const UnicodeString& text);
    void HideHint();

private:
    IVUXDropTarget* FActiveTarget = nullptr;
    TWinControl* FControl;
    TWndMethodEvent FPrevWndProc;
    ComPtr<IDataObject> FDataObject;
    UnicodeString FHintText;
    bool FDragging = false;
    HWND FRegistered = nullptr;
    std::vector<IVUXDropTarget*> FTargets;
};

// Process-wide: the hook of each control, made with its first component, freed with its last.
class TVUXDropTargetHookManager {
public:
    static TVUXDropTargetHook* Register(TWinControl* control, IVUXDropTarget* target);
    static void Unregister(TWinControl* control, IVUXDropTarget* target);
    static TVUXDropTargetHook* Find(TWinControl* control);
    static Integer HookCount();
};

struct TVUXDropTargetHelper {
    // -4/-1 near the top edge (8/16 pixels), 1/4 near the bottom, else 0.
    static Integer GetVScrollSpeed(TPoint point, TRect rect);
};

// Clipboard and global-memory helpers: file lists as file-drop blocks, texts as UTF-16, and
// reading them back. The clipboard calls open the clipboard for the length of each call.

// Moveable, zero-filled global memory holding a copy of the data; none for size 0.
HGLOBAL GlobalAllocFromData(const void* data, SIZE_T size);
// The registered name of a format (up to 65 characters).
UnicodeString WideClipboardFormatName(UINT format);
// Opens the clipboard (no owner), empties it, sets the data and closes it; the system's last
// error (the open's error when it cannot be opened). The clipboard takes the memory.
DWORD WideCopyToClipboard(UINT format, HGLOBAL data);
void WideCopyFilesToClipBoard(TVUXStringList* files);
// Only when the file exists.
void WideCopyFileToClipBoard(const UnicodeString& fileName);
void WideCopyStringToClipBoard(const UnicodeString& text);
// UTF-16 for CF_UNICODETEXT, else 8-bit text in the system code page; empty when the clipboard
// cannot be opened.
UnicodeString WideTextFromClipboard(UINT format);
// The file-drop block of the names (offset 20, wide flag set, each name and a zero, one more zero).
HGLOBAL WideMakeDropHandle(TVUXStringList* files);
bool WideGetFilesFromDrag(HDROP drop, TVUXStringList* list, bool finish);
// True when at least one name was read (UTF-16 or system code page by the block's flag).
bool WideFilesFromHGLOBAL(HGLOBAL data, TVUXStringList* files);
UnicodeString WideFilesFromHGLOBAL(HGLOBAL mem);
UnicodeString WideTextFromHGLOBAL(HGLOBAL data, bool wide);
bool WideTextFromHGLOBAL(HGLOBAL mem, bool wide, TVUXStringList* lines);
