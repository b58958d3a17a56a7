#pragma once
// Skin packages in memory and on disk. A skin is a set of named files (skin images, bitmaps,
// schema XML, TrueType fonts, text) plus its details (name, author, info, preview, version).
// The process-wide manager knows every package format (detected by the first five bytes) and
// every converter between skin versions, finds skins in the user's and the program's skins
// folders, installs package files and converts what it reads to the current version 350.1.
//
// Packages come from outside: the format readers check every size, count and offset against
// what the package holds before allocating anything, and refuse names that could act as paths
// ("", ".", "..", or holding '/', '\' or control characters). Loading never raises: a damaged
// package loads as false.
//
// Threading: main thread; the registries are filled at start-up and only read afterwards, so
// LoadSkinDetails may also run on a scanning thread with a stream and details of its own.

#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "runtime/controls/VUX.SkinImage.h"
#include "runtime/foundation/VUX.XML.h"
#include "shared/skins/base/RUK.Schema.h"
#include "shared/skins/base/RUK.Types.h"

#include <functional>
#include <memory>
#include <vector>

struct TRUKSkinVersion {
    Word Major = 0;
    Word Minor = 0;

    static constexpr TRUKSkinVersion Create(Word major, Word minor) { return {major, minor}; }
    bool IsEqual(const TRUKSkinVersion& other) const { return Major == other.Major && Minor == other.Minor; }
    bool IsEqualOrNewer(Word major, Word minor) const {
        return Major > major || (Major == major && Minor >= minor);
    }
    void Reset() { Major = Minor = 0; }
    bool operator==(const TRUKSkinVersion&) const = default;
};

// The version every loaded skin is converted to.
inline constexpr TRUKSkinVersion rukDefaultSkinVersion = TRUKSkinVersion::Create(350, 1);

// Four ASCII magic characters and one version byte: the first five bytes of a package.
struct TRUKSkinHeader {
    char Magic[4] = {0, 0, 0, 0};
    Byte Version = 0;

    static TRUKSkinHeader Create(const char (&magic)[5], Byte version);
    bool Compare(const TRUKSkinHeader& other) const;
    // "TUZ3 v6".
    UnicodeString ToString() const;
    void Reset() { *this = TRUKSkinHeader(); }
};

class TRUKSkinDetails {
public:
    TRUKSkinDetails();
    TRUKSkinDetails(const TRUKSkinDetails&) = delete;
    TRUKSkinDetails& operator=(const TRUKSkinDetails&) = delete;

    UnicodeString Author;
    UnicodeString Info;
    UnicodeString Name;
    TRUKSkinVersion Version;
    // Empty (0 x 0) when the skin has no preview.
    TRUKBitmap& Preview() { return *preview_; }
    const TRUKBitmap& Preview() const { return *preview_; }

    // Nil clears.
    void Assign(const TRUKSkinDetails* source);
    void Clear();

private:
    std::unique_ptr<TRUKBitmap> preview_;
};

enum TRUKSkinFileType { sftUnknown, sftImage, sftSchema, sftFont, sftBitmap };

class TRUKSkinFile {
public:
    explicit TRUKSkinFile(const UnicodeString& name);
    TRUKSkinFile(const TRUKSkinFile&) = delete;
    TRUKSkinFile& operator=(const TRUKSkinFile&) = delete;

    UnicodeString Name;
    // Rewound to 0.
    TMemoryStream* GetData();
    Int64 GetSize() const;
    bool CompareByData(const TRUKSkinFile& other) const;
    // By extension, ignoring case: ".vdimg", ".xml", ".ttf", ".bmp".
    TRUKSkinFileType GetType() const;

private:
    std::unique_ptr<TMemoryStream> data_;
};

// Whether a name taken from a package may name a file of it: not empty, not "." or "..", no
// path delimiter and no control character.
bool rukIsValidSkinFileName(const UnicodeString& name);

// The files of a skin, sorted by name in the user's locale ignoring case.
class TRUKSkinFiles {
public:
    TRUKSkinFiles() = default;
    TRUKSkinFiles(const TRUKSkinFiles&) = delete;
    TRUKSkinFiles& operator=(const TRUKSkinFiles&) = delete;

    Integer Count() const { return static_cast<Integer>(items_.size()); }
    TRUKSkinFile* Item(Integer index) const { return items_[static_cast<std::size_t>(index)].get(); }

    // The index of the name, or false and the index where it would go.
    bool Find(const UnicodeString& name, Integer& index) const;
    TRUKSkinFile* Find(const UnicodeString& name) const;
    // The file's rewound data.
    bool Find(const UnicodeString& name, TMemoryStream*& data) const;
    bool Exists(const UnicodeString& name) const;

    // An existing file of that name is emptied and returned.
    TRUKSkinFile* Add(const UnicodeString& name);
    // Copies size bytes from the stream's position (EReadError when it holds fewer).
    TRUKSkinFile* Add(const UnicodeString& name, Int64 size, TStream* stream);
    // Under the path's file name; false when the file cannot be read.
    bool AddFromFile(const UnicodeString& path);
    void Remove(TRUKSkinFile* file);
    void Remove(const UnicodeString& name);
    void Rename(const UnicodeString& oldName, const UnicodeString& newName);
    void Clear() { items_.clear(); }

