// The string list and its sorted variant.
#include "runtime/foundation/VUX.Classes.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/ResourceStream.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextCompare.h"
#include "platform/rtl/UpdateScope.h"
#include "platform/win/Files.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StreamUtils.h"
#include "runtime/foundation/VUX.Threading.Sorting.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Keeps strings, each with an optional object and interface, in one vector whose size and count
// move together. Additions end in the virtual Insert, which lets the sorted variant choose the
// place or refuse the item for Add, Append, SetText and loading alike. Loading decodes a stream
// and passes the text to SetText, while saving encodes what GetText builds. A load also leaves an
// encoding and a code page behind, and the next save consults them.
constexpr WideChar kLineSeparator = 0x2028;

Integer PlainCompare(const TVUXStringListItem& a, const TVUXStringListItem& b) {
    return rtl::CompareText(a.FString, b.FString, false);
}

Integer LogicalCompare(const TVUXStringListItem& a, const TVUXStringListItem& b) {
    return WideLogicalCompare(a.FString, b.FString);
}

} // namespace

void TVUXStringListItem::Exchange(TVUXStringListItem& other) noexcept {
    std::swap(*this, other);
}

void TVUXStringListItem::MoveFrom(TVUXStringListItem& source) noexcept {
    *this = std::move(source);
    // Moving a raw pointer only copies it, so the source's object field has to be cleared by hand.
    source.FObject = nullptr;
}

ZOLV_CLASS_IMPL(TVUXStringList)

TVUXStringList::TVUXStringList() = default;

TVUXStringList::~TVUXStringList() {
    items_.clear();
}

void TVUXStringList::Assign(TPersistent* source) {
    auto* other = dynamic_cast<TVUXStringList*>(source);
    // A source of another class is ignored. Self-assignment must leave here, because Clear would
    // empty the source before it is read. Delimiter and IgnoreCase are not taken over.
    if (!other || other == this) return;
    const rtl::UpdateScope update(*this);
    Clear();
    Append(other);
}

Integer TVUXStringList::Add(const UnicodeString& s, TObject* obj, const ComPtr<IUnknown>& intf) {
    // Taken before Insert runs. A sorted list may place the item elsewhere or refuse it, so there
    // the result is not the item's position.
    const Integer index = count_;
    Insert(index, s, obj, intf);
    return index;
}

void TVUXStringList::DoAdd(const UnicodeString& s) {
    Add(s);
}

void TVUXStringList::Grow() {
    SetCapacity(capacity_ + rtl::ListGrowDelta(capacity_));
}

void TVUXStringList::Insert(Integer index, const UnicodeString& s, TObject* obj,
                            const ComPtr<IUnknown>& intf) {
    // An index equal to the count is valid and appends.
    if (index < 0 || index > count_) return;
    if (count_ == capacity_) Grow();
    TVUXStringListItem item;
    item.FInterface = intf;
    item.FObject = obj;
    item.FString = s;
    items_.insert(items_.begin() + index, std::move(item));
    ++count_;
}

void TVUXStringList::Append(const TVUXStringList* source) {
    if (!source) return;
    const rtl::UpdateScope update(*this);
    // A copy first: the source may be this list.
    const std::vector<TVUXStringListItem> copy(source->items_.begin(), source->items_.end());
    // Reserves once for the whole batch and never shrinks: with 3 items, capacity 4 and 10 to add,
    // the capacity becomes 13.
    SetCapacity(std::max(capacity_, count_ + Integer(copy.size())));
    for (const TVUXStringListItem& item : copy)
        Add(item.FString, item.FObject, item.FInterface);
}

bool TVUXStringList::Delete(Integer index) {
    if (!IsValid(index)) return false;
    items_.erase(items_.begin() + index);
    --count_;
    return true;
}

Integer TVUXStringList::Remove(const UnicodeString& s) {
    // IndexOf is virtual, so this is a linear scan here and a binary search in the sorted list.
    const Integer index = IndexOf(s);
    if (index >= 0) Delete(index);
    return index;
}

Integer TVUXStringList::Remove(TObject* obj) {
    const Integer index = IndexOfObject(obj);
    if (index >= 0) Delete(index);
    return index;
}

