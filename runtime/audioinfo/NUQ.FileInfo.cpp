/*
 * Keeps what is known about an audio file: texts, gains, tempo, size and stream properties, and in
 * the fuller record also a cover, a mark and custom fields. The texts sit in a compact array
 * addressed through a bit mask. Setters store a value only if it differs and then call Changed,
 * which holds the report back while an update scope is open, so Assign, Mix and Generalize report
 * at most once. These public methods do the checks and the scoping and leave the work to virtual
 * Do methods that the derived record extends. Helpers at the end build display titles, split file
 * names and tell why a file is unreadable.
 */
#include "runtime/audioinfo/NUQ.FileInfo.h"

#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UnicodeConv.h"
#include "platform/rtl/UpdateScope.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

ZOLV_CLASS_IMPL(TNUQCustomFileInfo)
ZOLV_CLASS_IMPL(TNUQFileInfoCustomField)
ZOLV_CLASS_IMPL(TNUQFileInfoCustomFields)
ZOLV_CLASS_IMPL(TNUQFileInfo)
ZOLV_CLASS_IMPL(TNUQChapter)
ZOLV_CLASS_IMPL(TNUQChapters)
ZOLV_CLASS_IMPL(TNUQFileInfoKeeper)

namespace {

// In UTF-16 units: the first limit is for ordinary texts, the second for the long ones picked in
// NUQFileInfoStringLimit.
const Integer StringLimits[2] = {256, 65535};

// Gains and peaks count as equal within 0.0001, or 0.0001 of the smaller magnitude.
bool SameGain(float a, float b) {
    // The larger of the two tolerances applies. For -6.5 and -6.5003 it is 0.00065, so they count
    // as equal; for 0.5 and 0.5003 it is 0.0001, so they do not.
    const double tolerance = std::max(0.0001, 0.0001 * std::min(std::fabs(double(a)), std::fabs(double(b))));
    return std::fabs(double(a) - double(b)) <= tolerance;
}

bool IsAscii(const RawByteString& s) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // the test.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

Integer NUQFileInfoStringLimit(Integer index) {
    return StringLimits[index == fisComment || index == fisCueSheet || index == fisLyrics ? 1 : 0];
}

// ---- TNUQFileInfoTexts ----

TNUQFileInfoTexts& TNUQFileInfoTexts::operator=(const TNUQFileInfoTexts& other) {
    if (this == &other) return *this;
    // The copy is completed in a local array before any member changes, so an allocation failure
    // leaves this object as it was. The new capacity is exactly the number of texts, and the next
    // added one makes the array grow.
    const auto count = std::size_t(std::popcount(other.mask_));
    std::unique_ptr<UnicodeString[]> items;
    if (count > 0) {
        items = std::make_unique<UnicodeString[]>(count);
        std::copy(other.items_.get(), other.items_.get() + count, items.get());
    }
    items_ = std::move(items);
    mask_ = other.mask_;
    capacity_ = Byte(count);
    return *this;
}

// The three members have to move together, because a slot number means something only with the
// mask it was counted from.
void TNUQFileInfoTexts::Swap(TNUQFileInfoTexts& other) noexcept {
    std::swap(items_, other.items_);
    std::swap(mask_, other.mask_);
    std::swap(capacity_, other.capacity_);
}

std::size_t TNUQFileInfoTexts::SlotOf(std::size_t index) const {
    // Counts the texts stored below the index. With texts 1, 4 and 6 present the mask is 1010010
    // in binary; for index 4 the lower four bits hold a single 1, so the text is in slot 1. The
    // index must be below size().
    return std::size_t(std::popcount(unsigned(mask_) & ((1u << index) - 1u)));
}

const UnicodeString& TNUQFileInfoTexts::operator[](std::size_t index) const {
    static const UnicodeString empty;
    // The range test comes first because a shift by 32 or more is undefined. The shared empty text
    // lets a reference be returned in each case; a reference to a stored text holds only until the
    // array is next changed.
    if (index >= size() || (mask_ & (1u << index)) == 0) return empty;
    return items_[SlotOf(index)];
}

// Taking the value as a copy allows one of the array's own texts to be passed, although the
// elements move. A mask bit is set only for a non-empty text, and setting an empty one removes the
// entry.
void TNUQFileInfoTexts::Set(std::size_t index, UnicodeString value) {
    if (index >= size()) return;
    const unsigned bit = 1u << index;
    const std::size_t slot = SlotOf(index);
    const auto count = std::size_t(std::popcount(mask_));
    if (mask_ & bit) {
        if (!value.empty()) {
            items_[slot] = std::move(value);
            return;
        }
        // Closes the gap by moving the later texts down one slot. The freed last slot is blanked
        // to release its text, and the capacity stays for the next addition.
        std::move(items_.get() + slot + 1, items_.get() + count, items_.get() + slot);
        items_[count - 1] = UnicodeString();
        mask_ = Word(mask_ & ~bit);
        return;
    }
    if (value.empty()) return;
    if (count == capacity_) {
        // Grows from 0 to 4 and then doubles, never beyond one slot for each possible text. The
        // index being added is still absent here, so the result is larger than the present count.
        const std::size_t grown = std::min(size(), std::max<std::size_t>(4, count * 2));
        auto items = std::make_unique<UnicodeString[]>(grown);
        std::move(items_.get(), items_.get() + count, items.get());
        items_ = std::move(items);
        capacity_ = Byte(grown);
    }
    // Moves the last text first; going forward, each text would overwrite its neighbour before
    // that one had been moved.
    std::move_backward(items_.get() + slot, items_.get() + count, items_.get() + count + 1);
    items_[slot] = std::move(value);
    mask_ = Word(mask_ | bit);
}

void TNUQFileInfoTexts::Clear() {
    // Frees the array itself, so a cleared record holds no slots.
    items_.reset();
    mask_ = 0;
    capacity_ = 0;
}

// ---- TNUQCustomFileInfo ----

TNUQCustomFileInfo::TNUQCustomFileInfo() = default;
TNUQCustomFileInfo::~TNUQCustomFileInfo() = default;

void TNUQCustomFileInfo::Changed() {
    // Noted before the count is looked at, so a change inside an update scope is remembered until
    // EndUpdate.
    flags_ |= FlagChangePending;
    if (updateCount_ > 0) return;
    // Cleared before the report, so a change made by the handler sets the flag anew and is not
    // lost.
    flags_ &= ~FlagChangePending;
    DoChanged();
}

void TNUQCustomFileInfo::BeginUpdate() {
    ++updateCount_;
}

void TNUQCustomFileInfo::EndUpdate() {
    // An unmatched call is ignored; otherwise the count would leave its range and the pending
    // logic would break.
    if (updateCount_ == 0) return;
    // Only the outermost scope reports, and only if something changed within it.
    if (--updateCount_ == 0 && (flags_ & FlagChangePending)) Changed();
}

const UnicodeString& TNUQCustomFileInfo::GetString(Integer index) const {
    // A negative index turns into one far beyond the texts, which read as empty.
    return strings_[std::size_t(index)];
}

void TNUQCustomFileInfo::SetString(Integer index, const UnicodeString& value) {
    if (index < 0 || index >= NUQFileInfoStringCount) return;
    if (strings_[std::size_t(index)] == value) return;
    // While Assign runs, texts are taken over exactly as the source record holds them, without
    // cutting or replacing.
    if (IsAssigning()) {
        strings_.Set(std::size_t(index), value);
    } else {
        UnicodeString text = value.substr(0, std::size_t(NUQFileInfoStringLimit(index)));
        // Zero characters and tabs become spaces one for one, so the length stays within the limit
        // just applied. Line breaks are kept, which lyrics and comments need.
        std::replace_if(
            text.begin(), text.end(), [](WideChar c) { return c == u'\0' || c == u'\t'; }, u' ');
        strings_.Set(std::size_t(index), std::move(text));
    }
    Changed();
}

void TNUQCustomFileInfo::SetFileName(const UnicodeString& value) {
    if (fileName_ == value) return;
    fileName_ = value;
    Changed();
}

void TNUQCustomFileInfo::SetFileSize(Int64 value) {
    if (fileSize_ == value) return;
    fileSize_ = value;
    Changed();
}

void TNUQCustomFileInfo::SetAlbumGain(float value) {
    // Gains and peaks are compared exactly here, not with the tolerance of SameGain, so the
    // smallest difference is stored and reported.
    if (albumGain_ == value) return;
    albumGain_ = value;
    Changed();
}

void TNUQCustomFileInfo::SetAlbumPeak(float value) {
    if (albumPeak_ == value) return;
    albumPeak_ = value;
    Changed();
}

void TNUQCustomFileInfo::SetTrackGain(float value) {
    if (trackGain_ == value) return;
    trackGain_ = value;
    Changed();
}

void TNUQCustomFileInfo::SetTrackPeak(float value) {
    if (trackPeak_ == value) return;
    trackPeak_ = value;
    Changed();
}

void TNUQCustomFileInfo::SetBPM(SmallInt value) {
    // Negative values become 0, which Mix and Generalize treat as a tempo that is not set.
    if (value < 0) value = 0;
    if (bpm_ == value) return;
    bpm_ = value;
    Changed();
}

void TNUQCustomFileInfo::SetStreamInfo(const TNUQStreamInfo& value) {
    if (streamInfo_ == value) return;
    streamInfo_ = value;
    Changed();
}

UnicodeString TNUQCustomFileInfo::NumberPart(Integer index) const {
    const UnicodeString& s = strings_[std::size_t(index)];
    // "10/21" gives "10". Without a slash find returns npos, and substr then takes the whole text.
    return s.substr(0, s.find(u'/'));
}

UnicodeString TNUQCustomFileInfo::TotalPart(Integer index) const {
    const UnicodeString& s = strings_[std::size_t(index)];
    const auto slash = s.find(u'/');
    return slash == UnicodeString::npos ? UnicodeString() : s.substr(slash + 1);
}

void TNUQCustomFileInfo::StoreNumberAndTotal(Integer index, const UnicodeString& number,
                                             const UnicodeString& total) {
    // Setting the number 3 on "10/21" gives "3/21", while "3/12" carries its own total and is
    // stored as it is. An empty total drops the slash. An empty number with total 21 is stored as
    // "/21", from which TotalPart still reads 21.
    if (!total.empty() && number.find(u'/') == UnicodeString::npos)
        SetString(index, number + u"/" + total);
    else
        SetString(index, number);
}

void TNUQCustomFileInfo::SetNumberPart(Integer index, const UnicodeString& number) {
    StoreNumberAndTotal(index, number, TotalPart(index));
}

void TNUQCustomFileInfo::SetTotalPart(Integer index, const UnicodeString& total) {
    StoreNumberAndTotal(index, NumberPart(index), total);
}

void TNUQCustomFileInfo::Assign(TPersistent* source) {
    if (!source) {
        Clear();
        return;
    }
    auto* other = dynamic_cast<TNUQCustomFileInfo*>(source);
    // A source of an unrelated class is left to the base class; null has already been handled as a
    // request to clear.
    if (!other) {
        TVUXUnknownPersistent::Assign(source);
        return;
    }
    if (other == this) return;
    const rtl::UpdateScope update(*this);
    flags_ |= FlagAssigning;
    // Locals are destroyed in reverse order, so the assigning flag is gone before the update scope
    // closes and reports. A handler that sets a text then gets the usual limits.
    const rtl::ScopeExit cleanUp([&] { flags_ &= ~FlagAssigning; });
    DoAssign(other);
}

// Works through the setters, so assigning an equal record marks no change and causes no report.
void TNUQCustomFileInfo::DoAssign(TNUQCustomFileInfo* source) {
    SetFileName(source->fileName_);
    for (Integer i = 0; i < NUQFileInfoStringCount; ++i)
        SetString(i, source->strings_[std::size_t(i)]);
    SetFileSize(source->fileSize_);
    SetTrackGain(source->trackGain_);
    SetTrackPeak(source->trackPeak_);
    SetAlbumGain(source->albumGain_);
    SetAlbumPeak(source->albumPeak_);
    SetBPM(source->bpm_);
    SetStreamInfo(source->streamInfo_);
}

std::unique_ptr<TNUQCustomFileInfo> TNUQCustomFileInfo::Clone() const {
    // Creates an object of the actual class, not the static one, so a derived record is cloned
    // with its own fields through its DoAssign. The first pointer keeps ownership until the cast
    // has succeeded, so the exception below leaks nothing.
    std::unique_ptr<TObject> made(ClassType()->NewInstance());
    auto* copy = dynamic_cast<TNUQCustomFileInfo*>(made.get());
    if (!copy) throw EInvalidOperation(u"Cannot clone a " + ClassName());
    made.release();
    std::unique_ptr<TNUQCustomFileInfo> result(copy);
    // The const_cast is needed because Assign takes a plain pointer; DoAssign only reads from its
    // source. The OnChange handler is not among the things copied.
    result->Assign(const_cast<TNUQCustomFileInfo*>(this));
    return result;
}

void TNUQCustomFileInfo::MixStrings(UnicodeString& own, const UnicodeString& other, bool preferBetter,
                                    bool otherUnsure) {
    if (other.empty()) return;
    // A text of uncertain encoding may fill a gap but does not replace one that is already there.
    if (!preferBetter || otherUnsure) {
        if (own.empty()) own = other;
        return;
    }
    const bool ownUnicode = WideIsRealUnicode(own);
    const bool otherUnicode = WideIsRealUnicode(other);
    // Text with real Unicode characters beats text without. Between two of the same kind the
    // longer wins, so a title cut at 30 characters gives way to the full one of 45; at equal
    // length the own text stays.
    if ((otherUnicode && !ownUnicode) || (otherUnicode == ownUnicode && own.size() < other.size()))
        own = other;
}

void TNUQCustomFileInfo::Mix(TNUQCustomFileInfo* other, bool preferBetter) {
    if (!other || other == this) return;
    const rtl::UpdateScope update(*this);
    DoMix(other, preferBetter);
    // Needed because DoMix writes texts straight into the array, which reports nothing. The scope
    // is still open, so this only marks the change.
    Changed();
}

void TNUQCustomFileInfo::DoMix(TNUQCustomFileInfo* other, bool preferBetter) {
    const bool unsure = other->GetSourceEncoding() == NUQSourceEncodingUnsure;
    for (std::size_t i = 0; i < strings_.size(); ++i) {
        UnicodeString own = strings_[i];
        MixStrings(own, other->strings_[i], preferBetter, unsure);
        if (own != strings_[i]) strings_.Set(i, std::move(own));
    }
    // A value of 0 stands for "not set" in these numbers, so only those are filled in. File name,
    // file size and stream properties are not mixed.
    if (albumGain_ == 0) SetAlbumGain(other->albumGain_);
    if (albumPeak_ == 0) SetAlbumPeak(other->albumPeak_);
    if (trackGain_ == 0) SetTrackGain(other->trackGain_);
    if (trackPeak_ == 0) SetTrackPeak(other->trackPeak_);
    if (bpm_ == 0) SetBPM(other->bpm_);
}

void TNUQCustomFileInfo::Generalize(TNUQCustomFileInfo* other) {
    if (!other || other == this) return;
    const rtl::UpdateScope update(*this);
    DoGeneralize(other);
    Changed();
}

void TNUQCustomFileInfo::DoGeneralize(TNUQCustomFileInfo* other) {
    // Repeated over several records, this leaves what they all share. A text that WideSameText
    // accepts keeps the spelling of this record, and one that is already empty is not filled from
    // the other.
    for (std::size_t i = 0; i < strings_.size(); ++i)
        if (!strings_[i].empty() && !WideSameText(strings_[i], other->strings_[i])) strings_.Set(i, {});
    if (!SameGain(albumGain_, other->albumGain_)) SetAlbumGain(0);
    if (!SameGain(albumPeak_, other->albumPeak_)) SetAlbumPeak(0);
    if (!SameGain(trackGain_, other->trackGain_)) SetTrackGain(0);
    if (!SameGain(trackPeak_, other->trackPeak_)) SetTrackPeak(0);
    if (bpm_ != other->bpm_) SetBPM(0);
}

bool TNUQCustomFileInfo::IsEmpty() const {
    // File name, file size and stream properties do not count, so a record with only those is
    // still empty.
    if (albumGain_ != 0 || albumPeak_ != 0 || trackGain_ != 0 || trackPeak_ != 0 || bpm_ != 0) return false;
    return strings_.Empty();
}

void TNUQCustomFileInfo::Clear() {
    const rtl::UpdateScope update(*this);
    // Reset reports nothing by itself, hence the explicit Changed at the end. The file name is
    // kept.
    streamInfo_.Reset();
    SetFileSize(0);
    ClearData();
    Changed();
}

void TNUQCustomFileInfo::ClearData() {
    SetAlbumGain(0);
    SetAlbumPeak(0);
    SetTrackGain(0);
    SetTrackPeak(0);
    SetBPM(0);
    strings_.Clear();
}

// ---- TNUQFileInfoCustomFields ----

bool TNUQFileInfoCustomFields::SameName(const RawByteString& a, const RawByteString& b) {
    // Plain ASCII names are compared byte by byte with letters folded to upper case, which avoids
    // converting them. ASCII names of different length cannot match, so only names with other
    // bytes reach the slower wide comparison.
    if (a.size() == b.size() && IsAscii(a) && IsAscii(b))
        return std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
            return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
        });
    if (IsAscii(a) && IsAscii(b)) return false;
    return WideSameText(WideFromAnsi(a), WideFromAnsi(b));
}

