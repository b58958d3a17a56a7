#pragma once
// Virtual files: tracks that live inside a container file (cue sheets, disc images, chapters,
// chained Ogg streams), addressed "<container>:<part>". This unit holds the address rule, the
// bases that container expanders and their tracks derive from, the container that holds the
// tracks of one file and the process-wide cache of expanded containers.
//
// Address rule: the separator is the last ':' of the name, neither first nor last, with none of
// '/', ':', '\' on either side; URLs are never virtual. Linux names may contain ':', so a name
// that exists as a whole is a plain file whatever it looks like.
//
// Threading story: the cache's lock serializes Add, Get (including the container's FindChild)
// and Flush; it is the innermost lock of the file manager. Containers are filled before they
// enter the cache and never change afterwards, so their part lists need no lock. Virtual files
// are reference counted and may be used from any thread their class allows.

#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/core/ZOLV.Core.ApiWrappers.h"
#include "zolv/apiFileManager.h"

#include <map>

class TNUQCustomFileInfo;

class TZOLVFileURI {
public:
    TZOLVFileURI() = delete;
    // The 1-based position of the separator (0 when there is no ':').
    static bool CheckURI(const UnicodeString& name, Integer& separator);
    static bool IsVirtual(const UnicodeString& name);
    // Outputs untouched for a plain name.
    static bool Parse(const UnicodeString& name, UnicodeString& container, UnicodeString& part);
    static bool Parse(const UnicodeString& name, UnicodeString& container);
    // The container of a virtual address, else the whole name.
    static UnicodeString GetContainerFileName(const UnicodeString& name);
};

// The base of the system's virtual files: address, clip times (seconds, -1 none) and the index
// in the set (-1 unknown) as the properties of the API.
class TZOLVCustomVirtualFile : public TZOLVCustomPropertyListAdapter,
                               public IZOLVVirtualFile,
                               public IObject {
    ZOLV_CLASS(TZOLVCustomVirtualFile, TZOLVCustomPropertyListAdapter)
    ZOLV_INTERFACES(TZOLVCustomPropertyListAdapter, IZOLVVirtualFile, IObject)
public:
    TZOLVCustomVirtualFile();

    ZOLV_PROPERTY_LIST_METHODS
    HRESULT CreateStream(IZOLVStream** stream) noexcept override;
    // The info must be the system's own file information.
    HRESULT GetFileInfo(IZOLVFileInfo* info) noexcept override;
    ZOLV_BOOL IsExists() noexcept override;
    // S_OK only for another virtual file of this class in the same container file.
    HRESULT IsInSameStream(IZOLVVirtualFile* other) noexcept override;
    HRESULT Synchronize() noexcept override;
    TObject* GetObject() noexcept override { return this; }

    const UnicodeString& Address() const { return address_; }
    double ClipStart() const { return clipStart_; }
    double ClipFinish() const { return clipFinish_; }
    Integer IndexInSet() const { return indexInSet_; }

protected:
    // Fills the track's information.
    virtual bool FillFileInfo(TNUQCustomFileInfo* info) = 0;
    // The container file exists.
    virtual bool DoIsExists();
    // The container file names are equal.
    virtual bool DoIsInSameStream(TZOLVCustomVirtualFile* other);
    virtual HRESULT DoCreateStream(ComPtr<IZOLVStream>& stream);
    virtual HRESULT DoSynchronize() { return S_OK; }

    HRESULT DoGetValueAsFloat(Integer propID, double& value) override;
    HRESULT DoGetValueAsInt32(Integer propID, Integer& value) override;
    HRESULT DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) override;

    double clipFinish_ = -1.0;
    double clipStart_ = -1.0;
    UnicodeString address_;
    Integer indexInSet_ = -1;
};

