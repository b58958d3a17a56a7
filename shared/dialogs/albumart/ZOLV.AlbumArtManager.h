#pragma once
// The album-art manager's public face: the user's options, the flags of one request, the
// receiver a requester implements, the manager's interface (found through the core) and the
// catalogs that open a web search for a track.
//
// Threading story: the options object of the manager and the catalog list belong to the main
// thread; each search task works on its own copy of the options. Receivers are called on the
// main thread only.

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Sets.h"
#include "platform/win/WinUser.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.Threading.h"
#include "zolv/apiAlbumArt.h"

#include <memory>
#include <vector>

constexpr const char16_t* kAlbumArtDefaultExts = u"*.bmp;*.png;*.jpeg;*.jpg;*.gif;";
constexpr const char16_t* kAlbumArtDefaultMasks =
    u"*%filename%*;*folder*;*front*;*cover*;Cover\\*folder*;Cover\\*front*;Cover\\*cover*;"
    u"Scan*\\*folder*;Scan*\\*front*;Scan*\\*cover*;*;";
constexpr Integer kAlbumArtDefaultMaxFileSize = 524288;
constexpr Word kAlbumArtDefaultMaxAge = 90;

class TZOLVAlbumArtManagerOptions : public TVUXUnknownObject {
    ZOLV_CLASS(TZOLVAlbumArtManagerOptions, TVUXUnknownObject)
public:
    bool Caching = true;
    Word CachingMaxAge = kAlbumArtDefaultMaxAge; // days
    bool FindInFolder = true;
    UnicodeString FindInFolderExts = kAlbumArtDefaultExts;
    bool FindInInternet = false;
    bool FindInTags = true;

    virtual void Assign(const TZOLVAlbumArtManagerOptions& source);

    const UnicodeString& GetFindInFolderMasks() const { return findInFolderMasks_; }
    // One mask per line is kept as one list: every CR LF becomes ";".
    void SetFindInFolderMasks(const UnicodeString& value);
    Integer GetFindInInternetMaxFileSize() const { return findInInternetMaxFileSize_; }
    // Bytes; 0 means no limit and a negative value becomes 0.
    void SetFindInInternetMaxFileSize(Integer value);

    // Section [AlbumArtManager]; the save drops keys equal to their defaults.
    void ConfigLoad(TVUXIniFile* ini);
    void ConfigSave(TVUXIniFile* ini);

private:
    UnicodeString findInFolderMasks_ = kAlbumArtDefaultMasks;
    Integer findInInternetMaxFileSize_ = kAlbumArtDefaultMaxFileSize;
};

class TZOLVAlbumArtSearchTaskOptions : public TZOLVAlbumArtManagerOptions {
    ZOLV_CLASS(TZOLVAlbumArtSearchTaskOptions, TZOLVAlbumArtManagerOptions)
public:
    bool FindInCache = false;
    bool OriginalSize = false;
};

// The flags of one request; member i is bit 1 << i.
enum TZOLVAlbumArtSearchOption : Byte {
    soFindInCache,
    soFindInTags,
    soFindInFolder,
    soFindInInternet,
    soOriginalSize,
    soIgnoreGlobalSearchOptions,
    soIgnorePredefinedFileInfo,
};
using TZOLVAlbumArtSearchOptions = TSet<TZOLVAlbumArtSearchOption, Byte>;
// The request forms without an option set: cache, tags, folder and internet (15).
constexpr TZOLVAlbumArtSearchOptions AlbumArtDefaultSearchOptions() {
    return TZOLVAlbumArtSearchOptions::FromMask(15);
}

// Called once per request, on the main thread. image is the shrunk picture decoded (only when
// the manager shrank it); container the encoded picture, nil when nothing was found.
struct IZOLVAlbumArtReceiver : IUnknown {
    ZOLV_INTERFACE(IZOLVAlbumArtReceiver, "{6C1E3A52-95B4-4F0D-8E61-2B7A9C40D3E1}")
    virtual void Receive(IZOLVImage* image, IZOLVImageContainer* container) = 0;

protected:
    ~IZOLVAlbumArtReceiver() = default;
};

class TZOLVAlbumArtCatalogList;

