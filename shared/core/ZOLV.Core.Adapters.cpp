/*
 * Gives the API its strings, object lists, settings access and file streams on top of the
 * program's own classes. A string keeps its text and a cached hash, where 0 means not computed,
 * and the methods that change the text reset it; the text of other string objects is fetched
 * through TZOLVStringHelper. Settings calls ask CheckAccess first, then split a "section\key" path
 * and work on the TVUXIniFile from GetConfig, where numbers and byte streams are kept as text. The
 * file stream adapter owns its stream. ZOLVCoreAdaptersRegister hands the core factories for
 * strings, lists and memory streams.
 */
#include "shared/core/ZOLV.Core.Adapters.h"

#include "platform/rtl/NumberConv.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/Threads.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.HashUtils.h"
#include "runtime/foundation/VUX.StringsUtils.Encoding.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVStringAdapter)
ZOLV_CLASS_IMPL(TZOLVObjectListAdapter)
ZOLV_CLASS_IMPL(TZOLVCustomConfigAdapter)
ZOLV_CLASS_IMPL(TZOLVConfigAdapter)
ZOLV_CLASS_IMPL(TZOLVFileStreamAdapterEx)

namespace {
// Count characters at chars; a negative count reads up to the terminating zero. Null is empty.
UnicodeString TextOf(const char16_t* chars, Integer count) {
    if (!chars) return UnicodeString();
    // A count of 0 or more is taken as it stands, so zero characters inside are kept and the
    // caller must have that many readable. For "abc", count 2 gives "ab" and -1 gives "abc".
    if (count < 0) return UnicodeString(chars);
    return UnicodeString(chars, static_cast<std::size_t>(count));
}

// Brings a comparison result of whatever size down to -1, 0 or 1, so callers may test for these
// exact values.
Integer Sign(Integer v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}
} // namespace

// --- Strings ----------------------------------------------------------------------------------

TZOLVStringAdapter::TZOLVStringAdapter(const UnicodeString& text) : text_(text) {}

HRESULT TZOLVStringAdapter::GetChar(Integer index, char16_t* ch) noexcept {
    TVUXLockGuard guard(lock_);
    if (!ch || index < 0 || index >= static_cast<Integer>(text_.size())) return E_INVALIDARG;
    *ch = text_[static_cast<std::size_t>(index)];
    return S_OK;
}

char16_t* TZOLVStringAdapter::GetData() noexcept {
    // Points into text_ itself, so a later change of the text may leave the pointer dangling.
    // Whoever writes through it has to call Recalculate, or the cached hash stays that of the old
    // text.
    return text_.data();
}

Integer TZOLVStringAdapter::GetLength() noexcept {
    return static_cast<Integer>(text_.size());
}

Integer TZOLVStringAdapter::GetHashCode() noexcept {
    TVUXLockGuard guard(lock_);
    // 0 marks a hash not yet computed; a text that really hashes to 0 is simply hashed again on
    // the next call.
    if (hash_ == 0) hash_ = ElfHash(text_);
    return static_cast<Integer>(hash_);
}

void TZOLVStringAdapter::Recalculate() noexcept {
    TVUXLockGuard guard(lock_);
    hash_ = 0;
}

UnicodeString TZOLVStringAdapter::GetString() {
    TVUXLockGuard guard(lock_);
    return text_;
}

void TZOLVStringAdapter::SetString(const UnicodeString& text) {
    TVUXLockGuard guard(lock_);
    text_ = text;
    hash_ = 0;
}

HRESULT TZOLVStringAdapter::SetChar(Integer index, char16_t ch) noexcept {
    TVUXLockGuard guard(lock_);
    if (index < 0 || index >= static_cast<Integer>(text_.size())) return E_INVALIDARG;
    text_[static_cast<std::size_t>(index)] = ch;
    hash_ = 0;
    return S_OK;
}

HRESULT TZOLVStringAdapter::SetData(const char16_t* chars, Integer count) noexcept {
    return ApiGuard([&] {
        // TextOf copies before SetString replaces the text, so chars may point into this object's
        // own text.
        SetString(TextOf(chars, count));
        return S_OK;
    });
}

