#pragma once
// The tag library as the file manager and plug-ins see it: the file manager's built-in
// information provider (the merged tags and stream properties of a file, by name or from a
// stream) and the service IZOLVServiceFileTagEditor, through which a plug-in edits the tags of a
// file or reads one tag.
//
// A file given by name is read when the editor is made and written again only by Save, through
// the tag library's safe save (in place when the tags fit, else a new file renamed over the
// old): no file stays open while a plug-in holds an editor. A stream given by the plug-in is
// its own; Save writes into it.
//
// Threading story: editing is main-thread only (E_ACCESSDENIED elsewhere), and so are the tag
// adapters' properties. The information provider is called by the file manager from any
// thread; the tags manager reads each file with a stream of its own.

#include "runtime/audioinfo/QEK.Core.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"
#include "zolv/apiTagEditor.h"

class TZOLVCore;

class TZOLVTagsLibraryFileInfoProvider : public TInterfacedObject,
                                         public IZOLVExtensionFileInfoProvider,
                                         public IZOLVExtensionFileInfoProviderEx {
    ZOLV_CLASS(TZOLVTagsLibraryFileInfoProvider, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVExtensionFileInfoProvider, IZOLVExtensionFileInfoProviderEx)
public:
    HRESULT GetFileInfo(IZOLVString* fileName, IZOLVFileInfo* info) noexcept override;
    // The stream's file name, when it tells one, hints at the format.
    HRESULT GetFileInfo(IZOLVStream* stream, IZOLVFileInfo* info) noexcept override;
};

class TZOLVServiceTagsLibrary : public TInterfacedObject, public IZOLVServiceFileTagEditor {
    ZOLV_CLASS(TZOLVServiceTagsLibrary, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVServiceFileTagEditor)
public:
    HRESULT EditFile(IUnknown* source, const TGUID& iid, void** obj) noexcept override;
    // Kinds 1 APEv2, 2 ID3v1, 3 ID3v2 read from the file; 4 MP4, 5 Vorbis comments (Ogg Vorbis,
    // FLAC, Opus), 6 WMA through their containers. The tag handed out is a copy.
    HRESULT EditTag(IUnknown* source, Integer tagKind, const TGUID& iid, void** obj) noexcept override;
};

// The tags of one file.
class TZOLVFileTagEditorAdapter : public TInterfacedObject, public IZOLVFileTagEditor {
    ZOLV_CLASS(TZOLVFileTagEditorAdapter, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVFileTagEditor)
public:
    // stream nil: the container was read from its file, and Save writes the file anew. Every
    // save is bracketed by the file change lock of fileName (none when empty: a stream that names
    // no file).
    TZOLVFileTagEditorAdapter(std::unique_ptr<TQEKTagsContainer> container, std::unique_ptr<TStream> stream,
                              const UnicodeString& fileName);
    ~TZOLVFileTagEditorAdapter() override;

    HRESULT GetInfo(IZOLVFileInfo** info) noexcept override;
    HRESULT GetTag(Integer index, const TGUID& iid, void** obj) noexcept override;
    Integer GetTagCount() noexcept override;
    HRESULT SetInfo(IZOLVFileInfo* info) noexcept override;
    HRESULT Save() noexcept override;

    TQEKTagsContainer* Container() const { return container_.get(); }

private:
    std::unique_ptr<TQEKTagsContainer> container_;
    std::unique_ptr<TStream> stream_;
    UnicodeString fileName_;
};

// One tag as file information (IZOLVFileTag), with 101 its kind and 102 its "delete on saving"
// mark. Over a tag of an editor it keeps the editor alive; or it owns a tag copy.
class TZOLVFileTagAdapter : public TZOLVFileInfoAdapter, public IZOLVFileTag {
    ZOLV_CLASS(TZOLVFileTagAdapter, TZOLVFileInfoAdapter)
    ZOLV_INTERFACES(TZOLVFileInfoAdapter, IZOLVFileTag)
public:
    TZOLVFileTagAdapter(TQEKTag* tag, const ComPtr<IUnknown>& owner);
    explicit TZOLVFileTagAdapter(std::unique_ptr<TQEKTag> tag);

    ZOLV_PROPERTY_LIST_METHODS
    HRESULT Assign(IZOLVFileInfo* source) noexcept override;
    HRESULT Clone(IZOLVFileInfo** clone) noexcept override { return TZOLVFileInfoAdapter::Clone(clone); }

    // 0 for a name outside "APE", "ID3v1", "ID3v2", "M4A", "Vorbis", "WMA" (1..6).
    static Integer TagKind(const UnicodeString& name);

protected:
    bool CheckAccess(HRESULT& result) override;
    HRESULT DoGetValueAsInt32(Integer propID, Integer& value) override;
    HRESULT DoSetValueAsInt32(Integer propID, Integer value) override;

private:
    TQEKTag* Tag() { return static_cast<TQEKTag*>(GetData()); }
    ComPtr<IUnknown> owner_;
};

// A new information provider for the file manager's extension list.
ComPtr<IUnknown> ZOLVTagsLibraryCreateFileInfoProvider();
// Registers the tag editor service with the core.
void ZOLVTagsLibraryRegister(TZOLVCore* core);