// The manager, as the rest of the system reaches it through the core. Main thread unless said.
struct IZOLVAlbumArtManager : IUnknown {
    ZOLV_INTERFACE(IZOLVAlbumArtManager, "{3F7D0B8E-2C61-4A95-B0E4-71D9A5C6E802}")
    // With a container the logo is shrunk and stored; without one the stored logo is removed.
    virtual void AddForURL(const UnicodeString& url, IZOLVImageContainer* container) = 0;
    virtual bool GetForURL(const UnicodeString& url, ComPtr<IZOLVImageContainer>& container) = 0;
    virtual void ConfigLoad(TVUXIniFile* ini) = 0;
    virtual void ConfigSave(TVUXIniFile* ini) = 0;
    // A queued request completes at once with nothing found; a running one is flagged and, with
    // wait, waited for (its receiver has run when this returns). True when the task was found.
    virtual bool Cancel(TVUXTaskHandle task, bool wait) = 0;
    virtual TVUXTaskHandle Get(TNUQCustomFileInfo* fileInfo, IZOLVAlbumArtReceiver* receiver) = 0;
    virtual TVUXTaskHandle Get(TNUQCustomFileInfo* fileInfo, IZOLVAlbumArtReceiver* receiver,
                               TZOLVAlbumArtSearchOptions options) = 0;
    virtual TVUXTaskHandle Get(const UnicodeString& fileName, IZOLVAlbumArtReceiver* receiver) = 0;
    virtual TVUXTaskHandle Get(const UnicodeString& fileName, IZOLVAlbumArtReceiver* receiver,
                               TZOLVAlbumArtSearchOptions options) = 0;
    virtual TVUXTaskHandle Get(const UnicodeString& fileName, const UnicodeString& artist,
                               const UnicodeString& album, IZOLVAlbumArtReceiver* receiver,
                               TZOLVAlbumArtSearchOptions options) = 0;
    virtual bool WaitFor(TVUXTaskHandle task) = 0;
    virtual void CacheFlush(TNUQCustomFileInfo* fileInfo) = 0;
    virtual void CacheFlushAll() = 0;
    virtual Int64 CacheGetFileSize() = 0;
    virtual bool HasProvidersInCategory(Integer category) = 0;
    virtual TZOLVAlbumArtCatalogList* GetCatalogs() = 0;
    virtual TZOLVAlbumArtManagerOptions* GetOptions() = 0;

protected:
    ~IZOLVAlbumArtManager() = default;
};

// The process's manager through the core; raises "IZOLVAlbumArtManager is not registered".
ComPtr<IZOLVAlbumArtManager> AlbumArtManager();

// An icon handle, destroyed with its holder.
class TZOLVAlbumArtCatalogIcon {
public:
    explicit TZOLVAlbumArtCatalogIcon(HICON handle = nullptr) : handle_(handle) {}
    ~TZOLVAlbumArtCatalogIcon();
    TZOLVAlbumArtCatalogIcon(const TZOLVAlbumArtCatalogIcon&) = delete;
    TZOLVAlbumArtCatalogIcon& operator=(const TZOLVAlbumArtCatalogIcon&) = delete;
    HICON Handle() const { return handle_; }

private:
    HICON handle_;
};

// One catalog extension for the program's menus.
class TZOLVAlbumArtCatalog {
public:
    explicit TZOLVAlbumArtCatalog(IZOLVExtensionAlbumArtCatalog* extension) : extension_(extension) {}

    // True when the extension gave an icon; icon then owns it.
    bool CreateIcon(std::unique_ptr<TZOLVAlbumArtCatalogIcon>& icon);
    // "-" when the extension fails; empty when its name object cannot be read.
    UnicodeString GetName();
    // Through Show2 with a view of the record when the extension has it, else the text form
    // (album artist, or the artist when that is empty). True when the call succeeded.
    bool Show(TNUQCustomFileInfo* fileInfo, ComPtr<IZOLVImageContainer>& container);
    bool Show(const UnicodeString& fileName, const UnicodeString& artist, const UnicodeString& album,
              ComPtr<IZOLVImageContainer>& container);

    IZOLVExtensionAlbumArtCatalog* Extension() const { return extension_.Get(); }

private:
    ComPtr<IZOLVExtensionAlbumArtCatalog> extension_;
};

class TZOLVAlbumArtCatalogList {
public:
    void Add(IZOLVExtensionAlbumArtCatalog* extension);
    // Every wrapper of the object, searching from the end.
    void Remove(IUnknown* extension);
    Integer Count() const { return Integer(items_.size()); }
    TZOLVAlbumArtCatalog* Get(Integer index) const { return items_[std::size_t(index)].get(); }

private:
    std::vector<std::unique_ptr<TZOLVAlbumArtCatalog>> items_;
};