HRESULT TZOLVStringAdapter::Add(IZOLVString* s) noexcept {
    return ApiGuard([&] {
        // Read before locking: s may be this object, whose GetString takes the same lock, and with
        // two strings adding each other, holding one lock while waiting for the other would block
        // both.
        const UnicodeString more = TZOLVStringHelper::GetData(s);
        TVUXLockGuard guard(lock_);
        text_ += more;
        hash_ = 0;
        return S_OK;
    });
}

HRESULT TZOLVStringAdapter::Add2(const char16_t* chars, Integer count) noexcept {
    return ApiGuard([&] {
        TVUXLockGuard guard(lock_);
        text_ += TextOf(chars, count);
        hash_ = 0;
        return S_OK;
    });
}

HRESULT TZOLVStringAdapter::ChangeCase(Integer mode) noexcept {
    return ApiGuard([&] {
        TVUXLockGuard guard(lock_);
        switch (mode) {
        case ZOLV_CASE_LOWER:
            text_ = vuxLowerCase(text_);
            break;
        case ZOLV_CASE_UPPER:
            text_ = vuxUpperCase(text_);
            break;
        case ZOLV_CASE_ALL_WORDS_CAPITAL:
            text_ = vuxAllWordsWithCaptialLetter(text_);
            break;
        case ZOLV_CASE_FIRST_WORD_CAPITAL:
            text_ = vuxFirstWordWithCaptialLetter(text_);
            break;
        default:
            return E_INVALIDARG;
        }
        hash_ = 0;
        return S_OK;
    });
}

HRESULT TZOLVStringAdapter::Clone(IZOLVString** s) noexcept {
    if (!s) return E_INVALIDARG;
    *s = nullptr;
    return ApiGuard([&] { return MakeStringAdapter(GetString(), s); });
}

HRESULT TZOLVStringAdapter::Compare(IZOLVString* s, Integer* result, ZOLV_BOOL ignoreCase) noexcept {
    if (!result) return E_INVALIDARG;
    // GetString and GetData each return a copy, so no lock is held while comparing. An object that
    // yields no text compares like an empty string.
    return ApiGuard([&] {
        *result = Sign(WideCompareStrings(GetString(), TZOLVStringHelper::GetData(s), ignoreCase != 0));
        return S_OK;
    });
}

HRESULT TZOLVStringAdapter::Compare2(const char16_t* chars, Integer count, Integer* result,
                                     ZOLV_BOOL ignoreCase) noexcept {
    if (!result) return E_INVALIDARG;
    return ApiGuard([&] {
        *result = Sign(WideCompareStrings(GetString(), TextOf(chars, count), ignoreCase != 0));
        return S_OK;
    });
}

HRESULT TZOLVStringAdapter::Delete(Integer index, Integer count) noexcept {
    if (index < 0 || count < 0) return E_INVALIDARG;
    return ApiGuard([&] {
        TVUXLockGuard guard(lock_);
        // erase raises when the index lies past the end, so such a call succeeds without effect. A
        // count that is too large stops at the end: deleting 10 from index 4 of "abcdef" leaves
        // "abcd".
        if (static_cast<std::size_t>(index) < text_.size()) text_.erase(index, count);
        hash_ = 0;
        return S_OK;
    });
}

HRESULT TZOLVStringAdapter::FindText(const UnicodeString& pattern, Integer* index, Integer flags,
                                     Integer startFrom) {
    if (!index) return E_INVALIDARG;
    // WidePos counts from 1 and gives 0 for no hit, the API counts from 0 and gives -1, hence the
    // +1 and -1. Finding "abc" in "abcabc" with startFrom 1 searches from 2, hits at 4 and reports
    // 3. No hit still returns S_OK, so callers have to look at index.
    const UnicodeString text = GetString();
    *index = pattern.empty() ? -1
                             : WidePos(pattern, text, (flags & ZOLV_FIND_IGNORE_CASE) != 0,
                                       (flags & ZOLV_FIND_WHOLE_WORDS) != 0, std::max(startFrom, 0) + 1) -
                                   1;
    return S_OK;
}