Integer TNUQFileInfoCustomFields::Add(const RawByteString& name, const RawByteString& data) {
    return TVUXObjectList::Add(new TNUQFileInfoCustomField(name, data));
}

Integer TNUQFileInfoCustomFields::Find(const RawByteString& name) const {
    // Searched from the end, so of several fields with the same name the one added last is found.
    // Add does not check for duplicates.
    for (Integer i = Count() - 1; i >= 0; --i)
        if (SameName(Items(i)->Name, name)) return i;
    return -1;
}

bool TNUQFileInfoCustomFields::Find(const RawByteString& name, TNUQFileInfoCustomField*& item) const {
    const Integer i = Find(name);
    item = i >= 0 ? Items(i) : nullptr;
    return item != nullptr;
}

RawByteString TNUQFileInfoCustomFields::GetValue(const RawByteString& name) const {
    TNUQFileInfoCustomField* item;
    return Find(name, item) ? item->Data : RawByteString();
}

void TNUQFileInfoCustomFields::Remove(const RawByteString& name) {
    // Removes one field only; an earlier one of the same name then becomes the one Find returns.
    const Integer i = Find(name);
    if (i >= 0) Delete(i);
}

void TNUQFileInfoCustomFields::Assign(const TNUQFileInfoCustomFields* other) {
    // The list is emptied before copying, so it must not be given itself as the source.
    Clear();
    if (!other) return;
    for (Integer i = 0; i < other->Count(); ++i)
        Add(other->Items(i)->Name, other->Items(i)->Data);
}

