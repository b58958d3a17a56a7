/*
 * Holds what tag formats share: picture and multi-value helpers, the record of one tag, and the
 * container that loads and saves a file's tags. Load leads through DoDataRead to the format's
 * DataRead, and on success the container's name, size and stream data are copied into its tags. A
 * tag remembers its values as read and the original form of texts that changed on storing, so a
 * writer can tell edits from untouched fields. SaveChanges lets DataWrite edit a save stream in
 * memory and then commits it.
 */
#include "runtime/audioinfo/QEK.Core.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/audioinfo/NUQ.FileReadStream.h"
#include "runtime/audioinfo/QEK.Core.Saving.h"
#include "runtime/foundation/VUX.FileUtils.h"

#include <algorithm>
#include <typeinfo>

ZOLV_CLASS_IMPL(TQEKTag)
ZOLV_CLASS_IMPL(TQEKTagsContainer)

ComPtr<INUQImageContainer> QEKImageFromBytes(std::string_view bytes) {
    // The smart pointer takes hold of the new object before any bytes are written, so an exception
    // from the write still releases it.
    auto* image = new TNUQImageContainer();
    ComPtr<INUQImageContainer> result(image);
    image->GetData()->WriteBuffer(bytes.data(), Int64(bytes.size()));
    // Writing leaves the position at the end; without the rewind, a consumer reading from the
    // current position would find no data.
    image->GetData()->SetPosition(0);
    return result;
}

RawByteString QEKImageBytes(INUQImageContainer* image) {
    if (!image || image->GetDataSize() <= 0) return {};
    return RawByteString(static_cast<const char*>(image->GetDataPtr()), std::size_t(image->GetDataSize()));
}

// The listed fields hold one text, in which a separator is ordinary content. An index outside the
// field range also gives false.
bool QEKIsMultiValueField(Integer index) {
    switch (index) {
    case fisComment:
    case fisCueSheet:
    case fisLink:
    case fisLyrics:
    case fisTrack:
    case fisDisk:
        return false;
    default:
        return index >= 0 && index < NUQFileInfoStringCount;
    }
}

// A single-value field passes through whole and untrimmed. Other texts are split, trimmed and
// freed of empty parts, so "A", an empty part and "B" give two values. Duplicates stay here;
// QEKJoinValues is what drops them.
std::vector<UnicodeString> QEKFieldValues(Integer index, const UnicodeString& text) {
    std::vector<UnicodeString> out;
    if (!QEKIsMultiValueField(index)) {
        if (!text.empty()) out.push_back(text);
        return out;
    }
    const UnicodeString sep = QEKValueSeparator;
    for (std::size_t from = 0;;) {
        const std::size_t at = text.find(sep, from);
        const UnicodeString part = WideTrim(text.substr(from, at == UnicodeString::npos ? at : at - from));
        if (!part.empty()) out.push_back(part);
        if (at == UnicodeString::npos) break;
        // When the text ends with a separator, from now equals its length. substr allows that and
        // returns an empty part, which is dropped before the loop ends.
        from = at + sep.size();
    }
    return out;
}

// Keeps the first of equal values and their order: "A", "", "B", "A" joins as A and B. The
// comparison is exact, so "Rock" and "rock" both stay.
UnicodeString QEKJoinValues(const std::vector<UnicodeString>& values) {
    UnicodeString joined;
    std::vector<const UnicodeString*> seen;
    for (const UnicodeString& v : values) {
        if (v.empty() ||
            std::any_of(seen.begin(), seen.end(), [&](const UnicodeString* s) { return *s == v; }))
            continue;
        // Stores a pointer to the caller's element, not a copy. It stays valid because the vector
        // is not changed during the loop.
        seen.push_back(&v);
        joined += (joined.empty() ? u"" : QEKValueSeparator) + v;
    }
    return joined;
}

// --- TQEKTag --------------------------------------------------------------------------------

TQEKTag::TQEKTag() : Attributes{atoAdditionalFields, atoCueSheetField, atoImageField} {}

TQEKTag::~TQEKTag() = default;

Integer TQEKTag::GetSourceEncoding() const {
    return Attributes.Contains(atoAnsiEncoding) ? NUQSourceEncodingUnsure : NUQSourceEncodingReliable;
}

void TQEKTag::DoAssign(TNUQCustomFileInfo* source) {
    TNUQFileInfo::DoAssign(source);
    auto* tag = dynamic_cast<TQEKTag*>(source);
    if (tag) {
        Size = tag->Size;
        Requested = tag->Requested;
        kept_ = tag->kept_;
    }
    // Values as read belong to the fields a format read them from: a record of another kind
    // brings none, and then every value counts as edited.
    if (tag && typeid(*tag) == typeid(*this))
        asRead_ = tag->asRead_;
    else
        asRead_.reset();
}

