// The album-art options and catalogs. Threading story: see the header.

#include "shared/dialogs/albumart/ZOLV.AlbumArtManager.h"

#include "platform/gdi/Gdi.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"

// Holds the album-art search settings and wraps the catalog extensions that let a user pick a
// picture. Settings travel between the INI section and the fields through ConfigLoad and
// ConfigSave, and from one options object to another through Assign; the masks and the size limit
// pass through their setters on load and copy, so both stay normalized. Catalogs are held in a
// list of wrappers, each keeping a reference to its extension and turning the extension's HRESULTs
// into bools or fallback text. Nothing here takes a lock.
ZOLV_CLASS_IMPL(TZOLVAlbumArtManagerOptions)
ZOLV_CLASS_IMPL(TZOLVAlbumArtSearchTaskOptions)

namespace {
constexpr const char16_t* kAlbumArtSection = u"AlbumArtManager";
} // namespace

// Copies only the settings declared in this class. FindInCache and OriginalSize of a derived task
// options object keep their values, so they must be set separately.
void TZOLVAlbumArtManagerOptions::Assign(const TZOLVAlbumArtManagerOptions& source) {
    Caching = source.Caching;
    CachingMaxAge = source.CachingMaxAge;
    FindInFolder = source.FindInFolder;
    FindInFolderExts = source.FindInFolderExts;
    SetFindInFolderMasks(source.GetFindInFolderMasks());
    FindInInternet = source.FindInInternet;
    SetFindInInternetMaxFileSize(source.GetFindInInternetMaxFileSize());
    FindInTags = source.FindInTags;
}

void TZOLVAlbumArtManagerOptions::SetFindInFolderMasks(const UnicodeString& value) {
    // Only the CR LF pair is replaced: "a\r\nb" becomes "a;b", while a lone CR or LF stays in the
    // text.
    findInFolderMasks_ = WideStringReplace(value, u"\r\n", u";", TReplaceFlags{rfReplaceAll});
}

void TZOLVAlbumArtManagerOptions::SetFindInInternetMaxFileSize(Integer value) {
    findInInternetMaxFileSize_ = value > 0 ? value : 0;
}

void TZOLVAlbumArtManagerOptions::ConfigLoad(TVUXIniFile* ini) {
    FindInFolder = ini->ReadBool(kAlbumArtSection, u"FindInFolder", true);
    FindInFolderExts = ini->ReadString(kAlbumArtSection, u"FindInFolderExts", kAlbumArtDefaultExts);
    SetFindInFolderMasks(ini->ReadString(kAlbumArtSection, u"FindInFolderMasks", kAlbumArtDefaultMasks));
    FindInInternet = ini->ReadBool(kAlbumArtSection, u"FindInInternet", false);
    // A negative number in the file ends up as 0, which means no limit, and not as the default.
    SetFindInInternetMaxFileSize(
        ini->ReadInteger(kAlbumArtSection, u"FindInInternetMaxFileSize", kAlbumArtDefaultMaxFileSize));
    FindInTags = ini->ReadBool(kAlbumArtSection, u"FindInTags", true);
    Caching = ini->ReadBool(kAlbumArtSection, u"Caching", true);
    // Days in 16 bits, as stored; a value outside takes the default rather than wrapping.
    const Integer age = ini->ReadInteger(kAlbumArtSection, u"CachingMaxAge", kAlbumArtDefaultMaxAge);
    // For example, 70000 would wrap to 4464 in a Word; here it gives 90, as does -1. 0 and 65535
    // are kept.
    CachingMaxAge = age >= 0 && age <= 65535 ? Word(age) : kAlbumArtDefaultMaxAge;
}