HRESULT TZOLVStringAdapter::Find(IZOLVString* s, Integer* index, Integer flags, Integer startFrom) noexcept {
    return ApiGuard([&] { return FindText(TZOLVStringHelper::GetData(s), index, flags, startFrom); });
}

HRESULT TZOLVStringAdapter::Find2(const char16_t* chars, Integer count, Integer* index, Integer flags,
                                  Integer startFrom) noexcept {
    return ApiGuard([&] { return FindText(TextOf(chars, count), index, flags, startFrom); });
}

HRESULT TZOLVStringAdapter::Insert(Integer index, IZOLVString* s) noexcept {
    if (index < 0) return E_INVALIDARG;
    return ApiGuard([&] {
        const UnicodeString more = TZOLVStringHelper::GetData(s);
        TVUXLockGuard guard(lock_);
        text_.insert(std::min(static_cast<std::size_t>(index), text_.size()), more);
        hash_ = 0;
        return S_OK;
    });
}

HRESULT TZOLVStringAdapter::Insert2(Integer index, const char16_t* chars, Integer count) noexcept {
    if (index < 0) return E_INVALIDARG;
    return ApiGuard([&] {
        TVUXLockGuard guard(lock_);
        text_.insert(std::min(static_cast<std::size_t>(index), text_.size()), TextOf(chars, count));
        hash_ = 0;
        return S_OK;
    });
}

HRESULT TZOLVStringAdapter::ReplaceText(const UnicodeString& pattern, const UnicodeString& newText,
                                        Integer flags) {
    // With an empty pattern, from would move on by 0 characters, so the loop could hang on one
    // spot.
    if (pattern.empty()) return S_OK;
    TVUXLockGuard guard(lock_);
    const bool ignoreCase = (flags & ZOLV_FIND_IGNORE_CASE) != 0;
    const bool wholeWords = (flags & ZOLV_FIND_WHOLE_WORDS) != 0;
    // The search goes on after each replaced piece, so a pattern inside its replacement does
    // not loop.
    UnicodeString result;
    // from and at count from 1, hence from - 1 as the offset. Replacing "X" by "yy" in "aXbX"
    // first hits at 2, copies "a" and sets from to 3; the hit at 4 copies "b" and sets from to 5;
    // the rest is empty, giving "ayybyy".
    Integer from = 1;
    for (;;) {
        const Integer at = WidePos(pattern, text_, ignoreCase, wholeWords, from);
        if (at <= 0) break;
        result.append(text_, from - 1, at - from);
        result += newText;
        from = at + static_cast<Integer>(pattern.size());
    }
    // Adds what follows the last hit, or the whole text when there was none. After a hit at the
    // very end from - 1 equals the length, which append accepts.
    result.append(text_, from - 1);
    text_ = std::move(result);
    hash_ = 0;
    return S_OK;
}

HRESULT TZOLVStringAdapter::Replace(IZOLVString* pattern, IZOLVString* newText, Integer flags) noexcept {
    return ApiGuard([&] {
        return ReplaceText(TZOLVStringHelper::GetData(pattern), TZOLVStringHelper::GetData(newText), flags);
    });
}

HRESULT TZOLVStringAdapter::Replace2(const char16_t* patternChars, Integer patternCount,
                                     const char16_t* newChars, Integer newCount, Integer flags) noexcept {
    return ApiGuard(
        [&] { return ReplaceText(TextOf(patternChars, patternCount), TextOf(newChars, newCount), flags); });
}

HRESULT TZOLVStringAdapter::SubString(Integer index, Integer count, IZOLVString** s) noexcept {
    if (!s) return E_INVALIDARG;
    *s = nullptr;
    if (index < 0 || count < 0) return E_INVALIDARG;
    return ApiGuard([&] {
        const UnicodeString text = GetString();
        // substr raises past the end, so the index is cut to the length: from "abc", index 5 gives
        // an empty string, and index 1 with count 10 gives "bc".
        const std::size_t at = std::min(static_cast<std::size_t>(index), text.size());
        return MakeStringAdapter(text.substr(at, static_cast<std::size_t>(count)), s);
    });
}

UnicodeString TZOLVStringHelper::GetData(IUnknown* intf) {
    UnicodeString text;
    TryGetData(intf, text);
    return text;
}