// Call this once the reader has set its fields, since whatever they hold now becomes the state
// that counts as unedited. A new snapshot replaces the old one instead of changing it, so a tag
// that got the old one through DoAssign is unaffected.
void TQEKTag::KeepAsRead() {
    auto v = std::make_shared<TQEKTagValues>();
    for (Integer i = 0; i < NUQFileInfoStringCount; ++i)
        v->Strings[std::size_t(i)] = GetString(i);
    v->AlbumGain = GetAlbumGain();
    v->AlbumPeak = GetAlbumPeak();
    v->TrackGain = GetTrackGain();
    v->TrackPeak = GetTrackPeak();
    v->BPM = GetBPM();
    v->Mark = GetMark();
    v->AlbumArt = GetAlbumArt();
    asRead_ = std::move(v);
}

bool TQEKTag::StringAsRead(Integer index) const {
    return asRead_ && index >= 0 && index < NUQFileInfoStringCount &&
           asRead_->Strings[std::size_t(index)] == GetString(index);
}

namespace {

// The number and total parts of a Track or Disk text, as the record splits them.
UnicodeString NumberOf(const UnicodeString& s) {
    // Without a slash, find returns npos and the whole text is the number: "3/12" gives "3" and
    // "7" gives "7".
    return s.substr(0, s.find(u'/'));
}
// "3/12" gives "12"; "3/" and "3" both give an empty total. Splitting lets a change from "3/12" to
// "3/13" count as an edit of the total alone.
UnicodeString TotalOf(const UnicodeString& s) {
    const std::size_t slash = s.find(u'/');
    return slash == UnicodeString::npos ? UnicodeString() : s.substr(slash + 1);
}

} // namespace

bool TQEKTag::TrackNumberAsRead() const {
    return asRead_ && NumberOf(asRead_->Strings[fisTrack]) == GetTrackNumber();
}
bool TQEKTag::TrackTotalAsRead() const {
    return asRead_ && TotalOf(asRead_->Strings[fisTrack]) == GetTrackTotal();
}
bool TQEKTag::DiskNumberAsRead() const {
    return asRead_ && NumberOf(asRead_->Strings[fisDisk]) == GetDiskNumber();
}
bool TQEKTag::DiskTotalAsRead() const {
    return asRead_ && TotalOf(asRead_->Strings[fisDisk]) == GetDiskTotal();
}

bool TQEKTag::AllAsRead() const {
    if (!asRead_) return false;
    for (Integer i = 0; i < NUQFileInfoStringCount; ++i)
        if (!StringAsRead(i)) return false;
    return AlbumGainAsRead() && AlbumPeakAsRead() && TrackGainAsRead() && TrackPeakAsRead() && BPMAsRead() &&
           MarkAsRead() && AlbumArtAsRead();
}

bool TQEKTag::AlbumArtAsRead() const {
    if (!asRead_) return false;
    const ComPtr<INUQImageContainer>& now = GetAlbumArt();
    const ComPtr<INUQImageContainer>& then = asRead_->AlbumArt;
    // Two missing pictures count as unchanged; a picture added or removed counts as an edit.
    if (!now || !then) return !now && !then;
    // The same container counts as unchanged without a look at its contents, so a new picture has
    // to arrive in a container of its own to be noticed.
    return now.Get() == then.Get() || TNUQImageContainerHelper::Compare(now.Get(), then.Get());
}

void TQEKTag::SetStringFromFile(Integer index, const UnicodeString& text) {
    if (index < 0 || index >= NUQFileInfoStringCount) return;
    SetString(index, text);
    // Reads the field back because SetString may store a different text. The pair is then kept for
    // GetStringForFile; when both texts agree, the entry is cleared so that no earlier pair
    // survives.
    const UnicodeString& stored = GetString(index);
    if (stored == text)
        kept_[std::size_t(index)] = {};
    else
        kept_[std::size_t(index)] = {stored, text};
}

UnicodeString TQEKTag::GetStringForFile(Integer index) const {
    if (index < 0 || index >= NUQFileInfoStringCount) return {};
    const TKeptText& k = kept_[std::size_t(index)];
    const UnicodeString& current = GetString(index);
    // The original goes back to the file as long as the field still holds what was stored for it.
    // After an edit the two differ and the current text is used.
    return !k.Original.empty() && current == k.Stored ? k.Original : current;
}

// --- TQEKTagsContainer ----------------------------------------------------------------------

TQEKTagsContainer::TQEKTagsContainer() = default;

TQEKTagsContainer::~TQEKTagsContainer() = default;

TQEKTagsContainerAttributes TQEKTagsContainer::ClassAttributes() {
    return {tcaCanCheckByContent, tcaAlbumArtSupports, tcaLyricsSupports};
}

void TQEKTagsContainer::Load(const UnicodeString& fileName, TObject* userData) {
    // Set before reading, because SynchronizeFileInfo copies the name into the tags.
    FileName = fileName;
    UserData = userData;
    if (GetAttributes().Contains(tcaVirtual)) return;
    // Read through the descriptor, not a mapping: a reader touches a few small places of the
    // file, and mapping, faulting in and unmapping a window for each file costs more than the
    // reads themselves when a library of thousands of files is scanned.
    TNUQFileReadStream stream(fileName);
    if (!stream.GetIsValid()) return;
    FileSize = stream.Size();
    DoDataRead(&stream);
}