Integer TVUXStringList::Remove(NativeUInt value) {
    // The number is only compared with the stored pointers and never dereferenced, so it suits
    // lists that keep plain numbers in the object field.
    return Remove(reinterpret_cast<TObject*>(value));
}

Integer TVUXStringList::RemoveDuplicates() {
    const rtl::UpdateScope update(*this);
    Integer removed = 0;
    // Walking from the end means a deletion shifts only items already checked. With case ignored,
    // "a", "B", "A" loses index 2, since IndexOf finds 0, and keeps index 1, which finds itself.
    for (Integer i = count_ - 1; i > 0; --i) {
        const Integer first = IndexOf(items_[std::size_t(i)].FString);
        if (first >= 0 && first < i) {
            Delete(i);
            ++removed;
        }
    }
    return removed;
}

void TVUXStringList::Clear() {
    // Swapping with a temporary gives the memory back, which clear() would not, so the vector
    // agrees with the zero capacity set below.
    std::vector<TVUXStringListItem>().swap(items_);
    count_ = 0;
    capacity_ = 0;
}

bool TVUXStringList::Exchange(Integer a, Integer b) {
    if (!IsValid(a) || !IsValid(b)) return false;
    // Whole items change places, so object and interface stay with their string.
    items_[std::size_t(a)].Exchange(items_[std::size_t(b)]);
    return true;
}

bool TVUXStringList::CompareEqual(const UnicodeString& a, const UnicodeString& b) const {
    return rtl::CompareText(a, b, IgnoreCase) == 0;
}

Integer TVUXStringList::IndexOf(const UnicodeString& s) const {
    for (Integer i = 0; i < count_; ++i)
        if (CompareEqual(items_[std::size_t(i)].FString, s)) return i;
    return -1;
}

Integer TVUXStringList::IndexOfName(const UnicodeString& name) const {
    // The delimiter is part of the key, so the name "ab" gives "ab=" and does not match "abc=1".
    const UnicodeString key = name + Delimiter;
    const UnicodeStringView keyView(key);
    for (Integer i = count_ - 1; i >= 0; --i) {
        const UnicodeString& s = items_[std::size_t(i)].FString;
        if (s.size() < key.size()) continue;
        if (rtl::CompareText(UnicodeStringView(s).substr(0, key.size()), keyView, IgnoreCase) == 0) return i;
    }
    return -1;
}

Integer TVUXStringList::IndexOfObject(const TObject* obj) const {
    for (Integer i = 0; i < count_; ++i)
        if (items_[std::size_t(i)].FObject == obj) return i;
    return -1;
}

UnicodeString TVUXStringList::GetString(Integer index) const {
    return IsValid(index) ? items_[std::size_t(index)].FString : UnicodeString();
}

void TVUXStringList::SetString(Integer index, const UnicodeString& s) {
    if (IsValid(index)) items_[std::size_t(index)].FString = s;
}

TObject* TVUXStringList::GetObject(Integer index) const {
    return IsValid(index) ? items_[std::size_t(index)].FObject : nullptr;
}

void TVUXStringList::SetObject(Integer index, TObject* obj) {
    if (IsValid(index)) items_[std::size_t(index)].FObject = obj;
}

ComPtr<IUnknown> TVUXStringList::GetInterface(Integer index) const {
    return IsValid(index) ? items_[std::size_t(index)].FInterface : ComPtr<IUnknown>();
}

void TVUXStringList::SetInterface(Integer index, const ComPtr<IUnknown>& intf) {
    if (IsValid(index)) items_[std::size_t(index)].FInterface = intf;
}

UnicodeString TVUXStringList::GetName(Integer index) const {
    const UnicodeString s = GetString(index);
    const std::size_t at = s.find(Delimiter);
    return at == UnicodeString::npos ? UnicodeString() : s.substr(0, at);
}

UnicodeString TVUXStringList::GetValue(Integer index) const {
    const UnicodeString s = GetString(index);
    // Only the first delimiter splits: "a=b=c" has the name "a" and the value "b=c".
    const std::size_t at = s.find(Delimiter);
    return at == UnicodeString::npos ? s : s.substr(at + 1);
}