// The last argument of each write must equal the default ConfigLoad uses for that key. A value
// equal to it is dropped from the file, so a mismatch would load back as a different setting.
void TZOLVAlbumArtManagerOptions::ConfigSave(TVUXIniFile* ini) {
    ini->WriteBool(kAlbumArtSection, u"Caching", Caching, true);
    ini->WriteBool(kAlbumArtSection, u"FindInFolder", FindInFolder, true);
    ini->WriteBool(kAlbumArtSection, u"FindInInternet", FindInInternet, false);
    ini->WriteBool(kAlbumArtSection, u"FindInTags", FindInTags, true);
    ini->WriteInteger(kAlbumArtSection, u"FindInInternetMaxFileSize", GetFindInInternetMaxFileSize(),
                      kAlbumArtDefaultMaxFileSize);
    ini->WriteInteger(kAlbumArtSection, u"CachingMaxAge", CachingMaxAge, kAlbumArtDefaultMaxAge);
    ini->WriteString(kAlbumArtSection, u"FindInFolderExts", FindInFolderExts, kAlbumArtDefaultExts);
    ini->WriteString(kAlbumArtSection, u"FindInFolderMasks", GetFindInFolderMasks(), kAlbumArtDefaultMasks);
}

// --- Catalogs ----------------------------------------------------------------------------------

TZOLVAlbumArtCatalogIcon::~TZOLVAlbumArtCatalogIcon() {
    if (handle_) DestroyIcon(handle_);
}

bool TZOLVAlbumArtCatalog::CreateIcon(std::unique_ptr<TZOLVAlbumArtCatalogIcon>& icon) {
    // Emptied first, so a failed call leaves no earlier icon behind.
    icon.reset();
    void* handle = nullptr;
    if (FAILED(extension_->GetIcon(&handle)) || !handle) return false;
    icon = std::make_unique<TZOLVAlbumArtCatalogIcon>(static_cast<HICON>(handle));
    return true;
}

UnicodeString TZOLVAlbumArtCatalog::GetName() {
    ComPtr<IZOLVString> name;
    if (FAILED(extension_->GetName(name.Out()))) return u"-";
    UnicodeString text;
    return TZOLVStringHelper::TryGetData(name.Get(), text) ? text : UnicodeString();
}

bool TZOLVAlbumArtCatalog::Show(TNUQCustomFileInfo* fileInfo, ComPtr<IZOLVImageContainer>& container) {
    container = nullptr;
    if (!fileInfo) return false;
    ComPtr<IZOLVExtensionAlbumArtCatalog2> second;
    if (Supports(extension_, second)) {
        ComPtr<IZOLVFileInfo> view(new TZOLVFileInfoAdapter(fileInfo, false));
        // A failing Show2 is final: the text form is not tried afterwards.
        return SUCCEEDED(second->Show2(view.Get(), container.Out()));
    }
    const UnicodeString& artist =
        fileInfo->GetAlbumArtist().empty() ? fileInfo->GetArtist() : fileInfo->GetAlbumArtist();
    return Show(fileInfo->GetFileName(), artist, fileInfo->GetAlbum(), container);
}

bool TZOLVAlbumArtCatalog::Show(const UnicodeString& fileName, const UnicodeString& artist,
                                const UnicodeString& album, ComPtr<IZOLVImageContainer>& container) {
    container = nullptr;
    // The temporary string adapters live until the end of the full expression, so their pointers
    // hold for the whole call.
    return SUCCEEDED(extension_->Show(MakeStringAdapter(fileName).Get(), MakeStringAdapter(artist).Get(),
                                      MakeStringAdapter(album).Get(), container.Out()));
}

void TZOLVAlbumArtCatalogList::Add(IZOLVExtensionAlbumArtCatalog* extension) {
    // Duplicates are not checked: an object added twice gets two wrappers, and Remove drops both.
    if (extension) items_.push_back(std::make_unique<TZOLVAlbumArtCatalog>(extension));
}

void TZOLVAlbumArtCatalogList::Remove(IUnknown* extension) {
    // The list may hold the last reference: the object must outlive the comparisons.
    const ComPtr<IUnknown> keep(extension);
    // Going backwards keeps the indexes still to visit valid: erasing item 1 of 3 moves item 2,
    // already compared, into its place. Erasing destroys the wrapper, so pointers obtained from
    // Get for it become invalid.
    for (std::size_t i = items_.size(); i-- > 0;)
        if (SameObject(items_[i]->Extension(), extension)) items_.erase(items_.begin() + std::ptrdiff_t(i));
}
