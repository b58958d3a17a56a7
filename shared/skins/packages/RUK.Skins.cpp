/*
 * Skins live in memory as sorted lists of named byte streams and are filled from package files. To
 * load one, the manager reads five header bytes, picks the registered format that matches, lets it
 * fill a TRUKSkin from the rest of the stream, and runs converters until the skin has the current
 * version. Formats and converters reach the process-wide manager through extensions, which are
 * recorded as they register and applied when the manager is first asked for. The file lists throw
 * on damaged input, and the manager's load methods turn that into false.
 */
#include "shared/skins/packages/RUK.Skins.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/rtl/ResourceStream.h"
#include "platform/rtl/Resources.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StreamUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Config.h"
#include "shared/skins/packages/RUK.Skins.Utils.h"

#include <algorithm>
#include <cstring>
#include <limits>

// ---- Version and header

TRUKSkinHeader TRUKSkinHeader::Create(const char (&magic)[5], Byte version) {
    TRUKSkinHeader h;
    // The parameter is a five-character array because a four-letter literal carries a terminating
    // zero; only the four letters are copied.
    std::memcpy(h.Magic, magic, 4);
    h.Version = version;
    return h;
}

bool TRUKSkinHeader::Compare(const TRUKSkinHeader& other) const {
    return std::memcmp(Magic, other.Magic, 4) == 0 && Version == other.Version;
}

UnicodeString TRUKSkinHeader::ToString() const {
    UnicodeString magic;
    // The cast through Byte keeps a character above 0x7F from being sign-extended: 0xE9 becomes
    // U+00E9, not U+FFE9.
    for (char c : Magic)
        magic += static_cast<WideChar>(static_cast<Byte>(c));
    return magic + u" v" + IntToStr(Version);
}

// ---- Details

TRUKSkinDetails::TRUKSkinDetails() : preview_(std::make_unique<TRUKBitmap>()) {}

void TRUKSkinDetails::Assign(const TRUKSkinDetails* source) {
    if (!source) {
        Clear();
        return;
    }
    // Assigning an object to itself stops here, before the preview would be copied onto itself.
    if (source == this) return;
    Author = source->Author;
    Info = source->Info;
    Name = source->Name;
    Version = source->Version;
    preview_->Assign(static_cast<const TVUXBitmap&>(*source->preview_));
}

void TRUKSkinDetails::Clear() {
    Author.clear();
    Info.clear();
    Name.clear();
    preview_->SetSize(0, 0);
    Version.Reset();
}

// ---- Files

TRUKSkinFile::TRUKSkinFile(const UnicodeString& name)
    : Name(name), data_(std::make_unique<TMemoryStream>()) {}

// Each call moves the one shared position back to 0, so a caller that is halfway through the data
// loses its place when the file is asked for again.
TMemoryStream* TRUKSkinFile::GetData() {
    data_->SetPosition(0);
    return data_.get();
}

Int64 TRUKSkinFile::GetSize() const {
    return data_->Size();
}

// Names play no part here. The sizes are compared first, which also keeps memcmp inside both
// buffers.
bool TRUKSkinFile::CompareByData(const TRUKSkinFile& other) const {
    const Int64 size = GetSize();
    return size == other.GetSize() &&
           std::memcmp(data_->Memory(), other.data_->Memory(), static_cast<std::size_t>(size)) == 0;
}

TRUKSkinFileType TRUKSkinFile::GetType() const {
    const UnicodeString ext = WideExtractFileExt(Name);
    if (WideSameText(ext, u".vdimg")) return sftImage;
    if (WideSameText(ext, u".xml")) return sftSchema;
    if (WideSameText(ext, u".ttf")) return sftFont;
    if (WideSameText(ext, u".bmp")) return sftBitmap;
    return sftUnknown;
}

bool rukIsValidSkinFileName(const UnicodeString& name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    return std::none_of(name.begin(), name.end(),
                        [](WideChar c) { return c < 0x20 || c == 0x7F || c == u'/' || c == u'\\'; });
}

// A binary search that relies on items_ being sorted by the same comparison. On a miss, lo ends at
// the first item that sorts after the name: with "a.xml" and "c.xml" in the list, "b.xml" gives
// index 1, and inserting there keeps the order.
bool TRUKSkinFiles::Find(const UnicodeString& name, Integer& index) const {
    Integer lo = 0, hi = Count() - 1;
    while (lo <= hi) {
        const Integer mid = (lo + hi) / 2;
        const Integer c = WideCompareStrings(items_[mid]->Name, name, true);
        if (c < 0)
            lo = mid + 1;
        else if (c > 0)
            hi = mid - 1;
        else {
            index = mid;
            return true;
        }
    }
    index = lo;
    return false;
}