    // The list form: int32 count, then per file its name (16-bit length and UTF-16 units), an
    // int32 size and the bytes. Loading checks every count and size against the stream.
    void LoadFromStream(TStream* stream);
    void SaveToStream(TStream* stream) const;

private:
    std::vector<std::unique_ptr<TRUKSkinFile>> items_;
};

// The files of a skin read as resources by name without extension.
class TRUKSkinResources : public TRUKSchemaResources {
public:
    TRUKSkinResources() = default;
    TRUKSkinResources(const TRUKSkinResources&) = delete;
    TRUKSkinResources& operator=(const TRUKSkinResources&) = delete;

    TRUKSkinFiles& Files() { return files_; }
    const TRUKSkinFiles& Files() const { return files_; }

    void LoadBitmap(const UnicodeString& name, TVUXBitmap& bitmap) const override;
    void SaveBitmap(const UnicodeString& name, const TVUXBitmap& bitmap) override;
    void LoadImage(const UnicodeString& name, TVUXSkinImage& image) const override;
    void SaveImage(const UnicodeString& name, TVUXSkinImage& image) override;
    std::unique_ptr<TVUXXMLDocument> LoadSchema(const UnicodeString& name) const override;
    void LoadSchema(const UnicodeString& name, TVUXXMLDocument& document) const override;
    void SaveSchema(const UnicodeString& name, TVUXXMLDocument& document) override;

private:
    TRUKSkinFiles files_;
};

class TRUKSkin {
public:
    TRUKSkin() = default;
    TRUKSkin(const TRUKSkin&) = delete;
    TRUKSkin& operator=(const TRUKSkin&) = delete;

    TRUKSkinDetails& Details() { return details_; }
    TRUKSkinResources& Resources() { return resources_; }
    TRUKSkinFiles& Files() { return resources_.Files(); }
    void Clear();

private:
    TRUKSkinDetails details_;
    TRUKSkinResources resources_;
};

// A font of a skin, registered as a font private to this process while the object lives.
class TRUKSkinFont {
public:
    // Registers the stream's whole bytes; keepData keeps a copy of them for GetData.
    TRUKSkinFont(TMemoryStream* data, const UnicodeString& fileName, bool keepData);
    ~TRUKSkinFont();
    TRUKSkinFont(const TRUKSkinFont&) = delete;
    TRUKSkinFont& operator=(const TRUKSkinFont&) = delete;

    // The package file name.
    UnicodeString FileName;
    // From the font's name table, or the file name without extension when the bytes registered
    // no font or have no Windows family name.
    UnicodeString FontName;
    // The kept bytes rewound, or null.
    TMemoryStream* GetData();
    bool Registered() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
    std::unique_ptr<TMemoryStream> data_;
};

class TRUKSkinFonts {
public:
    explicit TRUKSkinFonts(bool keepData) : keepData_(keepData) {}
    TRUKSkinFonts(const TRUKSkinFonts&) = delete;
    TRUKSkinFonts& operator=(const TRUKSkinFonts&) = delete;

    Integer Count() const { return static_cast<Integer>(items_.size()); }
    TRUKSkinFont* Item(Integer index) const { return items_[static_cast<std::size_t>(index)].get(); }
    bool KeepData() const { return keepData_; }

    TRUKSkinFont* Add(TRUKSkinFile* file);
    // Loads the file (EFOpenError when it cannot be read) under its file name.
    TRUKSkinFont* Add(const UnicodeString& path);
    TRUKSkinFont* Add(TMemoryStream* data, const UnicodeString& fileName);
    // Adds every ".ttf" file of the skin.
    void Load(TRUKSkin* skin);
    // Adds every font's kept bytes to the skin's files under its file name.
    void Save(TRUKSkin* skin) const;
    // Rebuilds from the other list's kept bytes; ERUKException "Cannot assign font,
    // TRUKSkinFont.Data is nil" (nothing changed) when a font kept none.
    void Assign(const TRUKSkinFonts& source);
    void Clear() { items_.clear(); }

private:
    bool keepData_;
    std::vector<std::unique_ptr<TRUKSkinFont>> items_;
};

// A read-only stream over memory it does not own; positions are clamped to 0..size.
class TRUKMappedStream : public TStream {
    ZOLV_CLASS(TRUKMappedStream, TStream)
public:
    TRUKMappedStream(const void* data, Integer size);

    Int64 Read(void* buffer, Int64 count) override;
    // Writes nothing.
    Int64 Write(const void* buffer, Int64 count) override;
    Int64 Seek(Int64 offset, TSeekOrigin origin) override;
    using TStream::Read;
    using TStream::Write;
    Int64 Size() override { return size_; }
    const Byte* Memory() const { return data_; }

private:
    const Byte* data_;
    Integer size_;
    Integer position_ = 0;
};