bool TNUQFileInfoCustomFields::Equals(const TNUQFileInfoCustomFields* other) const {
    // A null list counts as an empty one. Unlike Find, the comparison is exact to the byte and
    // depends on the order of the fields.
    const Integer n = other ? other->Count() : 0;
    if (Count() != n) return false;
    for (Integer i = 0; i < n; ++i)
        if (Items(i)->Name != other->Items(i)->Name || Items(i)->Data != other->Items(i)->Data) return false;
    return true;
}

// ---- TNUQFileInfo ----

TNUQFileInfo::TNUQFileInfo() : customFields_(std::make_unique<TNUQFileInfoCustomFields>()) {
    customFields_->OnChanged = TNotifyEvent(this, &TNUQFileInfo::CustomFieldsChanged);
}

TNUQFileInfo::~TNUQFileInfo() {
    // Unhooked before the members are destroyed, so emptying the list cannot call back into a
    // record that is already being taken down.
    customFields_->OnChanged = nullptr;
}

void TNUQFileInfo::CustomFieldsChanged(TObject*) {
    Changed();
}

void TNUQFileInfo::DoChanged() {
    if (OnChange) OnChange(this);
}

void TNUQFileInfo::SetAlbumArt(const ComPtr<INUQImageContainer>& value) {
    // Compares the pointers, so another container holding the same picture still counts as a
    // change.
    if (albumArt_ == value) return;
    albumArt_ = value;
    Changed();
}

