#pragma once
// The album-art manager: turns each request into a search task of the task dispatcher that
// looks in the cache, the file's tags and the registered providers, shrinks a large picture,
// stores the result in the cache and calls the requester's receiver on the main thread. Its
// plug-in face (TZOLVAlbumArtManagerService) holds the provider list and answers the API.
//
// Threading story:
// - Get, Cancel, WaitFor, the cache flushes, the options and the catalog list: main thread.
// - A search runs on a pool thread with its own copy of the options and its own record; the
//   only shared things it touches are the cache database (statements under the wrapper's lock;
//   opened once under the manager's own lock) and the provider list (copied under the service
//   lock, the providers then called without it).
// - A search's receiver runs on the main thread while the pool thread waits for it; a queued
//   task cancelled on the main thread calls it there at once.
// - A task holds a reference to the manager, so the manager outlives every search.

#include "shared/core/ZOLV.Core.ApiWrappers.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.LocalDB.h"
#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.h"

#include <mutex>

class TZOLVAlbumArtManager;

// A property-list view of search options (identifiers ZOLV_ALBUMART_OPTION_*).
class TZOLVAlbumArtManagerOptionsAdapter : public TZOLVPropertyList {
    ZOLV_CLASS(TZOLVAlbumArtManagerOptionsAdapter, TZOLVPropertyList)
public:
    explicit TZOLVAlbumArtManagerOptionsAdapter(TZOLVAlbumArtManagerOptions* options) : options_(options) {}

protected:
    HRESULT DoGetValueAsInt32(Integer propID, Integer& value) override;
    HRESULT DoSetValueAsInt32(Integer propID, Integer value) override;
    HRESULT DoGetValueAsObject(Integer propID, ComPtr<IUnknown>& obj) override;
    HRESULT DoSetValueAsObject(Integer propID, IUnknown* obj) override;

private:
    TZOLVAlbumArtManagerOptions* options_; // not owned
};

// A plug-in's plain callback as a receiver.
class TZOLVAlbumArtManagerServiceCallbackAdapter : public TInterfacedObject, public IZOLVAlbumArtReceiver {
    ZOLV_CLASS(TZOLVAlbumArtManagerServiceCallbackAdapter, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVAlbumArtReceiver)
public:
    TZOLVAlbumArtManagerServiceCallbackAdapter(TZOLVAlbumArtCallback callback, void* userData)
        : callback_(callback), userData_(userData) {}
    void Receive(IZOLVImage* image, IZOLVImageContainer* container) override;

private:
    TZOLVAlbumArtCallback callback_;
    void* userData_;
};

class TZOLVAlbumArtManagerService : public TVUXUnknownObject,
                                    public IZOLVPropertyList,
                                    public IZOLVServiceAttrExtendable,
                                    public IZOLVServiceAlbumArtCache,
                                    public IZOLVServiceAlbumArt {
    ZOLV_CLASS(TZOLVAlbumArtManagerService, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IZOLVPropertyList, IZOLVServiceAttrExtendable,
                    IZOLVServiceAlbumArtCache, IZOLVServiceAlbumArt)
public:
    explicit TZOLVAlbumArtManagerService(TZOLVAlbumArtManager* manager);

    // IZOLVPropertyList: the manager's options.
    void BeginUpdate() noexcept override { optionsView_->BeginUpdate(); }
    void EndUpdate() noexcept override { optionsView_->EndUpdate(); }
    HRESULT Reset() noexcept override { return optionsView_->Reset(); }
    HRESULT GetValueAsFloat(Integer id, double* v) noexcept override {
        return optionsView_->GetValueAsFloat(id, v);
    }
    HRESULT GetValueAsInt32(Integer id, Integer* v) noexcept override {
        return optionsView_->GetValueAsInt32(id, v);
    }
    HRESULT GetValueAsInt64(Integer id, Int64* v) noexcept override {
        return optionsView_->GetValueAsInt64(id, v);
    }
    HRESULT GetValueAsObject(Integer id, const TGUID& iid, void** obj) noexcept override {
        return optionsView_->GetValueAsObject(id, iid, obj);
    }
    HRESULT SetValueAsFloat(Integer id, double v) noexcept override {
        return optionsView_->SetValueAsFloat(id, v);
    }
    HRESULT SetValueAsInt32(Integer id, Integer v) noexcept override {
        return optionsView_->SetValueAsInt32(id, v);
    }
    HRESULT SetValueAsInt64(Integer id, Int64 v) noexcept override {
        return optionsView_->SetValueAsInt64(id, v);
    }
    HRESULT SetValueAsObject(Integer id, IUnknown* obj) noexcept override {
        return optionsView_->SetValueAsObject(id, obj);
    }

    // IZOLVServiceAttrExtendable: catalogs join the manager's catalog list, providers the
    // provider list; one object may be both.
    HRESULT RegisterExtension(IUnknown* extension) noexcept override;
    HRESULT UnregisterExtension(IUnknown* extension) noexcept override;

    // IZOLVServiceAlbumArtCache
    HRESULT Flush(IZOLVString* first, IZOLVString* second) noexcept override;
    HRESULT Flush2(IZOLVString* fileURI) noexcept override;
    HRESULT FlushAll() noexcept override;

    // IZOLVServiceAlbumArt
    HRESULT Get(IZOLVString* fileURI, IZOLVString* artist, IZOLVString* album, Cardinal flags,
                TZOLVAlbumArtCallback callback, void* userData, Cardinal* taskID) noexcept override;
    HRESULT Get2(IZOLVFileInfo* fileInfo, Cardinal flags, TZOLVAlbumArtCallback callback, void* userData,
                 Cardinal* taskID) noexcept override;
    HRESULT Cancel(Cardinal taskID, Cardinal flags) noexcept override;

    Integer GetProviderCount();
    bool GetProvider(Integer index, ComPtr<IZOLVExtensionAlbumArtProvider>& provider);
    // Asked from the last provider to the first.
    bool HasProvidersInCategory(Integer category);
    // The providers in registration order, copied under the lock.
    std::vector<ComPtr<IZOLVExtensionAlbumArtProvider>> Providers();

private:
    TZOLVAlbumArtManager* manager_; // the owner
    ComPtr<TZOLVAlbumArtManagerOptionsAdapter> optionsView_;
    TVUXCriticalSection lock_;
    std::vector<ComPtr<IZOLVExtensionAlbumArtProvider>> providers_; // under lock_
};