UnicodeString TVUXStringList::GetValueFromName(const UnicodeString& name) const {
    const Integer index = IndexOfName(name);
    return index >= 0 ? GetValue(index) : UnicodeString();
}

void TVUXStringList::SetValueFromName(const UnicodeString& name, const UnicodeString& value) {
    // The whole line is rewritten, so the name takes the spelling given here. An empty value is
    // stored as the name and delimiter; it does not delete the item.
    const UnicodeString line = name + Delimiter + value;
    const Integer index = IndexOfName(name);
    if (index >= 0)
        SetString(index, line);
    else
        Add(line);
}

UnicodeString TVUXStringList::First() const {
    return GetString(0);
}

UnicodeString TVUXStringList::Last() const {
    // On an empty list this asks for index -1, which GetString answers with an empty string.
    return GetString(count_ - 1);
}

void TVUXStringList::SetCapacity(Integer value) {
    value = std::max(value, count_);
    if (value == capacity_) return;
    // reserve never shrinks a vector, so a smaller capacity needs a new buffer and the items moved
    // into it. With 3 items and room for 16, a request for 0 is first raised to 3 and then rebuilt
    // at that size.
    if (std::size_t(value) < items_.capacity()) {
        std::vector<TVUXStringListItem> moved;
        moved.reserve(std::size_t(value));
        std::move(items_.begin(), items_.end(), std::back_inserter(moved));
        items_.swap(moved);
    } else {
        items_.reserve(std::size_t(value));
    }
    capacity_ = value;
}

UnicodeString TVUXStringList::GetAsText(const UnicodeString& separator, bool trailing) const {
    // Counts a separator for every item: exact with a trailing one, otherwise one separator too
    // many, which only affects the reservation.
    std::size_t length = 0;
    for (const TVUXStringListItem& item : items_)
        length += item.FString.size() + separator.size();
    UnicodeString text;
    text.reserve(length);
    for (Integer i = 0; i < count_; ++i) {
        text += items_[std::size_t(i)].FString;
        if (trailing || i + 1 < count_) text += separator;
    }
    return text;
}

UnicodeString TVUXStringList::GetText() const {
    return GetAsText(u"\r\n", true);
}

void TVUXStringList::SetText(const UnicodeString& text) {
    const rtl::UpdateScope update(*this);
    Clear();
    const std::size_t n = text.size();
    std::size_t start = 0;
    std::size_t p = 0;
    while (p < n) {
        const WideChar c = text[p];
        if (c != u'\r' && c != u'\n' && c != kLineSeparator) {
            ++p;
            continue;
        }
        // Two line ends in a row give an empty item here: "a\r\n\r\nb" becomes "a", "" and "b".
        Add(text.substr(start, p - start));
        // At most one of each mark is skipped, in this order, so CR LF ends one line but LF CR
        // ends two.
        if (p < n && text[p] == kLineSeparator) ++p;
        if (p < n && text[p] == u'\r') ++p;
        if (p < n && text[p] == u'\n') ++p;
        start = p;
    }
    // Text that ends with a line end adds no empty last item, so the trailing CR LF from GetText
    // does not grow the list on reading.
    if (start < n) Add(text.substr(start));
}

void TVUXStringList::Sort() {
    Sort(&PlainCompare, true);
}

void TVUXStringList::SortLogical() {
    Sort(&LogicalCompare, true);
}

void TVUXStringList::Sort(const TVUXStringListCompareProc& compare, bool useThreads) {
    const rtl::UpdateScope update(*this);
    TVUXMultiThreadStringListSorter::Sort(this, compare, useThreads);
}

// --- Sorted strings ------------------------------------------------------------------------------

ZOLV_CLASS_IMPL(TVUXSortedStrings)

TVUXSortedStrings::TVUXSortedStrings() {
    // Find must search in the order Sort() leaves, and that order treats case as significant.
    IgnoreCase = false;
}

// Binary search, valid only while the items are ordered by this same comparison. In "a", "c", "e"
// a search for "d" tries "c", then "e", and stops with low at 2, the place to insert. An empty
// list gives 0.
bool TVUXSortedStrings::Find(const UnicodeString& s, Integer& index) const {
    const TVUXStringListItem* items = List();
    Integer low = 0;
    Integer high = Count() - 1;
    while (low <= high) {
        const Integer middle = low + (high - low) / 2;
        const int c = rtl::CompareText(items[middle].FString, s, IgnoreCase);
        if (c < 0) {
            low = middle + 1;
        } else if (c > 0) {
            high = middle - 1;
        } else {
            index = middle;
            return true;
        }
    }
    index = low;
    return false;
}

