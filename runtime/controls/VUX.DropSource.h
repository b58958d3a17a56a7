#pragma once
// File drags out of our controls: a drag thread runs the drag loop with a data object of file
// names, while the main thread goes on with its messages. The owner object is told in the main
// thread when the drag begins and ends, asked on the drag thread whether to drop, may give the
// names late, and may receive what a target writes back.
//
// Threading: DropSourceExecute from the main thread; the drop source lives on its drag thread,
// which frees it and itself at the end.

#include "platform/com/Ole2.h"
#include "platform/vcl/Controls.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.Threading.h"

enum TVUXDropSourceAction { dsaCopy, dsaMove, dsaLink };
using TVUXDropSourceActions = TSet<TVUXDropSourceAction>;

struct IVUXDropSourceOperation : IUnknown {
    ZOLV_INTERFACE(IVUXDropSourceOperation, "{F8DF8282-CEEA-45A4-BD28-6036B3747D5F}")
    virtual void DropSourceBegin() = 0;
    virtual void DropSourceDrop(bool& Allow) = 0;
    virtual void DropSourceEnd(Integer DropEffect, TShiftState Shift) = 0;
};

struct IVUXDropSourceData : IUnknown {
    ZOLV_INTERFACE(IVUXDropSourceData, "{7EA0E947-D689-432B-B82A-1626D7BA24B4}")
    virtual void DropSourceGetFiles(TVUXStringList* Files) = 0;
};

struct IVUXDropSourceDataReceiver : IUnknown {
    ZOLV_INTERFACE(IVUXDropSourceDataReceiver, "{5872E8E5-5F75-4015-99E0-2649648E6B76}")
    virtual bool DropSourceSetData(const UnicodeString& Format, HGLOBAL Medium) = 0;
};

DWORD vuxDropSourceActionsToEffects(TVUXDropSourceActions actions);

class TVUXDropSource : public TVUXUnknownObject, public IDataObject, public IDropSource {
    ZOLV_CLASS(TVUXDropSource, TVUXUnknownObject)
public:
    explicit TVUXDropSource(const ComPtr<IUnknown>& owner);
    ~TVUXDropSource() override;

    bool Execute();
    bool Execute(TVUXStringList* files);
    bool Execute(TVUXStringList* files, TVUXDropSourceActions actions);

    TVUXDropSourceActions AllowedActions;
    DWORD DropEffect = 0;
    TVUXStringList* Files() const { return FFiles; }
    TShiftState ShiftState;

    // The owner's interfaces are answered through the data object.
    HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
    Integer AddRef() noexcept override { return TVUXUnknownObject::AddRef(); }
    Integer Release() noexcept override { return TVUXUnknownObject::Release(); }

    // IDropSource
    HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
    HRESULT GiveFeedback(DWORD effect) override;
    // IDataObject
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT QueryGetData(FORMATETC* format) override;
    HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
    HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override;
    HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) override;
    HRESULT DUnadvise(DWORD connection) override;
    HRESULT EnumDAdvise(IEnumSTATDATA** advises) override;

protected:
    void* GetInterfaceEntry(const TGUID& iid) override;
    void AttachThread();
    void DetachThread();
    DWORD GetAttachThreadId();
    HWND GetAttachWindow();
    bool HasData();
    void DoDropStart();
    void DoDrop(bool& allow);
    void DoDropFinish();
    void DoGetData();

private:
    TVUXStringList* FFiles;
    ComPtr<IUnknown> FOwner;
    DWORD FAttachedThreadId = 0;
    DWORD FCurrentThreadId = 0;
};

class TVUXDropFormatEtcList : public TVUXInterfacedObject, public IEnumFORMATETC {
    ZOLV_CLASS(TVUXDropFormatEtcList, TVUXInterfacedObject)
    ZOLV_INTERFACES(TVUXInterfacedObject, IEnumFORMATETC)
public:
    explicit TVUXDropFormatEtcList(std::vector<FORMATETC> records = {}, ULONG index = 0)
        : FList(std::move(records)), FIndex(index) {}
    HRESULT Next(ULONG count, FORMATETC* records, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumFORMATETC** copy) override;

private:
    std::vector<FORMATETC> FList;
    ULONG FIndex;
};

class TVUXDropSourceThread : public TVUXThread {
    ZOLV_CLASS(TVUXDropSourceThread, TVUXThread)
public:
    TVUXDropSourceThread(TVUXStringList* files, const ComPtr<IUnknown>& owner, TVUXDropSourceActions actions);
    ~TVUXDropSourceThread() override;
    // Drag threads made and not yet freed (for tests that wait for a drag to end).
    static int LiveCount();

protected:
    void Execute() override;

private:
    TVUXDropSource* FSource;
};

// Starts a drag of the files on a thread of its own and returns at once; nothing for an empty
// action set.
void DropSourceExecute(TVUXStringList* files, const ComPtr<IUnknown>& owner, TVUXDropSourceActions actions);
void DropSourceExecute(const ComPtr<IUnknown>& owner);
void DropSourceExecute(const UnicodeString& fileName, const ComPtr<IUnknown>& owner);
