#pragma once
// The tag library's skeleton: a tag (TQEKTag, one tag of one file, itself a file-information
// record), the tags container (TQEKTagsContainer, one audio file seen as its tags plus stream
// properties, with its read, mix, save and rename flow) and the process-wide tags manager
// (TQEKTagsManager) that keeps the registry of container classes and finds the container for a
// file by extension, by content or by caller data.
//
// Files are read as hostile: a reader that does not recognise its format, or meets damage it
// cannot read past, answers false and the manager tries the next class; nothing here reports
// malformed data to the user. Saves go through TQEKSaveStream, so the old file stays whole until
// the new content is complete (see QEK.Core.Saving.h).
//
// Threading: no locks. A container and its tags belong to one thread at a time. The registry is
// filled at start-up on the main thread (static registrations are applied when the manager is
// first made) and only read afterwards; Find and GetInfo keep no state between calls.

#include "platform/rtl/Sets.h"
#include "runtime/audioinfo/NUQ.FileInfo.h"
#include "runtime/audioinfo/QEK.Core.Strings.h"
#include "runtime/foundation/VUX.Classes.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

class TStream;

enum TQEKTagAttribute : Byte {
    atoPlacedAtFileBeginning,
    atoAnsiEncoding,
    atoAdditionalFields,
    atoCueSheetField,
    atoImageField,
};
using TQEKTagAttributes = TSet<TQEKTagAttribute, Byte>;

// The values of a tag as its last read left them.
struct TQEKTagValues {
    std::array<UnicodeString, NUQFileInfoStringCount> Strings;
    float AlbumGain = 0, AlbumPeak = 0, TrackGain = 0, TrackPeak = 0;
    SmallInt BPM = 0;
    Integer Mark = 0;
    ComPtr<INUQImageContainer> AlbumArt;
};

// One tag of one file.
class TQEKTag : public TNUQFileInfo {
    ZOLV_CLASS(TQEKTag, TNUQFileInfo)
public:
    TQEKTag();
    ~TQEKTag() override;

    // Set by the tag editor: the writer removes the tag instead of writing it.
    bool MarkedForDeletion = false;
    // What the format can hold.
    TQEKTagAttributes Attributes;
    // "ID3v1", "ID3v2", "APE", ...
    UnicodeString Name;
    // Bytes the tag takes in the file as the last read found them; 0 without a tag.
    Integer Size = 0;
    // Set by the tag editor when the user typed into this tag himself (its own page): a tag the
    // file does not have yet is then written, or the save is refused with the reason, whatever
    // the container would do for a tag it only got values for.
    bool Requested = false;

    // 2 (unsure 8-bit source) with atoAnsiEncoding, else 1.
    Integer GetSourceEncoding() const override;

    // Readers call KeepAsRead when they are done, so that writers can tell what the user edited
    // from what was read and write the rest back exactly as it stood. A tag that was never read
    // (made by an encoder, say) has nothing as read: every value counts as edited.
    void KeepAsRead();
    bool HasAsRead() const { return asRead_ != nullptr; }
    const TQEKTagValues* AsRead() const { return asRead_.get(); }
    bool StringAsRead(Integer index) const;
    bool TrackNumberAsRead() const;
    bool TrackTotalAsRead() const;
    bool DiskNumberAsRead() const;
    bool DiskTotalAsRead() const;
    bool AlbumGainAsRead() const { return asRead_ && asRead_->AlbumGain == GetAlbumGain(); }
    bool AlbumPeakAsRead() const { return asRead_ && asRead_->AlbumPeak == GetAlbumPeak(); }
    bool TrackGainAsRead() const { return asRead_ && asRead_->TrackGain == GetTrackGain(); }
    bool TrackPeakAsRead() const { return asRead_ && asRead_->TrackPeak == GetTrackPeak(); }
    bool BPMAsRead() const { return asRead_ && asRead_->BPM == GetBPM(); }
    bool MarkAsRead() const { return asRead_ && asRead_->Mark == GetMark(); }
    // The same picture bytes (or no picture either time).
    bool AlbumArtAsRead() const;
    // Every text, number, the mark and the picture as read.
    bool AllAsRead() const;

protected:
    void DoAssign(TNUQCustomFileInfo* source) override;

    // A text as read from the file. When the record cannot keep it as it is (too long for the
    // field, or with a TAB it turns into a space) the whole text is kept beside it, so that
    // writing the tag back loses nothing unless the field was changed.
    void SetStringFromFile(Integer index, const UnicodeString& text);
    // The text to write: the whole one read while the field still holds what the record made of it.
    UnicodeString GetStringForFile(Integer index) const;

private:
    struct TKeptText {
        UnicodeString Stored;
        UnicodeString Original;
    };
    std::array<TKeptText, NUQFileInfoStringCount> kept_;
    std::shared_ptr<const TQEKTagValues> asRead_;
};