Integer TVUXSortedStrings::IndexOf(const UnicodeString& s) const {
    Integer index = -1;
    // Find fills the index on a miss too, so its result has to decide.
    return Find(s, index) ? index : -1;
}

void TVUXSortedStrings::Insert(Integer index, const UnicodeString& s, TObject* obj,
                               const ComPtr<IUnknown>& intf) {
    (void)index;
    if (s.empty()) return;
    Integer at = 0;
    // A string already present keeps its old object and interface; the new ones are dropped.
    if (Find(s, at)) return;
    TVUXStringList::Insert(at, s, obj, intf);
}

void TVUXSortedStrings::SetString(Integer index, const UnicodeString& s) {
    // The order is broken until Sort has run, and the item may have another index afterwards.
    TVUXStringList::SetString(index, s);
    Sort();
}

// --- Loading and saving ----------------------------------------------------------------------

bool TVUXStringList::LoadFromStream(TStream* stream, TStringEncoding encoding) {
    // Both fields are reset before anything is read, so an earlier load cannot steer a later save.
    loadedEncoding_ = encoding;
    loadedCodePage_ = 0;
    if (!stream || stream->Size() == 0) {
        const rtl::UpdateScope update(*this);
        Clear();
        return true;
    }
    TStringEncoding detected;
    UnicodeString text;
    Cardinal codePage;
    WideLoadString(stream, encoding, detected, text, 0, codePage);
    // Only a fallback counts: text read in the ANSI code page it was asked in saves as before.
    const bool askedAnsi = encoding == stAuto || encoding == stANSI;
    // When stAuto or stANSI was asked for and the default ANSI code page was used, the field stays
    // 0. For another requested encoding the reported code page is kept, even if it equals that
    // default.
    if (!(askedAnsi && codePage == rtl::ResolveCodePage(DefaultCodePage.load()))) loadedCodePage_ = codePage;
    SetText(text);
    return true;
}

bool TVUXStringList::LoadFromFile(const UnicodeString& fileName, TStringEncoding encoding) {
    std::unique_ptr<TStream> stream = StreamCreateReader(fileName);
    return stream && LoadFromStream(stream.get(), encoding);
}

bool TVUXStringList::LoadFromResource(HINSTANCE instance, const rtl::ResourceId& name,
                                      const rtl::ResourceId& type) {
    TResourceStream stream(instance, name, type);
    return LoadFromStream(&stream, stAuto);
}

bool TVUXStringList::SaveToStream(TStream* stream, TStringEncoding encoding) {
    if (!stream) return true;
    const UnicodeString text = GetText();
    if (loadedCodePage_ != 0 && (encoding == stANSI || encoding == loadedEncoding_)) {
        bool lossy = false, ok = false;
        // Encodes into memory first, so nothing has reached the stream if the text does not fit
        // and the code below takes over. The flag stops Windows from substituting similar-looking
        // characters.
        const std::string bytes =
            rtl::EncodeCodePage(text, loadedCodePage_, WC_NO_BEST_FIT_CHARS, nullptr, &lossy, &ok);
        if (ok && !lossy) {
            StreamWriteStringA(stream, bytes);
            return true;
        }
    }
    // The mark has to come before the text, as readers look for it at the start.
    StreamWriteBOM(stream, encoding);
    StreamWriteString(stream, text, encoding);
    return true;
}

bool TVUXStringList::SaveToFile(const UnicodeString& fileName, TStringEncoding encoding) {
    // The new file must not inherit a read-only mode from the one it replaces.
    WideFileSetAttr(fileName, FILE_ATTRIBUTE_NORMAL);
    TMemoryStream content;
    // The content is complete in memory before StreamSaveToFile gets it, and the virtual call lets
    // a descendant's format reach files too.
    SaveToStream(&content, encoding);
    return StreamSaveToFile(&content, fileName);
}