TRUKSkinFile* TRUKSkinFiles::Find(const UnicodeString& name) const {
    Integer index;
    return Find(name, index) ? Item(index) : nullptr;
}

bool TRUKSkinFiles::Find(const UnicodeString& name, TMemoryStream*& data) const {
    TRUKSkinFile* file = Find(name);
    data = file ? file->GetData() : nullptr;
    return file != nullptr;
}

bool TRUKSkinFiles::Exists(const UnicodeString& name) const {
    return Find(name) != nullptr;
}

TRUKSkinFile* TRUKSkinFiles::Add(const UnicodeString& name) {
    Integer index;
    if (Find(name, index)) {
        TRUKSkinFile* file = Item(index);
        // The object stays in place, so pointers to this file remain valid and see the new
        // content. It also keeps its old spelling when the name asked for differs only in case.
        file->GetData()->SetSize(0);
        return file;
    }
    items_.insert(items_.begin() + index, std::make_unique<TRUKSkinFile>(name));
    return Item(index);
}

TRUKSkinFile* TRUKSkinFiles::Add(const UnicodeString& name, Int64 size, TStream* stream) {
    // Checked before Add, which would empty an existing file of that name: a size the stream
    // cannot supply leaves the list untouched.
    if (size < 0 || size > stream->Size() - stream->Position()) throw EReadError();
    TRUKSkinFile* file = Add(name);
    if (size > 0) StreamCopy(file->GetData(), stream, size);
    return file;
}

bool TRUKSkinFiles::AddFromFile(const UnicodeString& path) {
    auto stream = StreamCreateReader(path);
    // The path is opened before the list is touched, so an unreadable file does not empty an entry
    // of the same name.
    if (!stream) return false;
    TRUKSkinFile* file = Add(WideExtractFileName(path));
    file->GetData()->LoadFromStream(stream.get());
    return true;
}

void TRUKSkinFiles::Remove(TRUKSkinFile* file) {
    std::erase_if(items_, [&](const auto& item) { return item.get() == file; });
}

void TRUKSkinFiles::Remove(const UnicodeString& name) {
    Integer index;
    if (Find(name, index)) items_.erase(items_.begin() + index);
}

void TRUKSkinFiles::Rename(const UnicodeString& oldName, const UnicodeString& newName) {
    if (oldName == newName) return;
    Integer index;
    if (!Find(oldName, index)) return;
    // The file leaves the list before the new name is removed from it. In a change of case only,
    // such as "a.bmp" to "A.bmp", both names find the same entry, and Remove would otherwise
    // destroy the file being renamed.
    std::unique_ptr<TRUKSkinFile> file = std::move(items_[index]);
    items_.erase(items_.begin() + index);
    // A file already under the new name gives way to the renamed one.
    Remove(newName);
    file->Name = newName;
    // The index is looked up again because the removals have shifted the items and the new name
    // may sort elsewhere.
    Find(newName, index);
    items_.insert(items_.begin() + index, std::move(file));
}

void TRUKSkinFiles::LoadFromStream(TStream* stream) {
    Clear();
    const Integer count = StreamReadInteger(stream);
    // Every entry takes at least its name length and its size.
    if (count < 0 || count > (stream->Size() - stream->Position()) / 6) throw EReadError();
    for (Integer i = 0; i < count; ++i) {
        const UnicodeString name = StreamReadStringWithLen(stream);
        const Integer size = StreamReadInteger(stream);
        // Add checks the size against the bytes that remain, which also catches a negative one.
        // Entries read before a failure stay in the list.
        Add(name, size, stream);
    }
}

void TRUKSkinFiles::SaveToStream(TStream* stream) const {
    StreamWriteInteger(stream, Count());
    for (const auto& file : items_) {
        StreamWriteStringWithLen(stream, file->Name);
        StreamWriteInteger(stream, static_cast<Integer>(file->GetSize()));
        StreamCopy(stream, file->GetData());
    }
}

// ---- Resources

void TRUKSkinResources::LoadBitmap(const UnicodeString& name, TVUXBitmap& bitmap) const {
    TMemoryStream* data;
    // A missing file and one that does not read as a bitmap end the same way, with an empty
    // bitmap.
    if (!files_.Find(name + u".bmp", data) || !bitmap.LoadFromStream(*data)) bitmap.SetSize(0, 0);
}

