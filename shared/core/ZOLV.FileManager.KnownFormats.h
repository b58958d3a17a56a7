#pragma once
// The registry of file formats the system can take: which names are audio, compact-disc tracks
// or playlists, the extension lists of a kind of file, and the filter text of an open dialog.
// Decoders, input plug-ins and the playlist formats register their formats; plug-ins register
// theirs as file-format extensions of the service IZOLVServiceFileFormats.
//
// Threading story: Add, Remove and IsSupported hold the registry's lock (IsSupported is asked
// from tasks that add files). GetExts and GetDialogFilter take a snapshot under the lock and
// build their text outside it.

#include "platform/rtl/Sets.h"
#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/core/apiCore.h"
#include "zolv/apiFileManager.h"

#include <memory>
#include <vector>

enum TZOLVFileManagerKnownFileFormatCategory : Byte { ffcAudio, ffcCompactDisk, ffcPlaylist };
using TZOLVFileManagerKnownFileFormatCategories = TSet<TZOLVFileManagerKnownFileFormatCategory, Byte>;

inline TZOLVFileManagerKnownFileFormatCategories AllFileFormatCategories() {
    return {ffcAudio, ffcCompactDisk, ffcPlaylist};
}

class TZOLVFileManagerKnownFormatInfo {
public:
    TZOLVFileManagerKnownFormatInfo(TZOLVFileManagerKnownFileFormatCategory category,
                                    const UnicodeString& description, const UnicodeString& extList);

    // "Description|*.ext;*.ext;"
    UnicodeString CreateDialogFilterRow() const;
    bool IsOurFile(const UnicodeString& fileName) const;

    TZOLVFileManagerKnownFileFormatCategory Category;
    UnicodeString Description;
    UnicodeString ExtList; // ends with ';'
};

class TZOLVFileManagerKnownFormats : public TVUXUnknownObject,
                                     public IZOLVServiceAttrExtendable,
                                     public IZOLVServiceFileFormats {
    ZOLV_CLASS(TZOLVFileManagerKnownFormats, TVUXUnknownObject)
    ZOLV_INTERFACES(TVUXUnknownObject, IZOLVServiceAttrExtendable, IZOLVServiceFileFormats)
public:
    TZOLVFileManagerKnownFormats();
    ~TZOLVFileManagerKnownFormats() override;

    // The registry keeps the entry; the caller may keep the pointer to Remove it later.
    TZOLVFileManagerKnownFormatInfo* Add(const UnicodeString& description, const UnicodeString& extList,
                                         TZOLVFileManagerKnownFileFormatCategory category);
    bool Remove(TZOLVFileManagerKnownFormatInfo* entry);

    // URLs and virtual addresses always; else an entry of the categories with the name's
    // extension, the latest first.
    bool IsSupported(const UnicodeString& fileName);
    bool IsSupported(const UnicodeString& fileName, TZOLVFileManagerKnownFileFormatCategories categories);
    // The extension lists of the categories in registration order, each extension once.
    UnicodeString GetExts(TZOLVFileManagerKnownFileFormatCategories categories);
    // "All Supported|...|All Playlists|...|" with summary rows, then one row per audio and
    // compact-disc entry; every row ends with '|'.
    UnicodeString GetDialogFilter(TZOLVFileManagerKnownFileFormatCategories categories, bool withSummaryRows);

    Integer GetCount();
    // A copy of entry index (empty for a bad index).
    TZOLVFileManagerKnownFormatInfo GetItem(Integer index);

    // Flags 1 (audio) give audio and compact disc, 2 (playlist) playlists.
    static TZOLVFileManagerKnownFileFormatCategories ParseFlags(Cardinal flags);

    // IZOLVServiceFileFormats
    HRESULT GetFormats(Cardinal flags, IZOLVString** extList) noexcept override;
    HRESULT IsSupported(IZOLVString* fileName, Cardinal flags) noexcept override;
    // IZOLVServiceAttrExtendable: an IZOLVExtensionFileFormat with flags exactly 1 or 2 becomes an
    // entry; anything else is ignored. Withdrawing removes nothing.
    HRESULT RegisterExtension(IUnknown* extension) noexcept override;
    HRESULT UnregisterExtension(IUnknown* extension) noexcept override;

private:
    std::vector<TZOLVFileManagerKnownFormatInfo> Snapshot();

    TVUXCriticalSection lock_;
    std::vector<std::unique_ptr<TZOLVFileManagerKnownFormatInfo>> entries_;
};

// The list split at ';' and rebuilt with the first of each item (compared ignoring case), every
// item followed by ';'.
UnicodeString RemoveDuplicates(const UnicodeString& list);
// A non-empty list ends with ';'.
UnicodeString WideValidateExtList(const UnicodeString& list);
