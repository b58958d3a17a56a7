/*
 * Implements an abstract string list in which bulk edits, name=value access and delimited text all
 * reduce to a few virtual primitives, plus a vector-backed list that adds sorting, duplicate
 * handling and optional object ownership. Text setters parse into Add, which in TStringList leads
 * through AddObject, where a sorted list picks the position, to InsertItem. Mutations there run
 * between Changing and Changed, and both stay silent while the shared update count is above zero.
 * Binary search relies on the items being in CompareStrings order, so switching the sorted flag on
 * or changing case sensitivity re-sorts them.
 */
#include "platform/rtl/Strings.h"

#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextCompare.h"
#include "platform/rtl/UpdateScope.h"

#include <algorithm>

// ---- TStrings

ZOLV_CLASS_IMPL(TStrings)

void TStrings::Error(Integer index) const {
    // Borrows the index message from EListError but raises it as EStringListError, so callers
    // catch one type for string lists.
    throw EStringListError(EListError::IndexOutOfBounds(index).Message());
}

Integer TStrings::CompareStrings(const UnicodeString& a, const UnicodeString& b) const {
    return rtl::CompareText(a, b, true);
}

// The fallback replaces an item by removing and reinserting it, so the object has to be fetched
// before Delete drops it.
void TStrings::Put(Integer index, const UnicodeString& s) {
    TObject* obj = GetObject(index);
    Delete(index);
    InsertObject(index, s, obj);
}

void TStrings::InsertObject(Integer index, const UnicodeString& s, TObject* obj) {
    Insert(index, s);
    PutObject(index, obj);
}

Integer TStrings::Add(const UnicodeString& s) {
    const Integer index = GetCount();
    Insert(index, s);
    return index;
}

Integer TStrings::AddObject(const UnicodeString& s, TObject* obj) {
    const Integer index = Add(s);
    PutObject(index, obj);
    return index;
}

Integer TStrings::AddPair(const UnicodeString& name, const UnicodeString& value) {
    return Add(name + NameValueSeparator + value);
}

void TStrings::AddStrings(const TStrings* strings) {
    if (!strings) return;
    const rtl::UpdateScope update(*this);
    for (Integer i = 0; i < strings->GetCount(); ++i)
        AddObject(strings->Get(i), strings->GetObject(i));
}

// Both halves of item a are saved first, because Put and PutObject overwrite them before b
// receives them.
void TStrings::Exchange(Integer a, Integer b) {
    const rtl::UpdateScope update(*this);
    const UnicodeString sa = Get(a);
    TObject* oa = GetObject(a);
    Put(a, Get(b));
    PutObject(a, GetObject(b));
    Put(b, sa);
    PutObject(b, oa);
}

// The target index counts after the removal: moving 0 to 2 in a, b, c, d gives b, c, a, d.
void TStrings::Move(Integer from, Integer to) {
    if (from == to) return;
    const rtl::UpdateScope update(*this);
    const UnicodeString s = Get(from);
    TObject* obj = GetObject(from);
    Delete(from);
    InsertObject(to, s, obj);
}

Integer TStrings::IndexOf(const UnicodeString& s) const {
    for (Integer i = 0; i < GetCount(); ++i)
        if (CompareStrings(Get(i), s) == 0) return i;
    return -1;
}

// Items without a separator never match, even when their whole text equals the name. The
// comparison is the virtual CompareStrings, so a TStringList set to case sensitive also matches
// names by case.
Integer TStrings::IndexOfName(const UnicodeString& name) const {
    for (Integer i = 0; i < GetCount(); ++i) {
        const UnicodeString s = Get(i);
        const std::size_t p = s.find(NameValueSeparator);
        if (p != UnicodeString::npos && CompareStrings(s.substr(0, p), name) == 0) return i;
    }
    return -1;
}

Integer TStrings::IndexOfObject(const TObject* obj) const {
    for (Integer i = 0; i < GetCount(); ++i)
        if (GetObject(i) == obj) return i;
    return -1;
}

// Compares the strings exactly, code unit by code unit, unlike IndexOf, which uses CompareStrings.
// Objects take no part.
bool TStrings::Equals(const TStrings* other) const {
    if (!other || other->GetCount() != GetCount()) return false;
    for (Integer i = 0; i < GetCount(); ++i)
        if (Get(i) != other->Get(i)) return false;
    return true;
}