void TNUQFileInfo::SetMark(Integer value) {
    if (mark_ == value) return;
    mark_ = value;
    Changed();
}

void TNUQFileInfo::DoAssign(TNUQCustomFileInfo* source) {
    TNUQCustomFileInfo::DoAssign(source);
    auto* other = dynamic_cast<TNUQFileInfo*>(source);
    // A plain record has no mark, cover or custom fields, so those of this record stay as they
    // are.
    if (!other) return;
    SetMark(other->mark_);
    SetAlbumArt(other->albumArt_);
    // Copying equal fields would report a change that did not happen.
    if (!customFields_->Equals(other->customFields_.get())) customFields_->Assign(other->customFields_.get());
}

void TNUQFileInfo::DoMix(TNUQCustomFileInfo* other, bool preferBetter) {
    TNUQCustomFileInfo::DoMix(other, preferBetter);
    auto* full = dynamic_cast<TNUQFileInfo*>(other);
    if (!full) return;
    if (mark_ == 0) SetMark(full->mark_);
    // The cover is only filled in, even when better values are preferred. Custom fields take no
    // part in mixing.
    if (!albumArt_ && full->albumArt_) SetAlbumArt(full->albumArt_);
}

void TNUQFileInfo::DoGeneralize(TNUQCustomFileInfo* other) {
    TNUQCustomFileInfo::DoGeneralize(other);
    auto* full = dynamic_cast<TNUQFileInfo*>(other);
    if (!full) return;
    if (mark_ != full->mark_) SetMark(0);
    if (!TNUQImageContainerHelper::Compare(albumArt_.Get(), full->albumArt_.Get())) SetAlbumArt(nullptr);
}