void TRUKSkinResources::SaveBitmap(const UnicodeString& name, const TVUXBitmap& bitmap) {
    if (!bitmap.Empty()) bitmap.SaveToStream(*files_.Add(name + u".bmp")->GetData());
}

void TRUKSkinResources::LoadImage(const UnicodeString& name, TVUXSkinImage& image) const {
    TMemoryStream* data;
    if (files_.Find(name + u".vdimg", data))
        image.LoadFromStream(*data);
    else
        image.Clear();
}

void TRUKSkinResources::SaveImage(const UnicodeString& name, TVUXSkinImage& image) {
    // Add hands back an emptied stream, so no tail of a longer earlier image is left behind the
    // new bytes. The bitmap and schema writers rely on the same thing.
    image.SaveToStream(*files_.Add(name + u".vdimg")->GetData(), CompatibilityMode);
}

std::unique_ptr<TVUXXMLDocument> TRUKSkinResources::LoadSchema(const UnicodeString& name) const {
    auto document = std::make_unique<TVUXXMLDocument>();
    LoadSchema(name, *document);
    return document;
}

void TRUKSkinResources::LoadSchema(const UnicodeString& name, TVUXXMLDocument& document) const {
    TMemoryStream* data;
    if (files_.Find(name + u".xml", data))
        document.LoadFromStream(data);
    else
        document.Clear();
}

void TRUKSkinResources::SaveSchema(const UnicodeString& name, TVUXXMLDocument& document) {
    document.SaveToStream(files_.Add(name + u".xml")->GetData());
}

void TRUKSkin::Clear() {
    details_.Clear();
    Files().Clear();
}

// ---- Mapped stream

// ---- Skin fonts

TRUKSkinFont::TRUKSkinFont(TMemoryStream* data, const UnicodeString& fileName, bool keepData)
    : FileName(fileName) {
    DWORD fonts = 0;
    const Int64 size = data ? data->Size() : 0;
    // The size goes to the system as a DWORD, so larger data is left unregistered instead of being
    // cut short. Null or empty data is skipped too, and the object then has a null handle.
    if (size > 0 && size <= Int64(std::numeric_limits<DWORD>::max()))
        handle_ = AddFontMemResourceEx(data->Memory(), DWORD(size), nullptr, &fonts);
    if (fonts > 0) {
        // The name is read from the start of the font, and the caller's position is put back
        // afterwards.
        const Int64 position = data->Position();
        data->SetPosition(0);
        UnicodeString name;
        if (GetTrueTypeFontName(data, name) && !name.empty()) FontName = name;
        data->SetPosition(position);
    }
    // Covers data that registered no font as well as a font without a readable family name, so
    // code that looks the font up by name still has something to use.
    if (FontName.empty()) FontName = WideExtractFileNameWithoutExt(fileName);
    if (keepData && data) {
        data_ = std::make_unique<TMemoryStream>();
        data_->WriteBuffer(data->Memory(), size);
    }
}

TRUKSkinFont::~TRUKSkinFont() {
    // Ends the registration made in the constructor. The class cannot be copied, so a handle is
    // released once.
    if (handle_) RemoveFontMemResourceEx(handle_);
}

TMemoryStream* TRUKSkinFont::GetData() {
    if (data_) data_->SetPosition(0);
    return data_.get();
}

TRUKSkinFont* TRUKSkinFonts::Add(TRUKSkinFile* file) {
    return Add(file->GetData(), file->Name);
}

TRUKSkinFont* TRUKSkinFonts::Add(const UnicodeString& path) {
    // The stream is gone when this method returns. The font keeps its own copy of the bytes only
    // when the list was made with keepData.
    TMemoryStream data;
    data.LoadFromFile(path);
    return Add(&data, WideExtractFileName(path));
}

TRUKSkinFont* TRUKSkinFonts::Add(TMemoryStream* data, const UnicodeString& fileName) {
    items_.push_back(std::make_unique<TRUKSkinFont>(data, fileName, keepData_));
    return items_.back().get();
}

void TRUKSkinFonts::Load(TRUKSkin* skin) {
    TRUKSkinFiles& files = skin->Files();
    for (Integer i = 0; i < files.Count(); ++i)
        if (files.Item(i)->GetType() == sftFont) Add(files.Item(i));
}

