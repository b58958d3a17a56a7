// The built-in album-art extensions. Threading story: see the header.

#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.BuiltInExtensions.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/UnicodeConv.h"
#include "runtime/controls/VUX.GdiPlus.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.INI.h"
#include "runtime/foundation/VUX.Shell.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Adapters.Images.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.Core.ApiGuard.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/core/ZOLV.FileManager.VirtualFiles.h"

#include <vector>

ZOLV_CLASS_IMPL(TZOLVAlbumArtManagerExtensionProviderFolder)
ZOLV_CLASS_IMPL(TZOLVAlbumArtManagerExtensionCatalogSearchEngine)

namespace {

// Empty pieces are dropped: "a;;b;" gives "a" and "b", and an empty text gives no parts. After the
// last piece start is size + 1, which ends the loop.
std::vector<UnicodeString> Split(const UnicodeString& text, char16_t delimiter) {
    std::vector<UnicodeString> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(delimiter, start);
        if (end == UnicodeString::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The sub-folders of folder whose names match the mask, in the file system's order.
std::vector<UnicodeString> MatchingFolders(const UnicodeString& folder, const UnicodeString& mask) {
    std::vector<UnicodeString> found;
    std::unique_ptr<TVUXFindFileInfo> info;
    if (!WideFindFileFirstMasked(folder, {}, mask, info, {ffoFolder})) return found;
    // The first match is already in info, so it is recorded before the next one is asked for. The
    // added "/" lets the result serve as the folder of the next level.
    do
        found.push_back(info->GetFullFileName() + u"/");
    while (WideFindFileNext(info));
    return found;
}

// The first acceptable picture file below folder along the folder masks, then the name mask.
bool FindPicture(const UnicodeString& folder, const std::vector<UnicodeString>& folderMasks,
                 std::size_t depth, const UnicodeString& nameMask, const UnicodeString& exts,
                 ComPtr<IZOLVImageContainer>& image) {
    if (depth < folderMasks.size()) {
        for (const UnicodeString& sub : MatchingFolders(folder, folderMasks[depth]))
            if (FindPicture(sub, folderMasks, depth + 1, nameMask, exts, image)) return true;
        return false;
    }
    std::unique_ptr<TVUXFindFileInfo> info;
    if (!WideFindFileFirstMasked(folder, exts, nameMask, info, {ffoFile})) return false;
    do {
        const Int64 size = info->GetFileSize();
        // The size is checked before the file is loaded: empty files and those above
        // kAlbumArtMaxFileBytes are passed over, one of exactly that size is accepted. In a do
        // loop, continue still evaluates the condition, so the search moves on.
        if (size <= 0 || size > kAlbumArtMaxFileBytes) continue;
        try {
            image = ComPtr<IZOLVImageContainer>(new TZOLVImageContainerAdapter(info->GetFullFileName()));
            return true;
        } catch (...) {
            // Unreadable (gone, no permission): the next match may do.
        }
    } while (WideFindFileNext(info));
    return false;
}

bool HasPrefixNoCase(const UnicodeString& text, const char16_t* prefix) {
    const UnicodeString p(prefix);
    return text.size() >= p.size() && vuxUpperCase(text.substr(0, p.size())) == vuxUpperCase(p);
}

// A property that cannot be read comes back as an empty string, which BuildURL treats as a missing
// value.
UnicodeString PropertyText(IZOLVFileInfo* info, Integer id) {
    ComPtr<IZOLVString> text;
    if (FAILED(info->GetValueAsObject(id, IZOLVString::IID, text.ReleaseAndGetAddressOf()))) return {};
    return TZOLVStringHelper::GetData(text.Get());
}

} // namespace

// Searches by the file's folder alone; artist and album are not used. The masks are tried from
// left to right and the first picture found wins, so their order is their priority.
HRESULT TZOLVAlbumArtManagerExtensionProviderFolder::Get(IZOLVString* fileURI, IZOLVString* artist,
                                                         IZOLVString* album, IZOLVPropertyList* options,
                                                         IZOLVImageContainer** image) noexcept {
    if (image) *image = nullptr;
    return ApiGuardOut(image, [&]() -> HRESULT {
        if (!fileURI || !options || !image) return E_INVALIDARG;
        ComPtr<IZOLVString> masksObject, extsObject;
        options->GetValueAsObject(ZOLV_ALBUMART_OPTION_FIND_IN_FOLDER_MASKS, IZOLVString::IID,
                                  masksObject.ReleaseAndGetAddressOf());
        options->GetValueAsObject(ZOLV_ALBUMART_OPTION_FIND_IN_FOLDER_EXTS, IZOLVString::IID,
                                  extsObject.ReleaseAndGetAddressOf());
        const std::vector<UnicodeString> masks = Split(TZOLVStringHelper::GetData(masksObject.Get()), u';');
        const UnicodeString exts = TZOLVStringHelper::GetData(extsObject.Get());
        // A masks text of delimiters only, such as ";;", also splits into nothing and is refused
        // here.
        if (masks.empty() || exts.empty()) return E_INVALIDARG;

        const UnicodeString name = TZOLVStringHelper::GetData(fileURI);
        const UnicodeString folder = WideExtractFilePath(TZOLVFileURI::GetContainerFileName(name));
        // A name without a folder part fails here instead of starting a search from an empty path.
        if (folder.empty()) return E_FAIL;
        for (UnicodeString mask : masks) {
            // Masks are written with either delimiter.
            WideReplaceChars(mask, u"\\", u'/');
            // The last part is the file name mask and those before it are folder masks, one for
            // each level; a mask without "/" searches the file's own folder.
            std::vector<UnicodeString> parts = Split(mask, u'/');
            // A mask ending in "/" names no file. Split drops the empty end, so without this test
            // "scans/" would be taken as the file mask "scans".
            if (parts.empty() || mask.back() == u'/') continue;
            const UnicodeString nameMask = parts.back();
            parts.pop_back();
            ComPtr<IZOLVImageContainer> found;
            // Detach hands the reference to the caller, who has to release it.
            if (FindPicture(folder, parts, 0, nameMask, exts, found)) {
                *image = found.Detach();
                return S_OK;
            }
        }
        return E_FAIL;
    });
}

// --- Catalog search engine ---------------------------------------------------------------------

UnicodeString AlbumArtURLEncode(const UnicodeString& text) {
    static const char kHex[] = "0123456789ABCDEF";
    // Encoding goes by UTF-8 bytes, so "é" becomes "%C3%A9" and a space "%20". At worst each byte
    // takes three characters, hence the reserved size.
    const std::string bytes = rtl::Utf16ToUtf8(text);
    UnicodeString out;
    out.reserve(bytes.size() * 3);
    // The bytes must be unsigned: with a signed char, values above 127 would be negative and c >>
    // 4 would index outside kHex.
    for (unsigned char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += char16_t(c);
        } else {
            out += u'%';
            out += char16_t(kHex[c >> 4]);
            out += char16_t(kHex[c & 15]);
        }
    }
    return out;
}

HRESULT TZOLVAlbumArtManagerExtensionCatalogSearchEngine::GetIcon(void** icon) noexcept {
    if (icon) *icon = nullptr;
    return ApiGuard([&]() -> HRESULT {
        if (!icon) return E_INVALIDARG;
        if (Icon.Size() == 0) return E_FAIL;
        // Reading moves the stream position, so it is set back to let the icon be fetched more
        // than once.
        Icon.SetPosition(0);
        TVUXGdiplusImage picture(Icon);
        if (picture.GetIsEmpty()) return E_FAIL;
        HBITMAP bitmap = picture.CloneAsBitmap();
        if (!bitmap) return E_FAIL;
        ICONINFO info{};
        info.fIcon = 1;
        info.hbmColor = bitmap;
        // CreateIconIndirect copies the bitmap, so the clone is deleted at once, before the result
        // is tested, and is freed on failure too. Each successful call makes a new icon handle.
        HICON handle = CreateIconIndirect(&info);
        DeleteObject(bitmap);
        if (!handle) return E_FAIL;
        *icon = handle;
        return S_OK;
    });
}

HRESULT TZOLVAlbumArtManagerExtensionCatalogSearchEngine::GetName(IZOLVString** name) noexcept {
    return ApiGuardOut(name, [&] { return MakeStringAdapter(Title, name); });
}

// Not supported in this form; Show2 does the work, as it can also read the title and the file name
// for the link.
HRESULT TZOLVAlbumArtManagerExtensionCatalogSearchEngine::Show(IZOLVString*, IZOLVString*, IZOLVString*,
                                                               IZOLVImageContainer** image) noexcept {
    if (image) *image = nullptr;
    return E_NOTIMPL;
}

UnicodeString TZOLVAlbumArtManagerExtensionCatalogSearchEngine::BuildURL(const UnicodeString& artist,
                                                                         const UnicodeString& album,
                                                                         const UnicodeString& fileName,
                                                                         const UnicodeString& title) const {
    // Picks the search text by what is known: artist and album, else artist and title, else the
    // file name without its path. With artist "A", no album and title "T" it is "A T"; an album
    // without an artist is not used.
    UnicodeString query;
    if (!artist.empty() && !album.empty())
        query = artist + u" " + album;
    else if (!artist.empty() && !title.empty())
        query = artist + u" " + title;
    else
        query = WideExtractFileName(fileName);
    const TReplaceFlags all{rfReplaceAll};
    UnicodeString url = Link;
    // Values are encoded before they are inserted, which turns their "%" into "%25". An artist
    // called "%album%" goes in as "%25album%25", so the next replacement does not match it.
    url = WideStringReplace(url, u"%artist%", AlbumArtURLEncode(artist), all);
    url = WideStringReplace(url, u"%album%", AlbumArtURLEncode(album), all);
    url = WideStringReplace(url, u"%filename%", AlbumArtURLEncode(fileName), all);
    url = WideStringReplace(url, u"%query%", AlbumArtURLEncode(query), all);
    return url;
}

HRESULT TZOLVAlbumArtManagerExtensionCatalogSearchEngine::Show2(IZOLVFileInfo* fileInfo,
                                                                IZOLVImageContainer** image) noexcept {
    // The image stays null on success as well: the result is a page opened through the shell, not
    // a picture.
    if (image) *image = nullptr;
    return ApiGuard([&]() -> HRESULT {
        if (!fileInfo) return E_INVALIDARG;
        const UnicodeString url = BuildURL(
            PropertyText(fileInfo, ZOLV_FILEINFO_ARTIST), PropertyText(fileInfo, ZOLV_FILEINFO_ALBUM),
            PropertyText(fileInfo, ZOLV_FILEINFO_FILENAME), PropertyText(fileInfo, ZOLV_FILEINFO_TITLE));
        // A catalog entry is text from a file: it may name a web page, never a program or a file.
        if (!HasPrefixNoCase(url, u"http://") && !HasPrefixNoCase(url, u"https://")) return E_FAIL;
        return ShellExecuteURL(url) ? S_OK : E_FAIL;
    });
}

// --- Registration ------------------------------------------------------------------------------

void TZOLVAlbumArtManagerBuiltInExtensions::Register(TZOLVCore* core, const UnicodeString& catalogsFileName) {
    // The folder search is registered first and does not depend on the catalog file. The cast
    // selects the interface pointer that is handed over.
    core->RegisterExtension(IID_IZOLVServiceAlbumArt, static_cast<IZOLVExtensionAlbumArtProvider*>(
                                                          new TZOLVAlbumArtManagerExtensionProviderFolder()));
    const UnicodeString fileName = catalogsFileName.empty()
                                       ? ConfigGetPath(ZOLV_PATH_SYSTEM_DATA) + u"Catalogs-AlbumArt.ini"
                                       : catalogsFileName;
    // A missing catalog file is no error; there are just no search engines then.
    if (!WideFileExists(fileName)) return;
    TVUXIniFile ini(fileName);
    const Integer count = ini.ReadInteger(u"Summary", u"Count", 0);
    // Each entry needs its own section, so the count cannot exceed the file's sections.
    const Integer limit = std::min(count, ini.GetSectionCount());
    // Sections are numbered from 0, so a Count of 2 reads Catalog0 and Catalog1. A negative Count
    // runs the loop not at all.
    for (Integer i = 0; i < limit; ++i) {
        const UnicodeString section = u"Catalog" + IntToStr(i);
        ComPtr<TZOLVAlbumArtManagerExtensionCatalogSearchEngine> engine(
            new TZOLVAlbumArtManagerExtensionCatalogSearchEngine());
        // A missing Link reads as empty; the entry is still registered, but Show2 returns E_FAIL
        // for it because the address has no http prefix.
        engine->Link = ini.ReadString(section, u"Link", {});
        engine->Title = ini.ReadString(section, u"Title", {});
        // Anything left by a failed read is cleared, so that GetIcon sees size 0 and reports that
        // there is no icon.
        if (!ini.ReadStream(section, u"Icon", &engine->Icon)) engine->Icon.Clear();
        core->RegisterExtension(IID_IZOLVServiceAlbumArt,
                                static_cast<IZOLVExtensionAlbumArtCatalog*>(engine.Get()));
    }
}

namespace {

// Queued as a start-up procedure: the data folder is known once the core runs.
struct TBuiltInRegistrar {
    void Register() { TZOLVAlbumArtManagerBuiltInExtensions::Register(Core()); }
};

// The queued procedure keeps a pointer to this object, so it has to be static and not a local of
// InitializeBuiltInExtensions.
TBuiltInRegistrar& Registrar() {
    static TBuiltInRegistrar registrar;
    return registrar;
}

// Only queues the registration; the catalog file is not looked for until the core calls Register.
void InitializeBuiltInExtensions() {
    Core()->RegisterDependency(TZOLVCoreSimpleProc(&Registrar(), &TBuiltInRegistrar::Register),
                               TZOLVCoreSimpleProc());
}

} // namespace

RTL_REGISTER_UNIT("ZOLV.Shared", 701, "ZOLV.AlbumArtManager.BuiltInExtensions", &InitializeBuiltInExtensions,
                  nullptr);