class TZOLVAlbumArtManager : public TInterfacedObject, public IZOLVAlbumArtManager {
    ZOLV_CLASS(TZOLVAlbumArtManager, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVAlbumArtManager)
public:
    // Registers itself and its plug-in service with the core. The cache is databaseFileName
    // ("AlbumArts.db" in the profile when empty), opened on first use.
    TZOLVAlbumArtManager(TZOLVCore* core, const UnicodeString& databaseFileName);
    ~TZOLVAlbumArtManager() override;
    // Withdraws the manager and its service from the core (the core's reference goes with it).
    void Unregister();

    void AddForURL(const UnicodeString& url, IZOLVImageContainer* container) override;
    bool GetForURL(const UnicodeString& url, ComPtr<IZOLVImageContainer>& container) override;
    void ConfigLoad(TVUXIniFile* ini) override { options_->ConfigLoad(ini); }
    void ConfigSave(TVUXIniFile* ini) override { options_->ConfigSave(ini); }
    bool Cancel(TVUXTaskHandle task, bool wait) override;
    TVUXTaskHandle Get(TNUQCustomFileInfo* fileInfo, IZOLVAlbumArtReceiver* receiver) override;
    TVUXTaskHandle Get(TNUQCustomFileInfo* fileInfo, IZOLVAlbumArtReceiver* receiver,
                       TZOLVAlbumArtSearchOptions options) override;
    TVUXTaskHandle Get(const UnicodeString& fileName, IZOLVAlbumArtReceiver* receiver) override;
    TVUXTaskHandle Get(const UnicodeString& fileName, IZOLVAlbumArtReceiver* receiver,
                       TZOLVAlbumArtSearchOptions options) override;
    TVUXTaskHandle Get(const UnicodeString& fileName, const UnicodeString& artist, const UnicodeString& album,
                       IZOLVAlbumArtReceiver* receiver, TZOLVAlbumArtSearchOptions options) override;
    bool WaitFor(TVUXTaskHandle task) override;
    void CacheFlush(TNUQCustomFileInfo* fileInfo) override;
    void CacheFlushAll() override;
    Int64 CacheGetFileSize() override;
    bool HasProvidersInCategory(Integer category) override;
    TZOLVAlbumArtCatalogList* GetCatalogs() override { return catalogs_.get(); }
    TZOLVAlbumArtManagerOptions* GetOptions() override { return options_.get(); }

    // Any thread; nil when the file cannot be opened.
    TZOLVAlbumArtLocalDataBase* GetLocalDB();
    TZOLVAlbumArtManagerService* Service() const { return service_.get(); }

private:
    TVUXTaskHandle DoGet(const UnicodeString& fileName, const UnicodeString& artist,
                         const UnicodeString& album, TNUQCustomFileInfo* fileInfo,
                         IZOLVAlbumArtReceiver* receiver, TZOLVAlbumArtSearchOptions options);

    TZOLVCore* core_;
    UnicodeString databaseFileName_; // under databaseLock_
    bool registered_ = false;
    std::unique_ptr<TZOLVAlbumArtManagerOptions> options_;
    std::unique_ptr<TZOLVAlbumArtManagerService> service_;
    std::unique_ptr<TZOLVAlbumArtCatalogList> catalogs_;
    std::mutex databaseLock_;
    std::unique_ptr<TZOLVAlbumArtLocalDataBase> database_; // made under databaseLock_
};

// The shrinking rule: a picture within 512 x 512 that is a JPEG or at most 256 KiB stays as it
// is; a larger one is scaled so that its shorter side is 512 and re-encoded in its own format,
// with the scaled picture as image. A container that is no picture of a known format, does not
// decode, or claims more than kAlbumArtMaxPixels becomes nil. One whose size cannot be read
// from its header (GIF) stays as it is.
constexpr Integer kAlbumArtShrinkSide = 512;
constexpr Int64 kAlbumArtShrinkBytes = 262144;
constexpr Int64 kAlbumArtMaxPixels = Int64(6000) * 6000;
void AlbumArtShrink(ComPtr<IZOLVImageContainer>& container, ComPtr<IZOLVImage>& image);

// The process's manager: made by the unit's initialization, withdrawn by its finalization.
TZOLVAlbumArtManager* AlbumArtManagerInstance();