void TRUKSkinFonts::Save(TRUKSkin* skin) const {
    // Fonts that kept no bytes are passed over. GetData rewinds the stream, so the whole size is
    // available to the size check in Add.
    for (const auto& font : items_)
        if (TMemoryStream* data = font->GetData()) skin->Files().Add(font->FileName, data->Size(), data);
}

void TRUKSkinFonts::Assign(const TRUKSkinFonts& source) {
    if (&source == this) return;
    // Checked first, so a failed assignment keeps the fonts this list has.
    for (const auto& font : source.items_)
        if (!font->GetData()) throw ERUKException(u"Cannot assign font, TRUKSkinFont.Data is nil");
    Clear();
    for (const auto& font : source.items_)
        Add(font->GetData(), font->FileName);
}

ZOLV_CLASS_IMPL(TRUKMappedStream)

TRUKMappedStream::TRUKMappedStream(const void* data, Integer size)
    : data_(static_cast<const Byte*>(data)), size_(std::max<Integer>(0, size)) {}

Int64 TRUKMappedStream::Read(void* buffer, Int64 count) {
    // The position stays within 0 and the size, so the upper bound here is not negative. With size
    // 10 and position 8, a request for 5 bytes returns 2, and a negative count returns 0.
    const Int64 n = std::clamp<Int64>(count, 0, size_ - position_);
    if (n > 0) std::memcpy(buffer, data_ + position_, static_cast<std::size_t>(n));
    position_ += static_cast<Integer>(n);
    return n;
}

Int64 TRUKMappedStream::Write(const void*, Int64) {
    return 0;
}

Int64 TRUKMappedStream::Seek(Int64 offset, TSeekOrigin origin) {
    Int64 base = 0;
    if (origin == soCurrent) base = position_;
    if (origin == soEnd) base = size_;
    // A target outside the data lands on the nearer end: with size 100, seeking 5 past the end
    // gives 100, and seeking to -3 from the start gives 0.
    position_ = static_cast<Integer>(std::clamp<Int64>(base + offset, 0, size_));
    return position_;
}

// ---- Format and converter bases

ZOLV_CLASS_IMPL(TRUKSkinFormat)
ZOLV_CLASS_IMPL(TRUKSkinConverter)

void TRUKSkinFormat::LoadDetails(TStream* stream, TRUKSkinDetails* details) const {
    TRUKSkin skin;
    Load(stream, &skin);
    details->Assign(&skin.Details());
}

void TRUKSkinFormat::Save(TStream*, TRUKSkin*) const {
    throw ENotSupportedException(ClassName() + u".Save");
}

// ---- Manager

TRUKSkinManager::TRUKSkinManager() = default;

// Order matters, since FindFormat returns the first match and GetSupportsExts lists the extensions
// in this order.
void TRUKSkinManager::RegisterFormat(TRUKSkinFormatClass format) {
    if (std::find(formats_.begin(), formats_.end(), format) == formats_.end()) formats_.push_back(format);
}

void TRUKSkinManager::RegisterConverter(TRUKSkinConverterClass converter) {
    if (std::find(converters_.begin(), converters_.end(), converter) == converters_.end())
        converters_.push_back(converter);
}

void TRUKSkinManager::UnregisterConverter(TRUKSkinConverterClass converter) {
    std::erase(converters_, converter);
}

TRUKSkinFormatClass TRUKSkinManager::FindFormat(const TRUKSkinHeader& header) const {
    for (TRUKSkinFormatClass format : formats_)
        if (format->Header().Compare(header)) return format;
    return nullptr;
}

// When several converters start from the same version, the one registered first is used, so the
// route from a given version is fixed.
TRUKSkinConverterClass TRUKSkinManager::FindConverter(const TRUKSkinVersion& source) const {
    for (TRUKSkinConverterClass converter : converters_)
        if (converter->SourceVersion().IsEqual(source)) return converter;
    return nullptr;
}

// With a skin, the whole package is loaded and converted, and the details are copied only after
// that succeeds. Without one, only the details are read, and the result says whether a conversion
// would reach the current version. After a false result, the skin or the details may still hold
// what was read before the failure.
bool TRUKSkinManager::InternalLoadSkin(TStream* stream, TRUKSkin* skin, TRUKSkinDetails* details) {
    if (!stream) return false;
    try {
        TRUKSkinHeader header;
        // Reading exactly these five bytes leaves the stream where the format's Load and
        // LoadDetails expect it. A shorter stream is no skin.
        if (stream->Read(&header.Magic, 4) != 4 || stream->Read(&header.Version, 1) != 1) return false;
        TRUKSkinFormatClass format = FindFormat(header);
        if (!format) return false;
        if (!skin) {
            if (!details) return false;
            format->LoadDetails(stream, details);
            return CanConvertSkinTo(rukDefaultSkinVersion, details->Version);
        }
        format->Load(stream, skin);
        if (!ConvertSkin(rukDefaultSkinVersion, skin)) return false;
        if (details) details->Assign(&skin->Details());
        return true;
    } catch (const std::exception&) {
        // A damaged package is not an error of the program: the caller reports the skin.
        return false;
    }
}