// The tracks of one container file (an internal interface).
struct IZOLVFileContainer : IUnknown {
    ZOLV_INTERFACE(IZOLVFileContainer, "{E3A9C5D1-7B24-4F8E-8A61-0C92F4D7B3A5}")
    virtual bool FindChild(const UnicodeString& part, ComPtr<IZOLVVirtualFile>& file) = 0;
    virtual bool GetChild(Integer index, ComPtr<IZOLVVirtualFile>& file) = 0;
    virtual Integer GetChildCount() = 0;
    // The container file name, ":" and the part of track index.
    virtual UnicodeString GetChildFileURI(Integer index) = 0;
    virtual UnicodeString GetFileName() = 0;

protected:
    ~IZOLVFileContainer() = default;
};

class TZOLVFileContainer : public TInterfacedObject, public IZOLVFileContainer {
    ZOLV_CLASS(TZOLVFileContainer, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVFileContainer)
public:
    TZOLVFileContainer();
    // Every object of the list that is a virtual file, in list order.
    explicit TZOLVFileContainer(IZOLVObjectList* files);
    ~TZOLVFileContainer() override;

    // Ignored when the address does not parse or names another container file; a part that is
    // already there is replaced.
    void Add(IZOLVVirtualFile* file);

    bool FindChild(const UnicodeString& part, ComPtr<IZOLVVirtualFile>& file) override;
    bool GetChild(Integer index, ComPtr<IZOLVVirtualFile>& file) override;
    Integer GetChildCount() override { return parts_->GetCount(); }
    UnicodeString GetChildFileURI(Integer index) override;
    UnicodeString GetFileName() override { return fileName_; }

private:
    std::unique_ptr<TVUXStringList> parts_; // part (case ignored) -> virtual file
    UnicodeString fileName_;
};

// The base of container expanders: DoExpand lists the virtual files of a container file.
class TZOLVCustomFileExpander : public TInterfacedObject, public IZOLVExtensionFileExpander {
    ZOLV_CLASS(TZOLVCustomFileExpander, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVExtensionFileExpander)
public:
    // The progress callback is accepted and not used.
    HRESULT Expand(IZOLVString* fileName, IZOLVObjectList** files,
                   IZOLVProgressCallback* progress) noexcept override;

    // Registers a new T with the core under the file manager's identifier.
    template <class T> static ComPtr<IUnknown> Register() {
        ComPtr<IUnknown> expander(static_cast<IZOLVExtensionFileExpander*>(new T()));
        RegisterExtension(expander.Get());
        return expander;
    }
    // Runs the registration once the process core's dependencies are met (at once after its
    // start): the step of a unit initialization that registers its expanders.
    static void RegisterOnCoreStart(void (*registration)());

protected:
    virtual HRESULT DoExpand(const UnicodeString& fileName, ComPtr<IZOLVObjectList>& files) = 0;
    static ComPtr<IZOLVObjectList> CreateList();

private:
    static void RegisterExtension(IUnknown* expander);
};

// Expanded containers by container file name (exact text).
class TZOLVVirtualFileCacheList {
public:
    TZOLVVirtualFileCacheList() = default;
    TZOLVVirtualFileCacheList(const TZOLVVirtualFileCacheList&) = delete;
    TZOLVVirtualFileCacheList& operator=(const TZOLVVirtualFileCacheList&) = delete;

    // Replaces an entry of the same file name.
    void Add(IZOLVFileContainer* container);
    bool Get(const UnicodeString& address, ComPtr<IZOLVVirtualFile>& file);
    bool GetContainer(const UnicodeString& fileName, ComPtr<IZOLVFileContainer>& container);
    void Flush();
    void Flush(const UnicodeString& fileName);
    Integer Count();

private:
    TVUXCriticalSection lock_;
    std::map<UnicodeString, ComPtr<IZOLVFileContainer>> containers_;
};

// Property 0 of a virtual file (its address) as text; empty when it cannot be read.
UnicodeString ZOLVVirtualFileAddress(IZOLVVirtualFile* file);