void TQEKTagsContainer::Load(TStream* stream, TObject* userData) {
    UserData = userData;
    FileSize = stream->Size();
    if (GetAttributes().Contains(tcaVirtual)) return;
    // Reading starts at the beginning wherever the caller left the stream.
    stream->SetPosition(0);
    DoDataRead(stream);
}

std::unique_ptr<TQEKTagsContainer>
TQEKTagsContainer::Create(TQEKTagsContainerClass cls, const UnicodeString& fileName, TObject* userData) {
    // The container is returned even when nothing could be read, so callers have to look at
    // Loaded.
    auto c = cls->New();
    c->Load(fileName, userData);
    return c;
}

std::unique_ptr<TQEKTagsContainer> TQEKTagsContainer::Create(TQEKTagsContainerClass cls, TStream* stream,
                                                             TObject* userData) {
    auto c = cls->New();
    c->Load(stream, userData);
    return c;
}

void TQEKTagsContainer::DoDataRead(TStream* stream) {
    // Stands outside the try block, so this misuse reaches the caller instead of passing for a
    // damaged file.
    if (GetAttributes().Contains(tcaVirtual)) throw EInvalidOperation(UnicodeString(ClassNameW));
    // A file that ends where its tags say it goes on, or that changes under the mapping, is
    // damage like any other: the container is simply not loaded.
    try {
        Loaded = DataRead(stream);
    } catch (const std::exception&) {
        Loaded = false;
    }
    if (Loaded) SynchronizeFileInfo();
}

bool TQEKTagsContainer::DataRead(TStream*) {
    return false;
}

bool TQEKTagsContainer::DataWrite(TStream*) {
    return false;
}

UnicodeString TQEKTagsContainer::GetFormatType() const {
    return WideExtractFileFormat(FileName);
}

TQEKTag* TQEKTagsContainer::GetTagItem(Integer index) const {
    return index >= 0 && index < GetCount() ? tags_[std::size_t(index)].get() : nullptr;
}

// The first match in tag order wins. The container keeps ownership of the tag, and the pointer is
// null when no name matches.
bool TQEKTagsContainer::GetTagByName(const UnicodeString& name, TQEKTag*& tag) const {
    for (const auto& t : tags_)
        if (WideSameText(t->Name, name)) {
            tag = t.get();
            return true;
        }
    tag = nullptr;
    return false;
}

Int64 TQEKTagsContainer::GetTagsSize() const {
    Int64 total = 0;
    for (const auto& t : tags_)
        total += t->Size;
    return total;
}

void TQEKTagsContainer::SynchronizeFileInfo() {
    for (const auto& t : tags_) {
        t->SetStreamInfo(StreamInfo);
        t->SetFileName(FileName);
        t->SetFileSize(FileSize);
    }
}

void TQEKTagsContainer::GetMixedInfo(TNUQFileInfo* info) {
    const rtl::UpdateScope update(*info);
    info->Clear();
    info->SetFileName(FileName);
    info->SetFileSize(FileSize);
    info->SetStreamInfo(StreamInfo);
    // Two passes put the tags without atoAnsiEncoding first, wherever they stand in the list;
    // within a pass the list order holds.
    for (const bool ansi : {false, true})
        for (const auto& t : tags_)
            if (t->Attributes.Contains(atoAnsiEncoding) == ansi) info->Mix(t.get(), true);
}

// Changes the recorded names here and in the tags; a later SaveChanges opens the file under the
// new name.
void TQEKTagsContainer::Rename(const UnicodeString& newFileName) {
    FileName = newFileName;
    for (const auto& t : tags_)
        t->SetFileName(newFileName);
}

// Returns false when the container is not one to save: no file name, virtual or read-only.
// Failures after that point are raised as exceptions.
bool TQEKTagsContainer::SaveChanges() {
    const TQEKTagsContainerAttributes attributes = GetAttributes();
    if (FileName.empty() || attributes.Contains(tcaVirtual) || attributes.Contains(tcaReadOnly)) return false;
    WideFileSetAttr(FileName, 0);
    TQEKSaveStream stream(FileName);
    if (!stream.GetIsValid())
        throw EWriteError(u"Cannot save \"" + FileName + u"\": " + rtl::ErrnoMessage(stream.OpenError()));
    // A writer that answers false found the file no longer the one it read.
    if (!DataWrite(&stream))
        QEKRefuseSave(&stream, u"its " + WideExtractFileFormat(FileName) +
                                   u" data could not be found again where the file was read.");
    // Taken before Commit, which finishes the stream. FileSize is assigned afterwards, so it keeps
    // its old value when Commit throws.
    const Int64 newSize = stream.Size();
    stream.Commit(OnProgress, this);
    FileSize = newSize;
    return true;
}