bool TRUKSkinManager::LoadSkin(const UnicodeString& fileName, TRUKSkin* skin) {
    auto stream = CreateSkinStream(fileName);
    return InternalLoadSkin(stream.get(), skin, nullptr);
}

bool TRUKSkinManager::LoadSkin(TStream* stream, TRUKSkin* skin) {
    return InternalLoadSkin(stream, skin, nullptr);
}

bool TRUKSkinManager::LoadSkinDetails(const UnicodeString& fileName, TRUKSkinDetails* details) {
    auto stream = CreateSkinStream(fileName);
    return InternalLoadSkin(stream.get(), nullptr, details);
}

bool TRUKSkinManager::ConvertSkin(const TRUKSkinVersion& target, TRUKSkin* skin) {
    // The version is read from the skin once and then follows the converters' declared targets. A
    // skin already at the target needs no step and returns true.
    TRUKSkinVersion version = skin->Details().Version;
    // Each converter moves to another version; a chain that comes back to a version it passed
    // would never end, so it stops after as many steps as there are converters.
    std::size_t steps = 0;
    while (!version.IsEqual(target) && steps++ < converters_.size()) {
        TRUKSkinConverterClass converter = FindConverter(version);
        if (!converter) break;
        // The converter is a temporary that works on the skin in place and is destroyed before the
        // next one is made. A conversion that stops midway leaves the steps already done.
        converter->Create(skin)->Convert();
        version = converter->TargetVersion();
    }
    return version.IsEqual(target);
}

// Follows the same route as ConvertSkin without running any converter, so the two loops have to
// stay in step for its answer to hold. With converters from 1.0 to 2.0 and from 2.0 to 350.1, a
// source of 1.0 reaches 350.1 in two steps.
bool TRUKSkinManager::CanConvertSkinTo(const TRUKSkinVersion& target, const TRUKSkinVersion& source) const {
    TRUKSkinVersion version = source;
    std::size_t steps = 0;
    while (!version.IsEqual(target) && steps++ < converters_.size()) {
        TRUKSkinConverterClass converter = FindConverter(version);
        if (!converter) break;
        version = converter->TargetVersion();
    }
    return version.IsEqual(target);
}

// An absolute path is used as it is. Otherwise the user's folder wins over the program's, and the
// program's path is returned even when no file is there, so opening it is what reveals a missing
// skin.
UnicodeString TRUKSkinManager::GetFullFileName(const UnicodeString& name) const {
    if (!name.empty() && name.front() == PathDelim) return name;
    const UnicodeString user = ConfigGetPath(ZOLV_PATH_PROFILE_SKINS) + name;
    if (WideFileExists(user)) return user;
    return ConfigGetPath(ZOLV_PATH_SKINS) + name;
}

std::unique_ptr<TStream> TRUKSkinManager::CreateSkinStream(const UnicodeString& name) const {
    if (!name.empty()) return StreamCreateReader(GetFullFileName(name));
    if (!StreamResourceExists(rtl::MainInstance(), u"SKIN", RT_RCDATA)) return nullptr;
    return std::make_unique<TResourceStream>(rtl::MainInstance(), u"SKIN", RT_RCDATA);
}

UnicodeString TRUKSkinManager::GetSupportsExts() const {
    UnicodeString result;
    for (TRUKSkinFormatClass format : formats_) {
        // The star and the semicolon make the search compare whole masks: "*.tuz;" is not found
        // inside "*.tuz3;". Formats that share an extension add it once.
        const UnicodeString mask = u"*" + format->GetExt() + u";";
        if (result.find(mask) == UnicodeString::npos) result += mask;
    }
    return result;
}