void TStrings::Assign(TPersistent* source) {
    auto* other = dynamic_cast<TStrings*>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    // Without this check, Clear would empty the source before it is copied.
    if (other == this) return;
    const rtl::UpdateScope update(*this);
    Clear();
    Delimiter = other->Delimiter;
    QuoteChar = other->QuoteChar;
    NameValueSeparator = other->NameValueSeparator;
    StrictDelimiter = other->StrictDelimiter;
    LineBreak = other->LineBreak;
    AddStrings(other);
}

UnicodeString TStrings::Names(Integer index) const {
    const UnicodeString s = Get(index);
    const std::size_t p = s.find(NameValueSeparator);
    return p == UnicodeString::npos ? UnicodeString() : s.substr(0, p);
}

// Only the first separator splits: "a=b=c" has the value "b=c". An item without one gives an empty
// value.
UnicodeString TStrings::ValueFromIndex(Integer index) const {
    const UnicodeString s = Get(index);
    const std::size_t p = s.find(NameValueSeparator);
    return p == UnicodeString::npos ? UnicodeString() : s.substr(p + 1);
}

void TStrings::SetValueFromIndex(Integer index, const UnicodeString& value) {
    if (value.empty()) {
        Delete(index);
        return;
    }
    Put(index, Names(index) + NameValueSeparator + value);
}

UnicodeString TStrings::Values(const UnicodeString& name) const {
    const Integer i = IndexOfName(name);
    return i < 0 ? UnicodeString() : ValueFromIndex(i);
}

// An empty value for an unknown name does nothing. Replacing goes through Put, which a sorted
// TStringList refuses, while adding a new name and deleting still work there.
void TStrings::SetValue(const UnicodeString& name, const UnicodeString& value) {
    const Integer i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0) Delete(i);
        return;
    }
    if (i < 0)
        Add(name + NameValueSeparator + value);
    else
        Put(i, name + NameValueSeparator + value);
}

UnicodeString TStrings::GetText() const {
    UnicodeString text;
    for (Integer i = 0; i < GetCount(); ++i) {
        text += Get(i);
        text += LineBreak;
    }
    return text;
}

// "a\r\nb" gives "a" and "b": the first scan stops at 1, both break characters are skipped, and
// the next starts at 3. A break at the very end adds no empty item, so text from GetText with the
// default LineBreak does not grow by a line when set again.
void TStrings::SetText(UnicodeStringView text) {
    const rtl::UpdateScope update(*this);
    Clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        Add(UnicodeString(text.substr(start, end - start)));
        if (end < text.size() && text[end] == u'\r') ++end;
        if (end < text.size() && text[end] == u'\n') ++end;
        start = end;
    }
}

UnicodeString TStrings::CommaText() const {
    // DelimitedText reads its format from the fields, so they are switched to the comma format for
    // the call and put back afterwards.
    TStrings* self = const_cast<TStrings*>(this);
    const WideChar d = Delimiter, q = QuoteChar;
    const bool strict = StrictDelimiter;
    self->Delimiter = u',';
    self->QuoteChar = u'"';
    self->StrictDelimiter = false;
    UnicodeString s = DelimitedText();
    self->Delimiter = d;
    self->QuoteChar = q;
    self->StrictDelimiter = strict;
    return s;
}

void TStrings::SetCommaText(UnicodeStringView text) {
    const WideChar d = Delimiter, q = QuoteChar;
    const bool strict = StrictDelimiter;
    Delimiter = u',';
    QuoteChar = u'"';
    StrictDelimiter = false;
    // Restores the caller's format even when parsing raises, as Add does on a duplicate in a
    // sorted list with dupError.
    const rtl::ScopeExit cleanUp([&] {
        Delimiter = d;
        QuoteChar = q;
        StrictDelimiter = strict;
    });
    SetDelimitedText(text);
}

UnicodeString TStrings::DelimitedText() const {
    const Integer n = GetCount();
    // A lone empty item would otherwise yield empty text, which reads back as no items at all.
    if (n == 1 && Get(0).empty()) return UnicodeString(2, QuoteChar);
    UnicodeString result;
    for (Integer i = 0; i < n; ++i) {
        const UnicodeString s = Get(i);
        const bool quote = std::any_of(s.begin(), s.end(), [&](WideChar c) {
            return c == QuoteChar || c == Delimiter || c == 0 || (!StrictDelimiter && c <= u' ');
        });
        if (i > 0) result += Delimiter;
        // Inner quotes are doubled so the parser can tell them from the closing one: a"b is
        // written as "a""b".
        if (quote) {
            result += QuoteChar;
            for (WideChar c : s) {
                if (c == QuoteChar) result += QuoteChar;
                result += c;
            }
            result += QuoteChar;
        } else {
            result += s;
        }
    }
    return result;
}

