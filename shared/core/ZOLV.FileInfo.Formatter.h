#pragma once
// The template formatter with what only the core knows (the file manager's format names,
// virtual files, rating marks and play statistics), one shared formatter for the whole process,
// the formatter service for plug-ins, and the items of the macro legend.
//
// Threading story: FormatFileInfo may be called from any thread (playlist rescans, scanners);
// the process-wide lock makes the shared formatter single-user, so calls are serialized. Each
// preview makes a formatter of its own. The legend and ShowMacrosLegend are main-thread only.

#include "runtime/audioinfo/NUQ.FileInfo.Formatter.h"
#include "runtime/controls/VUX.Editors.h"
#include "runtime/controls/VUX.PopupMenu.h"
#include "shared/core/ZOLV.Core.Adapters.h"
#include "shared/core/apiActions.h"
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
// The items in the language file's order; the English list when it has none.
std::vector<TZOLVFileInfoFormatterLegendItem> FileInfoFormatterLegendItems();
// What choosing an item inserts: its hint (its caption when the hint is empty) without any "&".
UnicodeString FileInfoFormatterLegendText(const TZOLVFileInfoFormatterLegendItem& item);

// The macro legend: a popup menu of the language's template macros next to a template field.
// The chosen macro goes into the receiving edit (replacing its selection, at the caret), or to a
// plug-in's sink as an IZOLVString. Its items are made again at every pop-up. Main thread only.
class TZOLVFileInfoFormatterLegend : public TVUXPopup {
    ZOLV_CLASS(TZOLVFileInfoFormatterLegend, TVUXPopup)
public:
    explicit TZOLVFileInfoFormatterLegend(TComponent* owner);
    ~TZOLVFileInfoFormatterLegend() override;

    using TVUXPopup::Popup;
    // At a point in the control's client coordinates; the control receives the macro.
    void Popup(TControl* control, const TPoint& point);
    // For an edit's button: at the pointer, the edit receiving.
    void Popup(TVUXEditButton* button);
    // Under a screen rectangle; the sink receives the macro.
    void Popup(const TRect& rect, IZOLVActionEvent* sink);

    // One item per key of the language's "Templates" section, in file order.
    void PopulateMenu();
    void DoInitialize() override;
    void DoSelect(TMenuItem* item) override;
    void Notification(TComponent* component, TOperation operation) override;

    TControl* Receiver() const { return receiver_; }
    void SetReceiver(TControl* control);
    IZOLVActionEvent* Sink() const { return sink_.Get(); }
    void SetSink(IZOLVActionEvent* sink) { sink_ = sink; }

private:
    TControl* receiver_ = nullptr;
    ComPtr<IZOLVActionEvent> sink_;
};

// The process's legend, made on first use.
TZOLVFileInfoFormatterLegend* FileInfoFormatterLegend();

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
    // shown (S_OK). Otherwise the legend pops up under the rectangle (screen coordinates) and the
    // chosen macro goes to the sink.
    HRESULT ShowMacrosLegend(const ZOLV_RECT* rect, int32_t flags, IUnknown* sink) noexcept override;
};