bool TRUKSkinManager::InstallSkin(const UnicodeString& fileName) {
    if (!WideIsOurFile(GetSupportsExts(), fileName)) return false;
    const UnicodeString target = ConfigGetPath(ZOLV_PATH_PROFILE_SKINS) + WideExtractFileName(fileName);
    // Linux names are case-sensitive: only the very same name is the file itself.
    if (target == fileName) return true;
    // Only a package that reads as a skin is copied in: a damaged one would replace a good copy
    // of the same name, or stand in the list as a skin that never loads.
    {
        // A full load into a throwaway skin, conversion included, so a package that no converter
        // chain brings to the current version is refused as well. The inner block closes the
        // stream before the file is copied.
        TRUKSkin probe;
        std::unique_ptr<TStream> stream = StreamCreateReader(fileName);
        if (!stream || !LoadSkin(stream.get(), &probe)) return false;
    }
    // The copy replaces an installed one whole or not at all: deleting it first lost it when the
    // copy then failed.
    if (WideFileExists(target)) WideFileSetAttr(target, 0);
    return WideCopyFile(fileName, target, false);
}

bool TRUKSkinManager::InstallSkins(const std::vector<UnicodeString>& fileNames) {
    bool any = false;
    for (const UnicodeString& name : fileNames)
        any = InstallSkin(name) || any;
    return any;
}

void TRUKSkinManager::Enumerate(const TRUKSkinEnumerateProc& callback) {
    const UnicodeString exts = GetSupportsExts();
    std::vector<UnicodeString> names;
    for (Integer pathID : {ZOLV_PATH_PROFILE_SKINS, ZOLV_PATH_SKINS}) {
        std::unique_ptr<TVUXFindFileInfo> info;
        if (!WideFindFileFirst(ConfigGetPath(pathID), exts, TVUXFindFileObjects{ffoFile}, info)) continue;
        do {
            // A name found in both folders is reported once, which fits GetFullFileName, where the
            // user's copy hides the program's.
            if (std::find(names.begin(), names.end(), info->FileName) == names.end())
                names.push_back(info->FileName);
        } while (WideFindFileNext(info));
    }
    std::sort(names.begin(), names.end(),
              [](const UnicodeString& a, const UnicodeString& b) { return WideLogicalCompare(a, b) < 0; });
    // The empty name stands for the built-in skin and comes first, whether or not the resource
    // exists. Both folder searches have ended by now, so the callback does not run in the middle
    // of one.
    callback(UnicodeString());
    for (const UnicodeString& name : names)
        callback(name);
}

// ---- The process-wide manager

namespace {

// The static sits inside a function so that it is constructed on first use. Extensions register
// while the library loads, when a static at file level might not be constructed yet; the extension
// list below is held the same way.
std::unique_ptr<TRUKSkinManager>& SkinManagerSlot() {
    static std::unique_ptr<TRUKSkinManager> manager;
    return manager;
}

struct TSkinManagerExtension {
    int Order;
    TRUKSkinManagerExtension Add;
};

std::vector<TSkinManagerExtension>& SkinManagerExtensions() {
    static std::vector<TSkinManagerExtension> extensions;
    return extensions;
}

void FinalizeSkins() {
    // Only the manager goes. The extension list stays, so a later call to RUKSkinManager would
    // build a new manager from it.
    SkinManagerSlot().reset();
}

} // namespace

RTL_REGISTER_UNIT("ZOLV.Shared", 702, "RUK.Skins", nullptr, &FinalizeSkins);

TRUKSkinManager* RUKSkinManager() {
    auto& manager = SkinManagerSlot();
    if (!manager) {
        // The slot is filled before the extensions run, so an extension that calls RUKSkinManager
        // gets this object instead of starting a second one.
        manager = std::make_unique<TRUKSkinManager>();
        // The containers in the order of their units, then the converters of older skins.
        for (const TSkinManagerExtension& extension : SkinManagerExtensions())
            extension.Add(*manager);
    }
    return manager.get();
}

void rukRegisterSkinManagerExtension(int order, TRUKSkinManagerExtension extension) {
    auto& extensions = SkinManagerExtensions();
    // upper_bound finds the place after entries of equal order, which keeps their registration
    // order: adding 10 to 10, 10, 100 inserts at index 2.
    auto at = std::upper_bound(extensions.begin(), extensions.end(), order,
                               [](int o, const TSkinManagerExtension& e) { return o < e.Order; });
    extensions.insert(at, TSkinManagerExtension{order, extension});
    // When the manager already exists, the extension is applied at once. What it registers then
    // comes after everything already there, whatever its order value.
    if (TRUKSkinManager* manager = SkinManagerSlot().get()) extension(*manager);
}