void TStrings::SetDelimitedText(UnicodeStringView text) {
    // A NUL ends the text, as it always did for this format.
    text = text.substr(0, text.find(u'\0'));
    // A NUL ends the text, as it always did for this format.
    text = text.substr(0, text.find(u'\0'));
    // False past the end and in strict mode, so the skipping loops need no bounds check and strict
    // text keeps its blanks.
    auto blank = [&](std::size_t i) {
        return !StrictDelimiter && i < text.size() && text[i] >= 1 && text[i] <= u' ';
    };
    const rtl::UpdateScope update(*this);
    Clear();
    std::size_t p = 0;
    while (blank(p))
        ++p;
    while (p < text.size()) {
        UnicodeString s;
        if (text[p] == QuoteChar) {
            ++p;
            while (p < text.size()) {
                if (text[p] == QuoteChar) {
                    // A doubled quote stands for one quote character; a single one closes the
                    // item. If no closing quote comes, the item runs to the end of the text.
                    if (p + 1 < text.size() && text[p + 1] == QuoteChar) {
                        s += QuoteChar;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                s += text[p++];
            }
        } else {
            const std::size_t start = p;
            // Without StrictDelimiter a blank ends an item just as the delimiter does: "a b,c"
            // gives three items, in strict mode two.
            while (p < text.size() && text[p] != Delimiter && (StrictDelimiter || text[p] > u' '))
                ++p;
            s.assign(text.substr(start, p - start));
        }
        Add(s);
        while (blank(p))
            ++p;
        if (p < text.size() && text[p] == Delimiter) {
            // The loop stops at the end of the text, so the empty item after a final delimiter is
            // added here: "a," gives "a" and "".
            if (p + 1 == text.size()) Add(UnicodeString());
            ++p;
            while (blank(p))
                ++p;
        }
    }
}

void TStrings::BeginUpdate() {
    // Called before the count rises, since Changing only notifies at zero; EndUpdate lowers the
    // count first for the same reason.
    if (updateCount_ == 0) SetUpdateState(true);
    ++updateCount_;
}

void TStrings::EndUpdate() {
    // An unmatched call is ignored, so the count cannot go negative.
    if (updateCount_ == 0) return;
    if (--updateCount_ == 0) SetUpdateState(false);
}

// ---- TStringList

ZOLV_CLASS_IMPL(TStringList)

TStringList::~TStringList() {
    // Handlers are dropped first so that nothing is notified while the owned objects are being
    // destroyed.
    OnChange = nullptr;
    OnChanging = nullptr;
    if (ownsObjects_)
        for (Item& item : items_)
            delete item.obj;
}

UnicodeString TStringList::Get(Integer index) const {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)].s;
}

TObject* TStringList::GetObject(Integer index) const {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)].obj;
}

void TStringList::Put(Integer index, const UnicodeString& s) {
    if (sorted_) throw EStringListError(u"Operation not allowed on sorted list");
    CheckIndex(index);
    Changing();
    items_[static_cast<std::size_t>(index)].s = s;
    Changed();
}

void TStringList::PutObject(Integer index, TObject* obj) {
    CheckIndex(index);
    Item& item = items_[static_cast<std::size_t>(index)];
    // Besides sparing a notification, this keeps an owning list from deleting the very object it
    // is about to store.
    if (item.obj == obj) return;
    Changing();
    if (ownsObjects_) delete item.obj;
    item.obj = obj;
    Changed();
}

// The base InsertObject calls Insert, so this delegation depends on InsertObject being overridden
// here too; otherwise the two would call each other endlessly.
void TStringList::Insert(Integer index, const UnicodeString& s) {
    InsertObject(index, s, nullptr);
}

void TStringList::InsertObject(Integer index, const UnicodeString& s, TObject* obj) {
    if (sorted_) throw EStringListError(u"Operation not allowed on sorted list");
    // An index equal to the count is allowed and appends.
    if (index < 0 || index > GetCount()) Error(index);
    InsertItem(index, s, obj);
}