bool TZOLVStringHelper::TryGetData(IUnknown* intf, UnicodeString& text) {
    text.clear();
    try {
        ComPtr<IZOLVStringData> data;
        // IZOLVStringData is preferred because it hands over the whole text in one call. Otherwise
        // pointer and length come from two calls, between which another thread must not change the
        // string.
        if (Supports(intf, data)) {
            text = data->GetString();
            return true;
        }
        ComPtr<IZOLVString> s;
        if (!Supports(intf, s)) return false;
        const char16_t* chars = s->GetData();
        const Integer length = s->GetLength();
        // A null pointer or a length of 0 or less counts as an empty text and still as success.
        if (chars && length > 0) text.assign(chars, static_cast<std::size_t>(length));
        return true;
    } catch (...) {
        text.clear();
        return false;
    }
}

void TZOLVStringHelper::SetData(IUnknown* intf, const UnicodeString& text) {
    try {
        ComPtr<IZOLVStringData> data;
        if (Supports(intf, data)) return data->SetString(text);
        ComPtr<IZOLVString> s;
        if (Supports(intf, s)) s->SetData(text.c_str(), static_cast<Integer>(text.size()));
    } catch (...) {
        // The helper never raises: a string object that fails keeps its old text.
    }
}

ComPtr<IZOLVString> MakeStringAdapter(const UnicodeString& text) {
    return ComPtr<IZOLVString>(rtl::New<TZOLVStringAdapter>(text));
}

HRESULT MakeStringAdapter(const UnicodeString& text, IZOLVString** out) {
    // For noexcept methods: a failure comes back as a code, with out set to null, whereas the form
    // above raises. On success the caller owns the one reference.
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    return ApiGuard([&] {
        *out = MakeStringAdapter(text).Detach();
        return S_OK;
    });
}

// --- Object list ------------------------------------------------------------------------------

TZOLVObjectListAdapter::TZOLVObjectListAdapter(Integer capacity) {
    // The capacity is only a hint, capped at 1 << 20 = 1048576 so that a huge number does not
    // reserve memory up front; the list can still grow beyond it.
    if (capacity > 0) items_.reserve(static_cast<std::size_t>(std::min(capacity, 1 << 20)));
}

HRESULT TZOLVObjectListAdapter::Add(IUnknown* obj) noexcept {
    return ApiGuard([&] {
        TVUXLockGuard guard(lock_);
        items_.emplace_back(obj);
        return S_OK;
    });
}

HRESULT TZOLVObjectListAdapter::Clear() noexcept {
    return ApiGuard([&] {
        // Being declared before the guard, gone is destroyed after it. An object that calls back
        // into this list from its destructor then finds the lock free.
        std::vector<ComPtr<IUnknown>> gone; // released outside the lock
        TVUXLockGuard guard(lock_);
        gone.swap(items_);
        return S_OK;
    });
}

HRESULT TZOLVObjectListAdapter::Delete(Integer index) noexcept {
    return ApiGuard([&] {
        TVUXLockGuard guard(lock_);
        if (index < 0 || index >= static_cast<Integer>(items_.size())) return E_INVALIDARG;
        items_.erase(items_.begin() + index);
        return S_OK;
    });
}

HRESULT TZOLVObjectListAdapter::Insert(Integer index, IUnknown* obj) noexcept {
    return ApiGuard([&] {
        TVUXLockGuard guard(lock_);
        if (index < 0 || index > static_cast<Integer>(items_.size())) return E_INVALIDARG;
        items_.insert(items_.begin() + index, ComPtr<IUnknown>(obj));
        return S_OK;
    });
}

Integer TZOLVObjectListAdapter::GetCount() noexcept {
    TVUXLockGuard guard(lock_);
    return static_cast<Integer>(items_.size());
}

HRESULT TZOLVObjectListAdapter::GetObject(Integer index, const TGUID& iid, void** obj) noexcept {
    if (!obj) return E_INVALIDARG;
    *obj = nullptr;
    return ApiGuard([&] {
        TVUXLockGuard guard(lock_);
        if (index < 0 || index >= static_cast<Integer>(items_.size())) return E_INVALIDARG;
        const ComPtr<IUnknown>& item = items_[static_cast<std::size_t>(index)];
        // Asked while the lock is held, since item refers into items_ and a Delete on another
        // thread would take it away.
        return item ? item->QueryInterface(iid, obj) : E_NOINTERFACE;
    });
}