// A package format. Formats keep no state: each class has one shared instance, its class
// reference.
class TRUKSkinFormat : public TObject {
    ZOLV_CLASS(TRUKSkinFormat, TObject)
public:
    // The extension with its dot.
    virtual UnicodeString GetExt() const = 0;
    virtual TRUKSkinHeader Header() const = 0;
    // The stream stands after the five header bytes.
    virtual void Load(TStream* stream, TRUKSkin* skin) const = 0;
    // Loads a whole temporary skin and copies its details.
    virtual void LoadDetails(TStream* stream, TRUKSkinDetails* details) const;
    // ENotSupportedException "<class name>.Save".
    virtual void Save(TStream* stream, TRUKSkin* skin) const;
};
using TRUKSkinFormatClass = const TRUKSkinFormat*;

template <class T> TRUKSkinFormatClass rukSkinFormatClass() {
    static const T instance;
    return &instance;
}

// A converter changes a skin of its source version in place into its target version.
class TRUKSkinConverter : public TObject {
    ZOLV_CLASS(TRUKSkinConverter, TObject)
public:
    explicit TRUKSkinConverter(TRUKSkin* skin) : skin_(skin) {}
    virtual void Convert() = 0;
    TRUKSkin* Skin() const { return skin_; }
    TRUKSkinResources* Resources() const { return &skin_->Resources(); }

private:
    TRUKSkin* skin_;
};

// A converter's class reference: its class operations and its constructor.
struct TRUKSkinConverterClassInfo {
    TRUKSkinVersion (*SourceVersion)();
    TRUKSkinVersion (*TargetVersion)();
    std::unique_ptr<TRUKSkinConverter> (*Create)(TRUKSkin* skin);
};
using TRUKSkinConverterClass = const TRUKSkinConverterClassInfo*;

// T has static SourceVersion() and TargetVersion() and a constructor taking the skin.
template <class T> TRUKSkinConverterClass rukSkinConverterClass() {
    static const TRUKSkinConverterClassInfo info{
        &T::SourceVersion, &T::TargetVersion,
        [](TRUKSkin* skin) -> std::unique_ptr<TRUKSkinConverter> { return std::make_unique<T>(skin); }};
    return &info;
}

using TRUKSkinFormatList = std::vector<TRUKSkinFormatClass>;
using TRUKSkinConverterList = std::vector<TRUKSkinConverterClass>;

// A skin file name without folder; empty for the built-in skin.
using TRUKSkinEnumerateProc = std::function<void(const UnicodeString& fileName)>;

class TRUKSkinManager {
public:
    TRUKSkinManager();
    TRUKSkinManager(const TRUKSkinManager&) = delete;
    TRUKSkinManager& operator=(const TRUKSkinManager&) = delete;

    // Appended in registration order; a class registered again is not listed twice.
    void RegisterFormat(TRUKSkinFormatClass format);
    void RegisterConverter(TRUKSkinConverterClass converter);
    void UnregisterConverter(TRUKSkinConverterClass converter);
    const TRUKSkinFormatList& Formats() const { return formats_; }
    const TRUKSkinConverterList& Converters() const { return converters_; }
    // The first registered format with this header, or nil.
    TRUKSkinFormatClass FindFormat(const TRUKSkinHeader& header) const;

    bool LoadSkin(const UnicodeString& fileName, TRUKSkin* skin);
    bool LoadSkin(TStream* stream, TRUKSkin* skin);
    bool LoadSkinDetails(const UnicodeString& fileName, TRUKSkinDetails* details);
    // Copies a package that reads as a skin into the profile's skins folder (a damaged one is
    // refused and an installed copy of the same name kept).
    bool InstallSkin(const UnicodeString& fileName);
    bool InstallSkins(const std::vector<UnicodeString>& fileNames);
    void Enumerate(const TRUKSkinEnumerateProc& callback);
    bool ConvertSkin(const TRUKSkinVersion& target, TRUKSkin* skin);
    bool CanConvertSkinTo(const TRUKSkinVersion& target, const TRUKSkinVersion& source) const;

    UnicodeString GetFullFileName(const UnicodeString& name) const;
    // Empty name: the built-in skin (resource "SKIN" of the program); null when not there.
    std::unique_ptr<TStream> CreateSkinStream(const UnicodeString& name) const;
    // "*.tuz3;*.tuz2;".
    UnicodeString GetSupportsExts() const;

protected:
    bool InternalLoadSkin(TStream* stream, TRUKSkin* skin, TRUKSkinDetails* details);

private:
    TRUKSkinConverterClass FindConverter(const TRUKSkinVersion& source) const;

    TRUKSkinFormatList formats_;
    TRUKSkinConverterList converters_;
};

// The process-wide manager with the built-in formats registered, made on first use.
TRUKSkinManager* RUKSkinManager();
// The container formats and the converters add themselves to the process-wide manager when it
// is made, in ascending order (registration order among equal ones): the formats' units from 10
// on, the converters at 100. Registered while the library loads.
using TRUKSkinManagerExtension = void (*)(TRUKSkinManager& manager);
void rukRegisterSkinManagerExtension(int order, TRUKSkinManagerExtension extension);