Integer TStringList::AddObject(const UnicodeString& s, TObject* obj) {
    Integer index = GetCount();
    if (sorted_) {
        // Find also sets the insertion index, which is used when nothing equal exists or
        // duplicates are accepted. With dupIgnore the existing item's index is returned and obj is
        // not stored. Unsorted lists do not consult Duplicates.
        if (Find(s, index)) {
            if (Duplicates == dupIgnore) return index;
            if (Duplicates == dupError) throw EStringListError(u"String list does not allow duplicates");
        }
    }
    InsertItem(index, s, obj);
    return index;
}

// Does no sorted or range check: InsertObject checks both beforehand, and AddObject supplies a
// position that keeps the order.
void TStringList::InsertItem(Integer index, const UnicodeString& s, TObject* obj) {
    Changing();
    items_.insert(items_.begin() + index, Item{s, obj});
    Changed();
}

void TStringList::Delete(Integer index) {
    CheckIndex(index);
    Changing();
    TObject* obj = items_[static_cast<std::size_t>(index)].obj;
    items_.erase(items_.begin() + index);
    // Freed only after the item has left the vector, so the list no longer holds the pointer when
    // the destructor runs.
    if (ownsObjects_) delete obj;
    Changed();
}

void TStringList::Clear() {
    if (items_.empty()) return;
    Changing();
    std::vector<Item> old;
    // The items are moved out first, so the list is already empty while owned objects are
    // destroyed.
    old.swap(items_);
    if (ownsObjects_)
        for (Item& item : old)
            delete item.obj;
    Changed();
}

void TStringList::Exchange(Integer a, Integer b) {
    CheckIndex(a);
    CheckIndex(b);
    Changing();
    std::swap(items_[static_cast<std::size_t>(a)], items_[static_cast<std::size_t>(b)]);
    Changed();
}

Integer TStringList::IndexOf(const UnicodeString& s) const {
    if (!sorted_) return TStrings::IndexOf(s);
    Integer index = -1;
    return Find(s, index) ? index : -1;
}

bool TStringList::Find(const UnicodeString& s, Integer& index) const {
    Integer lo = 0, hi = GetCount() - 1;
    bool found = false;
    while (lo <= hi) {
        const Integer mid = lo + (hi - lo) / 2;
        const Integer c = CompareStrings(items_[static_cast<std::size_t>(mid)].s, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                // Without accepted duplicates any match will do, and lo = mid ends the loop on it.
                // With dupAccept the search goes on to the left: for "b" in a, b, b, c, mid 1
                // matches, then mid 0 is smaller, so index is 1, the first equal item.
                if (Duplicates != dupAccept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

void TStringList::Sort() {
    CustomSort([](TStringList* list, Integer a, Integer b) {
        return list->CompareStrings(list->items_[static_cast<std::size_t>(a)].s,
                                    list->items_[static_cast<std::size_t>(b)].s);
    });
}

void TStringList::CustomSort(const std::function<Integer(TStringList*, Integer, Integer)>& compare) {
    if (items_.size() < 2) return;
    Changing();
    // Sort a permutation, so the comparison can keep reading the list by index.
    std::vector<Integer> order(items_.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<Integer>(i);
    // Being stable, the sort keeps equal items in their previous order. Items are moved only
    // afterwards, because compare looks them up by their old indexes.
    std::stable_sort(order.begin(), order.end(),
                     [&](Integer a, Integer b) { return compare(this, a, b) < 0; });
    std::vector<Item> sorted;
    sorted.reserve(items_.size());
    for (Integer i : order)
        sorted.push_back(std::move(items_[static_cast<std::size_t>(i)]));
    items_.swap(sorted);
    Changed();
}

void TStringList::SetSorted(bool value) {
    if (sorted_ == value) return;
    // The order is established before the flag is set, since Find and IndexOf trust the flag.
    if (value) Sort();
    sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
    if (caseSensitive_ == value) return;
    // Must be set before sorting, because CompareStrings reads it.
    caseSensitive_ = value;
    if (sorted_) Sort();
}

Integer TStringList::CompareStrings(const UnicodeString& a, const UnicodeString& b) const {
    return rtl::CompareText(a, b, !caseSensitive_);
}

void TStringList::SetUpdateState(bool updating) {
    if (updating)
        Changing();
    else
        Changed();
}

void TStringList::Changed() {
    if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
    if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}
