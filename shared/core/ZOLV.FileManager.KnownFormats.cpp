/*
 * Keeps a locked list of file formats and answers from it whether a name is supported, which
 * extensions a set of categories has, and what filter text an open dialog shows. Entries arrive
 * through Add, called directly or by RegisterExtension for a plug-in's format. The text builders
 * work on copies taken by Snapshot, so the lock is held only while entries are copied, not while
 * strings are joined. The API methods turn flag bits into categories with ParseFlags and then call
 * the same internal methods.
 */
#include "shared/core/ZOLV.FileManager.KnownFormats.h"

#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/ZOLV.FileManager.VirtualFiles.h"

#include <algorithm>
#include <set>

ZOLV_CLASS_IMPL(TZOLVFileManagerKnownFormats)

UnicodeString RemoveDuplicates(const UnicodeString& list) {
    // For "*.mp3;*.MP3;;*.ogg" the result is "*.mp3;*.ogg;": the set holds upper-case keys, so the
    // second item counts as a repeat, the empty one is skipped, and the spelling met first is
    // kept.
    UnicodeString result;
    std::set<UnicodeString> seen;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(u';', start);
        // A last item without ';' runs to the end of the list; start then becomes size + 1, which
        // ends the loop.
        if (end == UnicodeString::npos) end = list.size();
        const UnicodeString item = list.substr(start, end - start);
        if (!item.empty() && seen.insert(vuxUpperCase(item)).second) result += item + u";";
        start = end + 1;
    }
    return result;
}

// GetExts joins the lists of several entries directly, so a missing final ';' would fuse the last
// extension of one entry with the first of the next. An empty list stays empty and adds no stray
// separator.
UnicodeString WideValidateExtList(const UnicodeString& list) {
    return list.empty() || list.back() == u';' ? list : list + u";";
}

// --- TZOLVFileManagerKnownFormatInfo ------------------------------------------------------------

TZOLVFileManagerKnownFormatInfo::TZOLVFileManagerKnownFormatInfo(
    TZOLVFileManagerKnownFileFormatCategory category, const UnicodeString& description,
    const UnicodeString& extList)
    : Category(category), Description(description), ExtList(WideValidateExtList(extList)) {}

UnicodeString TZOLVFileManagerKnownFormatInfo::CreateDialogFilterRow() const {
    return Description + u"|" + ExtList;
}

bool TZOLVFileManagerKnownFormatInfo::IsOurFile(const UnicodeString& fileName) const {
    return WideIsOurFile(ExtList, fileName);
}

// --- TZOLVFileManagerKnownFormats ---------------------------------------------------------------

TZOLVFileManagerKnownFormats::TZOLVFileManagerKnownFormats() = default;
TZOLVFileManagerKnownFormats::~TZOLVFileManagerKnownFormats() = default;

TZOLVFileManagerKnownFormatInfo*
TZOLVFileManagerKnownFormats::Add(const UnicodeString& description, const UnicodeString& extList,
                                  TZOLVFileManagerKnownFileFormatCategory category) {
    // The entry is built before the lock is taken, so only the push_back runs under it. The raw
    // pointer stays valid when the vector grows, because the vector holds owning pointers and not
    // the entries themselves.
    auto entry = std::make_unique<TZOLVFileManagerKnownFormatInfo>(category, description, extList);
    TZOLVFileManagerKnownFormatInfo* raw = entry.get();
    TVUXLockGuard guard(lock_);
    entries_.push_back(std::move(entry));
    return raw;
}

bool TZOLVFileManagerKnownFormats::Remove(TZOLVFileManagerKnownFormatInfo* entry) {
    // Declared before the guard so that it is destroyed after it: the entry is freed once the lock
    // has been released.
    std::unique_ptr<TZOLVFileManagerKnownFormatInfo> removed;
    TVUXLockGuard guard(lock_);
    // The pointer is only compared, not followed, so an entry that was already removed gives
    // false.
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.get() == entry; });
    if (it == entries_.end()) return false;
    removed = std::move(*it);
    entries_.erase(it);
    return true;
}

bool TZOLVFileManagerKnownFormats::IsSupported(const UnicodeString& fileName) {
    return IsSupported(fileName, AllFileFormatCategories());
}

bool TZOLVFileManagerKnownFormats::IsSupported(const UnicodeString& fileName,
                                               TZOLVFileManagerKnownFileFormatCategories categories) {
    // This test comes before the lock and ignores the categories: a URL or virtual address is
    // accepted even with an empty set.
    if (IsUrlFileName(fileName) || TZOLVFileURI::IsVirtual(fileName)) return true;
    TVUXLockGuard guard(lock_);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (categories.Contains((*it)->Category) && (*it)->IsOurFile(fileName)) return true;
    return false;
}

// Copies the entries by value, so the caller can go on using them while another thread calls
// Remove.
std::vector<TZOLVFileManagerKnownFormatInfo> TZOLVFileManagerKnownFormats::Snapshot() {
    std::vector<TZOLVFileManagerKnownFormatInfo> copy;
    TVUXLockGuard guard(lock_);
    copy.reserve(entries_.size());
    for (const auto& e : entries_)
        copy.push_back(*e);
    return copy;
}