HRESULT TZOLVObjectListAdapter::SetObject(Integer index, IUnknown* obj) noexcept {
    return ApiGuard([&] {
        TVUXLockGuard guard(lock_);
        if (index < 0 || index >= static_cast<Integer>(items_.size())) return E_INVALIDARG;
        items_[static_cast<std::size_t>(index)] = obj;
        return S_OK;
    });
}

// --- Configuration ------------------------------------------------------------------------------

bool TZOLVCustomConfigAdapter::CheckAccess(HRESULT& result) {
    // Lets every call through. On false, WithKey and Delete return result to their caller
    // unchanged, so whoever refuses must put a failure code there.
    result = S_OK;
    return true;
}

template <class Op> HRESULT TZOLVCustomConfigAdapter::WithKey(IZOLVString* keyPath, Op op) {
    HRESULT hr;
    if (!CheckAccess(hr)) return hr;
    return ApiGuard([&] {
        UnicodeString section, key;
        // A path naming just a section is fine for Delete but has no value to read or write, so an
        // empty key is refused here.
        if (!ParseKeyPath(keyPath, section, key) || key.empty()) return E_INVALIDARG;
        return op(GetConfig(), section, key);
    });
}

HRESULT TZOLVCustomConfigAdapter::ReadRaw(IZOLVString* keyPath, UnicodeString& value) {
    return WithKey(keyPath, [&](TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& key) {
        // The qualified name calls the version of TVUXIniFile itself, even if GetConfig returns a
        // derived object with its own override.
        return ini->TVUXIniFile::ReadStringEx(section, key, value) ? S_OK : E_FAIL;
    });
}

HRESULT TZOLVCustomConfigAdapter::Delete(IZOLVString* keyPath) noexcept {
    HRESULT hr;
    if (!CheckAccess(hr)) return hr;
    return ApiGuard([&] {
        UnicodeString section, key;
        if (!ParseKeyPath(keyPath, section, key)) return E_INVALIDARG;
        TVUXIniFile* ini = GetConfig();
        // "section" deletes the whole section, "section\key" one key. ParseKeyPath refuses
        // "section\", so a path with its key left out cannot wipe the section.
        const bool deleted = key.empty() ? ini->DeleteSection(section) : ini->DeleteKey(section, key);
        return deleted ? S_OK : E_FAIL;
    });
}

HRESULT TZOLVCustomConfigAdapter::GetValueAsString(IZOLVString* keyPath, IZOLVString** value) noexcept {
    if (!value) return E_INVALIDARG;
    *value = nullptr;
    UnicodeString text;
    const HRESULT hr = ReadRaw(keyPath, text);
    return hr == S_OK ? MakeStringAdapter(text, value) : hr;
}

template <class T, class Parse>
HRESULT TZOLVCustomConfigAdapter::ReadNumber(IZOLVString* keyPath, T* value, Parse parse) {
    if (!value) return E_INVALIDARG;
    UnicodeString text;
    const HRESULT hr = ReadRaw(keyPath, text);
    if (hr != S_OK) return hr;
    // Parsed into a local, so on failure the caller's variable keeps its value. E_FAIL stands both
    // for a missing key and for text that parse turns down.
    T v{};
    if (!parse(text, v)) return E_FAIL;
    *value = v;
    return S_OK;
}

HRESULT TZOLVCustomConfigAdapter::GetValueAsInt32(IZOLVString* keyPath, Integer* value) noexcept {
    return ReadNumber(keyPath, value, [](const UnicodeString& t, Integer& v) { return TryStrToInt(t, v); });
}

HRESULT TZOLVCustomConfigAdapter::GetValueAsInt64(IZOLVString* keyPath, Int64* value) noexcept {
    return ReadNumber(keyPath, value, [](const UnicodeString& t, Int64& v) { return TryStrToInt64(t, v); });
}