enum TQEKTagsContainerAttribute : Byte {
    tcaVirtual,
    tcaReadOnly,
    tcaCanCheckByContent,
    tcaAlbumArtSupports,
    tcaCueSheetSupports,
    tcaLyricsSupports,
};
using TQEKTagsContainerAttributes = TSet<TQEKTagsContainerAttribute, Byte>;

class TQEKTagsContainer;

// A container class as the registry sees it: its class operations and its virtual constructor.
struct TQEKTagsContainerClassInfo {
    const char16_t* ClassName;
    TQEKTagsContainerAttributes (*Attributes)();
    UnicodeString (*SupportsExts)();
    std::unique_ptr<TQEKTagsContainer> (*New)();
};
using TQEKTagsContainerClass = const TQEKTagsContainerClassInfo*;

// The class record of a container class T (with static ClassAttributes and ClassSupportsExts).
template <class T> TQEKTagsContainerClass QEKContainerClass() {
    static const TQEKTagsContainerClassInfo info{
        T::ClassNameW, &T::ClassAttributes, &T::ClassSupportsExts,
        []() -> std::unique_ptr<TQEKTagsContainer> { return std::make_unique<T>(); }};
    return &info;
}

class TQEKTagsContainer : public TVUXUnknownObject {
    ZOLV_CLASS(TQEKTagsContainer, TVUXUnknownObject)
public:
    static constexpr const char16_t* ClassNameW = u"TQEKTagsContainer";

    // The virtual constructor: an empty container; subclasses register their tags here.
    TQEKTagsContainer();
    ~TQEKTagsContainer() override;

    // The rest of the two reading constructors. Over a file: unless the class is virtual, opens
    // it read-only and reads; a file that cannot be opened leaves the container empty and
    // not loaded. Over a stream: FileSize is the stream's size, FileName stays empty.
    // Virtual, as the constructor over a file is: a virtual class (one over caller data) finishes
    // its construction here.
    virtual void Load(const UnicodeString& fileName, TObject* userData);
    void Load(TStream* stream, TObject* userData);
    // A new container of the class over a file or a stream.
    static std::unique_ptr<TQEKTagsContainer> Create(TQEKTagsContainerClass cls,
                                                     const UnicodeString& fileName, TObject* userData);
    static std::unique_ptr<TQEKTagsContainer> Create(TQEKTagsContainerClass cls, TStream* stream,
                                                     TObject* userData);

    // Parses the file, filling the tags and StreamInfo.
    virtual bool DataRead(TStream* stream);
    // Writes every tag into the stream of the file being saved.
    virtual bool DataWrite(TStream* stream);
    // The format name from the file name's extension ("MP3").
    virtual UnicodeString GetFormatType() const;
    // The single record that stands for the file (see Mixing).
    virtual void GetMixedInfo(TNUQFileInfo* info);
    // FileName and every tag's file name; the file itself is moved by the caller.
    virtual void Rename(const UnicodeString& newFileName);
    // False without a file name and for virtual and read-only classes. A file that cannot be
    // opened, a writer that cannot find its data again or refuses the save, and errors while
    // writing raise with the reason (the old file then stays whole): a save never fails unsaid.
    virtual bool SaveChanges();
    virtual TQEKTagsContainerAttributes GetAttributes() const { return ClassAttributes(); }

    // The class operations.
    static TQEKTagsContainerAttributes ClassAttributes();
    static UnicodeString ClassSupportsExts() { return {}; }

    // Creates a tag of that class, appends it and returns it.
    template <class T> T* RegisterTag() {
        auto tag = std::make_unique<T>();
        T* raw = tag.get();
        tags_.push_back(std::move(tag));
        return raw;
    }

    Integer GetCount() const { return Integer(tags_.size()); }
    TQEKTag* GetTagItem(Integer index) const;
    bool GetTagByName(const UnicodeString& name, TQEKTag*& tag) const;
    // The bytes of the file that are not audio.
    Int64 GetTagsSize() const;
    // StreamInfo, FileName and FileSize into every tag.
    void SynchronizeFileInfo();

    TVUXProgressEvent OnProgress;
    TNUQStreamInfo StreamInfo;
    UnicodeString FileName;
    Int64 FileSize = 0;
    bool IsVBR = false;
    TObject* UserData = nullptr;
    bool Loaded = false;

protected:
    void DoDataRead(TStream* stream);

private:
    std::vector<std::unique_ptr<TQEKTag>> tags_;
};