bool TNUQFileInfo::IsEmpty() const {
    return TNUQCustomFileInfo::IsEmpty() && customFields_->Count() == 0 && !albumArt_ && mark_ == 0;
}

void TNUQFileInfo::Clear() {
    // The base method reaches mark and custom fields through the virtual ClearData, which leaves
    // the cover alone, so the cover is dropped here.
    ClearAlbumArt();
    TNUQCustomFileInfo::Clear();
}

void TNUQFileInfo::ClearData() {
    TNUQCustomFileInfo::ClearData();
    SetMark(0);
    customFields_->Clear();
}

// ---- Chapters ----

Integer TNUQChapter::GetIndex() const {
    // Looked up in the owner at each call, so it stays right after chapters are added or removed.
    // Without an owner it is -1.
    return Owner ? Owner->IndexOf(this) : -1;
}

Integer TNUQChapters::Add(const UnicodeString& name, double start, double finish) {
    return TVUXObjectList::Add(new TNUQChapter(this, name, start, finish));
}

Integer TNUQChapters::Add(const RawByteString& nameUtf8, double start, double finish) {
    return Add(DecodeUTF8(nameUtf8), start, finish);
}

// ---- TNUQFileInfoKeeper ----

TNUQFileInfoKeeper::TNUQFileInfoKeeper() : data_(std::make_unique<TNUQFileInfo>()) {}