HRESULT TZOLVCustomConfigAdapter::GetValueAsFloat(IZOLVString* keyPath, double* value) noexcept {
    // A value that does not parse reads as 0.0.
    return ReadNumber(keyPath, value, [](const UnicodeString& t, double& v) {
        // Invariant settings match those in SetValueAsFloat, so a stored number reads back
        // whatever decimal separator the system uses. A missing key is still E_FAIL.
        if (!TryStrToFloat(t, v, TFormatSettings::Invariant())) v = 0.0;
        return true;
    });
}

HRESULT TZOLVCustomConfigAdapter::GetValueAsStream(IZOLVString* keyPath, IZOLVStream** value) noexcept {
    if (!value) return E_INVALIDARG;
    *value = nullptr;
    UnicodeString text;
    HRESULT hr = ReadRaw(keyPath, text);
    if (hr != S_OK) return hr;
    return ApiGuard([&] {
        ComPtr<TZOLVMemoryStreamAdapter> stream = rtl::New<TZOLVMemoryStreamAdapter>();
        if (!TVUXHexcode::Decode(text, stream->Memory())) return E_FAIL;
        stream->Memory()->SetPosition(0);
        *value = static_cast<IZOLVStream*>(static_cast<IZOLVMemoryStream*>(stream.Detach()));
        return S_OK;
    });
}

HRESULT TZOLVCustomConfigAdapter::SetValueAsString(IZOLVString* keyPath, IZOLVString* value) noexcept {
    return WithKey(keyPath, [&](TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& key) {
        ini->WriteString(section, key, TZOLVStringHelper::GetData(value));
        return S_OK;
    });
}

HRESULT TZOLVCustomConfigAdapter::SetValueAsInt32(IZOLVString* keyPath, Integer value) noexcept {
    return WithKey(keyPath, [&](TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& key) {
        ini->WriteString(section, key, IntToStr(value));
        return S_OK;
    });
}

HRESULT TZOLVCustomConfigAdapter::SetValueAsInt64(IZOLVString* keyPath, Int64 value) noexcept {
    return WithKey(keyPath, [&](TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& key) {
        ini->WriteString(section, key, IntToStr(value));
        return S_OK;
    });
}

HRESULT TZOLVCustomConfigAdapter::SetValueAsFloat(IZOLVString* keyPath, double value) noexcept {
    return WithKey(keyPath, [&](TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& key) {
        ini->WriteString(section, key, FloatToStr(value, TFormatSettings::Invariant()));
        return S_OK;
    });
}

HRESULT TZOLVCustomConfigAdapter::SetValueAsStream(IZOLVString* keyPath, IZOLVStream* value) noexcept {
    if (!value) return E_INVALIDARG;
    return WithKey(keyPath, [&](TVUXIniFile* ini, const UnicodeString& section, const UnicodeString& key) {
        // Stores the whole stream wherever its position stood; the old position is not restored
        // afterwards.
        value->Seek(0, ZOLV_SEEK_BEGIN);
        TMemoryStream bytes;
        char buffer[65536];
        // Read may give fewer bytes than asked, so the loop goes on until nothing comes. With full
        // reads, 150000 bytes arrive as 65536, 65536 and 18928.
        for (Int64 n; (n = value->Read(buffer, sizeof(buffer))) > 0;)
            bytes.WriteBuffer(buffer, n);
        ini->WriteString(section, key,
                         TVUXHexcode::Encode(bytes.Memory(), static_cast<NativeInt>(bytes.Size())));
        return S_OK;
    });
}

// --- File stream --------------------------------------------------------------------------------

TZOLVFileStreamAdapterEx::TZOLVFileStreamAdapterEx(const UnicodeString& fileName, Cardinal mode)
    : TZOLVFileStreamAdapterEx(new TVUXFileStream(fileName, mode),
                               (mode & 3) == fmOpenRead && mode != fmCreate) {}

namespace {
// Checked before the base takes the stream over: once the base owns it, its destructor would
// free it a second time during the unwinding.
TVUXFileStream* ValidFileStream(TVUXFileStream* stream) {
    // Ownership passes with the call: a stream that is not valid is deleted here, so the caller
    // must not free it after the exception.
    if (!stream || !stream->GetIsValid()) {
        delete stream;
        throw EStreamError(u"Incorrect FileStream");
    }
    return stream;
}
} // namespace