UnicodeString TZOLVFileManagerKnownFormats::GetExts(TZOLVFileManagerKnownFileFormatCategories categories) {
    UnicodeString all;
    for (const auto& e : Snapshot())
        if (categories.Contains(e.Category)) all += e.ExtList;
    return RemoveDuplicates(all);
}

UnicodeString
TZOLVFileManagerKnownFormats::GetDialogFilter(TZOLVFileManagerKnownFileFormatCategories categories,
                                              bool withSummaryRows) {
    UnicodeString result;
    if (withSummaryRows) {
        // GetExts takes the lock itself through Snapshot, so this method holds none here.
        const UnicodeString supported = GetExts(categories);
        if (!supported.empty()) result += u"All Supported|" + supported + u"|";
        // The set stays empty unless playlists were asked for; GetExts then returns an empty text
        // and the row is left out.
        TZOLVFileManagerKnownFileFormatCategories playlists;
        if (categories.Contains(ffcPlaylist)) playlists.Include(ffcPlaylist);
        const UnicodeString playlistExts = GetExts(playlists);
        if (!playlistExts.empty()) result += u"All Playlists|" + playlistExts + u"|";
    }
    // Playlist formats appear only inside the summary rows.
    categories.Exclude(ffcPlaylist);
    // A request for playlists alone ends here, with the summary rows or, without them, an empty
    // text.
    if (categories.Empty()) return result;
    for (const auto& e : Snapshot())
        if (categories.Contains(e.Category)) result += e.CreateDialogFilterRow() + u"|";
    // With one audio entry "MP3" of "*.mp3" and summary rows, the text is "All
    // Supported|*.mp3;|MP3|*.mp3;|".
    return result;
}

Integer TZOLVFileManagerKnownFormats::GetCount() {
    TVUXLockGuard guard(lock_);
    return Integer(entries_.size());
}

TZOLVFileManagerKnownFormatInfo TZOLVFileManagerKnownFormats::GetItem(Integer index) {
    TVUXLockGuard guard(lock_);
    // The index is checked under the same lock as the read, since an entry may be removed between
    // GetCount and this call.
    if (index < 0 || index >= Integer(entries_.size()))
        return TZOLVFileManagerKnownFormatInfo(ffcAudio, {}, {});
    return *entries_[std::size_t(index)];
}

TZOLVFileManagerKnownFileFormatCategories TZOLVFileManagerKnownFormats::ParseFlags(Cardinal flags) {
    TZOLVFileManagerKnownFileFormatCategories result;
    // The bits are tested one by one: 1 gives audio and compact disc, 2 playlists, 3 all of them.
    // Other bits are ignored, so 0 or 4 gives an empty set.
    if (flags & ZOLV_FILEFORMAT_AUDIO) {
        result.Include(ffcAudio);
        result.Include(ffcCompactDisk);
    }
    if (flags & ZOLV_FILEFORMAT_PLAYLIST) result.Include(ffcPlaylist);
    return result;
}

HRESULT TZOLVFileManagerKnownFormats::GetFormats(Cardinal flags, IZOLVString** extList) noexcept {
    if (!extList) return E_INVALIDARG;
    *extList = nullptr;
    return ApiGuard([&]() -> HRESULT {
        const TZOLVFileManagerKnownFileFormatCategories categories = ParseFlags(flags);
        // Flags without a known bit are an error here, while the flags overload of IsSupported
        // goes on with the empty set and accepts just URLs and virtual addresses.
        if (categories.Empty()) return E_INVALIDARG;
        return MakeStringAdapter(GetExts(categories), extList);
    });
}

HRESULT TZOLVFileManagerKnownFormats::IsSupported(IZOLVString* fileName, Cardinal flags) noexcept {
    return ApiGuard([&]() -> HRESULT {
        return IsSupported(TZOLVStringHelper::GetData(fileName), ParseFlags(flags)) ? S_OK : E_FAIL;
    });
}

HRESULT TZOLVFileManagerKnownFormats::RegisterExtension(IUnknown* extension) noexcept {
    try {
        ComPtr<IZOLVExtensionFileFormat> format;
        if (!extension ||
            FAILED(extension->QueryInterface(IZOLVExtensionFileFormat::IID, format.ReleaseAndGetAddressOf())))
            return S_OK;
        uint32_t flags = 0;
        if (FAILED(format->GetFlags(&flags))) return S_OK;
        TZOLVFileManagerKnownFileFormatCategory category;
        // Compared for equality and not bit by bit, because an entry has a single category: a
        // format reporting 3 is skipped.
        if (flags == ZOLV_FILEFORMAT_AUDIO)
            category = ffcAudio;
        else if (flags == ZOLV_FILEFORMAT_PLAYLIST)
            category = ffcPlaylist;
        else
            return S_OK;
        ComPtr<IZOLVString> description, extList;
        if (FAILED(format->GetDescription(description.Out())) || FAILED(format->GetExtList(extList.Out())))
            return S_OK;
        Add(TZOLVStringHelper::GetData(description.Get()), TZOLVStringHelper::GetData(extList.Get()),
            category);
    } catch (...) {
        // A format extension that misbehaves is left out.
    }
    return S_OK;
}

HRESULT TZOLVFileManagerKnownFormats::UnregisterExtension(IUnknown*) noexcept {
    return S_OK;
}