enum TQEKTagsManagerSearchMode : Byte {
    msmByExt,
    msmByDoubleExt,
    msmByContent,
    msmByUserData,
    msmByContentForced,
};

// Builds a container of a class (over a file name or a stream, with the caller's user data).
using TQEKTagsContainerCreateProc = std::function<std::unique_ptr<TQEKTagsContainer>(TQEKTagsContainerClass)>;

class TQEKTagsManager : public TVUXUnknownObject {
    ZOLV_CLASS(TQEKTagsManager, TVUXUnknownObject)
public:
    TQEKTagsManager();
    ~TQEKTagsManager() override;

    void RegisterContainer(TQEKTagsContainerClass cls);
    // Removes its first occurrence.
    void UnregisterContainer(TQEKTagsContainerClass cls);
    // Adds a name when absent, keeping the names in logical order.
    void RegisterTag(const UnicodeString& name);
    UnicodeString GetTagName(Integer index) const;
    Integer GetTagNameCount() const;
    Integer GetContainerCount() const { return Integer(containers_.size()); }
    TQEKTagsContainerClass GetContainer(Integer index) const;

    // Every class's extensions in registry order (duplicates kept).
    UnicodeString GetSupportExts() const;
    // Those of the classes without tcaReadOnly.
    UnicodeString GetSupportExtsForEditing() const;
    // Those of the classes with the attribute.
    UnicodeString GetSupportExtsWith(Integer attribute) const;

    bool Find(const UnicodeString& fileName, std::unique_ptr<TQEKTagsContainer>& container,
              TObject* userData = nullptr) const;
    // The hint chooses by extension; with probeContent and no hint the classes that cannot tell
    // their format by content are tried last.
    bool Find(TStream* stream, std::unique_ptr<TQEKTagsContainer>& container, TObject* userData,
              const UnicodeString& fileNameHint, bool probeContent) const;
    // The mixed record of the file; the caller owns the tag.
    bool GetInfo(const UnicodeString& fileName, std::unique_ptr<TQEKTag>& tag) const;
    bool GetInfo(TStream* stream, std::unique_ptr<TQEKTag>& tag, const UnicodeString& fileNameHint) const;

    bool TryToCreate(std::unique_ptr<TQEKTagsContainer>& container, const UnicodeString& fileName,
                     const TQEKTagsContainerCreateProc& create, TQEKTagsManagerSearchMode mode) const;
    // Every mode in order (the double extension first when there is one).
    bool TryToCreate(std::unique_ptr<TQEKTagsContainer>& container, const UnicodeString& fileName,
                     const TQEKTagsContainerCreateProc& create) const;

private:
    std::vector<TQEKTagsContainerClass> containers_;
    std::unique_ptr<TVUXStringList> tagNames_;
};

// Several values of one field. A text that stands for several values shows them joined by
// "; "; in the fields that may hold several (QEKIsMultiValueField) "; " separates the values of
// an edited text in every container, whatever the field held before, and each container stores
// them in its own form of several values. Free texts (comment, lyrics, cue sheet), the link and
// the track and disk numbers are one value each.
constexpr const char16_t* QEKValueSeparator = u"; ";
bool QEKIsMultiValueField(Integer index);
// The text's values: split at "; " for a multi-value field (trimmed, empty ones dropped), else
// the text alone (none for an empty text).
std::vector<UnicodeString> QEKFieldValues(Integer index, const UnicodeString& text);
// The values joined by "; ", empty ones and repeats left out.
UnicodeString QEKJoinValues(const std::vector<UnicodeString>& values);

// Album art as the encoded bytes a tag holds, and back.
ComPtr<INUQImageContainer> QEKImageFromBytes(std::string_view bytes);
RawByteString QEKImageBytes(INUQImageContainer* image);

// The process-wide manager, made on first use with the classes and tag names the library's
// units registered, freed when the library unloads.
TQEKTagsManager* TagsManager();

// Static registration of a container class or a tag name, applied in ascending order of the key
// when the manager is made (after that at once). The library's keys: containers AIFF 110, APE
// 120, FLAC 130, M4A 140, MP3 150, MusePack 160, OptimFROG 170, Ogg Vorbis 180, Opus 190,
// TAK 200, TTA 210, Wave 220, WMA 230, WavePack 240, WavePack4 250; tag names ID3v2 10,
// ID3v1 20, APE 30, Vorbis 40, M4A 50, WMA 60.
class TQEKTagsRegistration {
public:
    TQEKTagsRegistration(Integer order, TQEKTagsContainerClass cls);
    TQEKTagsRegistration(Integer order, const char16_t* tagName);
};