TZOLVFileStreamAdapterEx::TZOLVFileStreamAdapterEx(TVUXFileStream* stream, bool readOnly)
    : TZOLVStreamAdapter(ValidFileStream(stream), TZOLVStreamOwnership::Owned, readOnly) {
    CheckSource();
}

bool TZOLVFileStreamAdapterEx::TestSource(TStream* source) {
    return dynamic_cast<TVUXFileStream*>(source) != nullptr;
}

HRESULT TZOLVFileStreamAdapterEx::GetClipping(Int64* offset, Int64* size) noexcept {
    // Only a clipped stream has a window into its file; for one over a whole file E_FAIL is the
    // normal answer.
    auto* clipped = dynamic_cast<TVUXClippedFileStream*>(Source());
    if (!clipped || !offset || !size) return E_FAIL;
    *offset = clipped->Offset();
    *size = clipped->GetSize();
    return S_OK;
}

HRESULT TZOLVFileStreamAdapterEx::GetFileName(IZOLVString** fileName) noexcept {
    // The cast holds because the constructors take only a TVUXFileStream and TestSource turns down
    // other sources.
    return MakeStringAdapter(static_cast<TVUXFileStream*>(Source())->FileName(), fileName);
}

// --- Helpers ------------------------------------------------------------------------------------

bool SameObject(IUnknown* a, IUnknown* b) {
    // Equal pointers, two nulls included, need no query. Different pointers may still belong to
    // one object, since each interface of a class can have its own address; COM therefore compares
    // the IUnknown identities.
    if (a == b) return true;
    if (!a || !b) return false;
    return IdentityOf(a).Get() == IdentityOf(b).Get();
}

bool CheckForMainThread(HRESULT& result) {
    result = GetCurrentThreadId() == MainThreadID ? S_OK : E_ACCESSDENIED;
    return result == S_OK;
}

bool ParseKeyPath(const UnicodeString& keyPath, UnicodeString& section, UnicodeString& key) {
    // Splits at the first backslash only: "a\b\c" gives section "a" and key "b\c", "a" gives a
    // section with an empty key. "a\" and "\b" are refused, though section and key are filled by
    // then.
    const std::size_t slash = keyPath.find(u'\\');
    section = keyPath.substr(0, slash);
    key = slash == UnicodeString::npos ? UnicodeString() : keyPath.substr(slash + 1);
    if (section.empty()) return false;
    return slash == UnicodeString::npos || !key.empty();
}

bool ParseKeyPath(IZOLVString* keyPath, UnicodeString& section, UnicodeString& key) {
    UnicodeString text;
    if (!TZOLVStringHelper::TryGetData(keyPath, text)) return false;
    return ParseKeyPath(text, section, key);
}

HRESULT SafeQueryInterface(IUnknown* obj, const TGUID& iid, void** out) {
    if (out) *out = nullptr;
    if (!obj) return E_NOINTERFACE;
    return obj->QueryInterface(iid, out);
}

HRESULT SafeQueryObjectOrNil(IUnknown* obj, const TGUID& iid, void** out) {
    if (out) *out = nullptr;
    // For optional arguments: no object is fine and gives null, but an object lacking the
    // interface is an error.
    if (!obj) return S_OK;
    return SUCCEEDED(obj->QueryInterface(iid, out)) ? S_OK : E_INVALIDARG;
}

void ZOLVCoreAdaptersRegister(TZOLVCore* core) {
    core->RegisterObject(IZOLVString::IID, [] {
        return ComPtr<IUnknown>(static_cast<IZOLVString*>(rtl::New<TZOLVStringAdapter>()));
    });
    core->RegisterObject(IZOLVObjectList::IID, [] {
        return ComPtr<IUnknown>(static_cast<IZOLVObjectList*>(rtl::New<TZOLVObjectListAdapter>()));
    });
    core->RegisterObject(IZOLVMemoryStream::IID, [] {
        return ComPtr<IUnknown>(static_cast<IZOLVMemoryStream*>(rtl::New<TZOLVMemoryStreamAdapter>()));
    });
}