// A null argument is replaced by a new full record, so the keeper starts with a record in either
// case.
TNUQFileInfoKeeper::TNUQFileInfoKeeper(std::unique_ptr<TNUQCustomFileInfo> record)
    : data_(record ? std::move(record) : std::make_unique<TNUQFileInfo>()) {}

TNUQFileInfoKeeper::~TNUQFileInfoKeeper() = default;

// ---- TNUQFileInfoUtils ----

UnicodeString TNUQFileInfoUtils::GetFileTitle(const UnicodeString& fileName, const UnicodeString& artist,
                                              const UnicodeString& title) {
    // An artist without a title is not enough: the file name is shown then, extension included.
    if (!title.empty()) return artist.empty() ? title : artist + u" - " + title;
    return WideExtractFileName(fileName);
}

UnicodeString TNUQFileInfoUtils::GetFileTitle(const TNUQCustomFileInfo* info) {
    if (!info) return {};
    return GetFileTitle(info->GetFileName(), info->GetArtist(), info->GetTitle());
}

bool TNUQFileInfoUtils::ExtractArtistAndTitleFromFileName(const UnicodeString& fileName,
                                                          UnicodeString& artist, UnicodeString& title) {
    const UnicodeString name = WideExtractFileNameWithoutExt(fileName);
    // The first separator counts, so "A - B - C" gives artist "A" and title "B - C". Without one,
    // both output texts stay untouched.
    const auto dash = name.find(u" - ");
    if (dash == UnicodeString::npos) return false;
    artist = name.substr(0, dash);
    title = name.substr(dash + 3, 65535);
    return true;
}

UnicodeString TNUQFileInfoUtils::GetUnreadableReason(const UnicodeString& fileName) {
    const std::string native = rtl::Utf16ToUtf8(fileName);
    // Finds the reason by trying: first opening the file, then reading one byte.
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // errno is looked at right after the failed open, before another call can change it.
        if (errno == EACCES || errno == EPERM) return u"no permission to read the file";
        if (errno == ENOENT || errno == ENOTDIR) return u"the file does not exist";
        return u"the file cannot be opened";
    }
    char byte;
    // Opening can succeed where reading fails, as with a folder on Linux, so a byte is really
    // fetched. Once it arrives, only the content is left as the reason.
    const ssize_t got = ::read(fd, &byte, 1);
    ::close(fd);
    if (got < 0) return u"the file cannot be read";
    if (got == 0) return u"the file is empty";
    return u"the file is damaged or not in a known audio format";
}
