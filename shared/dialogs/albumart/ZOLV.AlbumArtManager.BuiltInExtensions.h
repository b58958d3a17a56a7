#pragma once
// The built-in album-art extensions: the folder provider, which looks for picture files beside
// the track by the user's masks, and one catalog search engine per entry of
// "Catalogs-AlbumArt.ini" (the program's data folder), which opens a web search in the user's
// browser.
//
// Threading story: the folder provider keeps no state and is called from several searches at
// once; the catalog engines are used on the main thread.

#include "platform/rtl/Streams.h"
#include "shared/core/ZOLV.Core.h"
#include "zolv/apiAlbumArt.h"

// Picture files larger than this are passed over: no cover is that big, and the whole file
// would be read into memory.
constexpr Int64 kAlbumArtMaxFileBytes = Int64(32) << 20;

class TZOLVAlbumArtManagerExtensionProviderFolder : public TInterfacedObject,
                                                    public IZOLVExtensionAlbumArtProvider {
    ZOLV_CLASS(TZOLVAlbumArtManagerExtensionProviderFolder, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVExtensionAlbumArtProvider)
public:
    // The first file, mask by mask, whose name matches (case ignored) and whose extension is an
    // accepted one; a mask's folder part ("Cover\", "Scan*\") names sub-folders of the track's
    // folder, matched the same way. E_FAIL when nothing matches.
    HRESULT Get(IZOLVString* fileURI, IZOLVString* artist, IZOLVString* album, IZOLVPropertyList* options,
                IZOLVImageContainer** image) noexcept override;
    Integer GetCategory() noexcept override { return ZOLV_ALBUMART_CATEGORY_FOLDER; }
};

class TZOLVAlbumArtManagerExtensionCatalogSearchEngine : public TInterfacedObject,
                                                         public IZOLVExtensionAlbumArtCatalog2 {
    ZOLV_CLASS(TZOLVAlbumArtManagerExtensionCatalogSearchEngine, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVExtensionAlbumArtCatalog2, IZOLVExtensionAlbumArtCatalog)
public:
    UnicodeString Link;
    UnicodeString Title;
    TMemoryStream Icon;

    HRESULT GetIcon(void** icon) noexcept override;
    HRESULT GetName(IZOLVString** name) noexcept override;
    HRESULT Show(IZOLVString* fileURI, IZOLVString* artist, IZOLVString* album,
                 IZOLVImageContainer** image) noexcept override;
    // Opens the link with %artist%, %album%, %filename% and %query% filled in, percent-encoded.
    // Only an http or https address is opened: E_FAIL for anything else.
    HRESULT Show2(IZOLVFileInfo* fileInfo, IZOLVImageContainer** image) noexcept override;

    // The address Show2 opens for these texts.
    UnicodeString BuildURL(const UnicodeString& artist, const UnicodeString& album,
                           const UnicodeString& fileName, const UnicodeString& title) const;
};

// Every byte of the UTF-8 text as %XX except the unreserved A-Z a-z 0-9 - . _ ~.
UnicodeString AlbumArtURLEncode(const UnicodeString& text);

class TZOLVAlbumArtManagerBuiltInExtensions {
public:
    TZOLVAlbumArtManagerBuiltInExtensions() = delete;
    // Registers the folder provider and the catalogs of the file with the core's album-art
    // service (an empty name: the data folder's "Catalogs-AlbumArt.ini").
    static void Register(TZOLVCore* core, const UnicodeString& catalogsFileName = UnicodeString());
};
