#pragma once
// The template formatter with what only the core knows (the file manager's format names,
// virtual files, rating marks and play statistics), one shared formatter for the whole process,
// the formatter service for plug-ins, and the items of the macro legend.
//
// Threading story: FormatFileInfo may be called from any thread (playlist rescans, scanners);
// the process-wide lock makes the shared formatter single-user, so calls are serialized. Each
// preview makes a formatter of its own. The legend and ShowMacrosLegend are main-thread only.

#include "runtime/audioinfo/NUQ.FileInfo.Formatter.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "zolv/apiFileManager.h"

#include <vector>

class TZOLVCore;

class TZOLVFileInfoFormatter : public TNUQFileInfoFormatter {
public:
    TZOLVFileInfoFormatter();
    ~TZOLVFileInfoFormatter() override;

protected:
    // The base's macros, then %M (the rating mark: with fsFormatValues that many "*", else
    // "0.00") and %rt (the play statistics' rating x 5 as "0.00", "-" without statistics).
    void RegisterMacros() override;
    // The file manager's format name, so virtual tracks show their container's format.
    UnicodeString GetFileFormat() override;
    // "Radio" for a URL; for a virtual file the container's file name (or its name alone).
    UnicodeString GetFilePath(bool folderNameOnly) override;
    // The audio source behind the name, kept until FlushCache.
    UnicodeString GetRealFileName() override;
    void FlushCache() override;
    // The file manager's rating mark for the file name.
    virtual double GetMark();
    virtual UnicodeString GetRating();

private:
    UnicodeString MacroMark();
    UnicodeString MacroRating();

    UnicodeString realFileName_;
    bool realFileNameCached_ = false;
};

// Demonstration values for previews: the current date and time, mark 4.5, rating "4.19".
class TZOLVFileInfoFormatterPreview : public TZOLVFileInfoFormatter {
protected:
    UnicodeString GetDateTime(const UnicodeString& pattern, TDateTime value) override;
    double GetMark() override { return 4.5; }
    UnicodeString GetRating() override { return u"4.19"; }
};

// The template's text over the record with the shared formatter (made on first use), under the
// process-wide lock.
UnicodeString FormatFileInfo(const UnicodeString& text, TNUQCustomFileInfo* info, Integer fileNumber);
// With the copy-to-clipboard template and file number 0.
UnicodeString FormatFileInfoForCopyToClipboard(TNUQCustomFileInfo* info);
// The copy-to-clipboard template: "[%E] [%L] %R - %T   </%H/%B/%S/>" until the player sets its own.
UnicodeString GetCopyToClipboardTemplate();
void SetCopyToClipboardTemplate(const UnicodeString& text);
// A new preview formatter over the demonstration record, file number 1.
UnicodeString FormatFileInfoPreview(const UnicodeString& text, bool allowNewLines);
// A URL itself; else the audio source's name without folder and extension.
UnicodeString GetTitleFromFileName(const UnicodeString& fileName);

// One line of the macro legend: the key of the language's "Templates" section (what is
// inserted) and its text there (what is shown).
struct TZOLVFileInfoFormatterLegendItem {
    UnicodeString Caption;
    UnicodeString Hint;
};
// The items in the language file's order.
std::vector<TZOLVFileInfoFormatterLegendItem> FileInfoFormatterLegendItems();
// What choosing an item inserts: its hint (its caption when the hint is empty) without any "&".
UnicodeString FileInfoFormatterLegendText(const TZOLVFileInfoFormatterLegendItem& item);

class TZOLVFileInfoFormatterService : public TInterfacedObject,
                                      public IZOLVServiceFileInfoFormatter,
                                      public IZOLVServiceFileInfoFormatterUtils {
    ZOLV_CLASS(TZOLVFileInfoFormatterService, TInterfacedObject)
    ZOLV_INTERFACES(TInterfacedObject, IZOLVServiceFileInfoFormatter, IZOLVServiceFileInfoFormatterUtils)
public:
    // With file information (one of the system's own objects) over its record and index,
    // without over the demonstration record. Reserved must be 0; arguments are not used.
    HRESULT Format(IZOLVString* text, IZOLVFileInfo* fileInfo, int32_t reserved, IUnknown* arguments,
                   IZOLVString** result) noexcept override;
    // Main thread only. Flags other than 0, or a sink that is no IZOLVActionEvent: nothing is
    // shown (S_OK). The legend's popup window comes with the class library's menus: until then
    // a request to show it answers E_NOTIMPL.
    HRESULT ShowMacrosLegend(const ZOLV_RECT* rect, int32_t flags, IUnknown* sink) noexcept override;
};
