/*
 * Expands text templates such as "%R - %T" against a file-information record and offers the list
 * of macros as a popup menu. FormatFileInfo runs one shared formatter under one lock, which also
 * guards the clipboard template; previews use a formatter of their own. The popup sends the chosen
 * macro to the edit control it was opened for or to an event sink. The service class opens both to
 * plug-ins, and the unit's start and finish procedures register it, withdraw it and free the
 * shared objects.
 */
#include "shared/core/ZOLV.FileInfo.Formatter.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/ModuleInit.h"
#include "platform/rtl/NumberConv.h"
#include "platform/vcl/Forms.h"
#include "runtime/controls/VUX.Editors.Text.h"
#include "runtime/foundation/VUX.FileUtils.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/core/ZOLV.FileInfo.Adapter.h"
#include "shared/core/ZOLV.FileManager.h"
#include "zolv/apiIdentifiers.h"

#include <memory>
#include <utility>

ZOLV_CLASS_IMPL(TZOLVFileInfoFormatterService)
ZOLV_CLASS_IMPL(TZOLVFileInfoFormatterLegend)

namespace {
constexpr char16_t kCopyToClipboardTemplate[] = u"[%E] [%L] %R - %T   </%H/%B/%S/>";

TVUXCriticalSection& Lock() {
    static TVUXCriticalSection lock;
    return lock;
}

UnicodeString& CopyToClipboardTemplate() {
    static UnicodeString text = kCopyToClipboardTemplate;
    return text;
}

// Freed by the unit's finalization, not at exit: the class library's popup list may be gone then.
TZOLVFileInfoFormatterLegend*& SharedLegend() {
    static TZOLVFileInfoFormatterLegend* legend = nullptr;
    return legend;
}

// Made on first use under the lock; freed by the unit's finalization.
std::unique_ptr<TZOLVFileInfoFormatter>& SharedFormatter() {
    static std::unique_ptr<TZOLVFileInfoFormatter> formatter;
    return formatter;
}

ComPtr<IUnknown>& RegisteredService() {
    static ComPtr<IUnknown> service;
    return service;
}

void InitFormatter() {
    RegisteredService() =
        static_cast<IZOLVServiceFileInfoFormatter*>(rtl::New<TZOLVFileInfoFormatterService>());
    Core()->RegisterService(RegisteredService().Get());
}

// The service is withdrawn first, so that no new caller finds it while the shared objects go. The
// lock then waits for a format call in progress before the formatter is freed.
void DoneFormatter() {
    if (RegisteredService()) Core()->UnregisterService(RegisteredService().Get());
    RegisteredService() = nullptr;
    TVUXLockGuard guard(Lock());
    SharedFormatter().reset();
    CopyToClipboardTemplate().clear();
    delete std::exchange(SharedLegend(), nullptr);
}

} // namespace

// --- Formatter --------------------------------------------------------------------------------

TZOLVFileInfoFormatter::TZOLVFileInfoFormatter() = default;
TZOLVFileInfoFormatter::~TZOLVFileInfoFormatter() = default;

void TZOLVFileInfoFormatter::RegisterMacros() {
    TNUQFileInfoFormatter::RegisterMacros();
    RegisterMacro(u"M", TVUXFormatStringMacroProc(this, &TZOLVFileInfoFormatter::MacroMark));
    RegisterMacro(u"rt", TVUXFormatStringMacroProc(this, &TZOLVFileInfoFormatter::MacroRating));
}

UnicodeString TZOLVFileInfoFormatter::GetFileFormat() {
    if (TZOLVFileManager* manager = TZOLVFileManager::Instance())
        return manager->FileGetFormat(GetFileName());
    return TNUQFileInfoFormatter::GetFileFormat();
}

// A file inside a container is shown under the container: for C:\Music\Live.zip the result is that
// path, or Live.zip when only the folder name is wanted. URLs are tested first and give Radio in
// both cases; plain files are left to the base class.
UnicodeString TZOLVFileInfoFormatter::GetFilePath(bool folderNameOnly) {
    const UnicodeString& name = GetFileName();
    if (IsUrlFileName(name)) return u"Radio";
    UnicodeString container;
    if (TZOLVFileURI::Parse(name, container))
        return folderNameOnly ? WideExtractFileName(container) : container;
    return TNUQFileInfoFormatter::GetFilePath(folderNameOnly);
}

UnicodeString TZOLVFileInfoFormatter::GetRealFileName() {
    if (!realFileNameCached_) {
        TZOLVFileManager* manager = TZOLVFileManager::Instance();
        realFileName_ =
            manager ? manager->GetAudioSource(GetFileName()) : TNUQFileInfoFormatter::GetRealFileName();
        realFileNameCached_ = true;
    }
    return realFileName_;
}

// The shared formatter serves one record after another. Without clearing the flag, the next record
// would get the audio source of the previous one.
void TZOLVFileInfoFormatter::FlushCache() {
    TNUQFileInfoFormatter::FlushCache();
    realFileName_.clear();
    realFileNameCached_ = false;
}

double TZOLVFileInfoFormatter::GetMark() {
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    return manager ? manager->FileGetMark(GetFileName()) : 0;
}

UnicodeString TZOLVFileInfoFormatter::GetRating() {
    TZOLVFileStatistics statistics;
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    if (!manager || !manager->FileGetStatistics(GetFileName(), statistics)) return u"-";
    // A rating of 0.8 shows as 4.00, the statistics' value times five with two decimals; the dash
    // above means that no statistics are available.
    return FormatFloat(u"0.00", statistics.Rating * 5);
}

UnicodeString TZOLVFileInfoFormatter::MacroMark() {
    // With fsFormatValues set, a mark that FileMarkToInteger turns into 4 prints as four
    // asterisks; otherwise FileMarkToString supplies the text. The count must not be negative,
    // since the cast to an unsigned size would make it huge.
    const double mark = GetMark();
    if (Settings.Contains(fsFormatValues))
        return UnicodeString(static_cast<std::size_t>(FileMarkToInteger(mark)), u'*');
    return FileMarkToString(mark);
}

UnicodeString TZOLVFileInfoFormatter::MacroRating() {
    return GetRating();
}

UnicodeString TZOLVFileInfoFormatterPreview::GetDateTime(const UnicodeString& pattern, TDateTime) {
    return FormatDateTime(pattern, Now());
}

// --- Shared functions -------------------------------------------------------------------------

UnicodeString FormatFileInfo(const UnicodeString& text, TNUQCustomFileInfo* info, Integer fileNumber) {
    // The lock is held through Evaluate and not just for the creation, because the formatter keeps
    // the current file and its cached name between macros. Two threads would otherwise mix their
    // files.
    TVUXLockGuard guard(Lock());
    if (!SharedFormatter()) SharedFormatter() = rtl::Create<TZOLVFileInfoFormatter>();
    return SharedFormatter()->Evaluate(text, info, fileNumber);
}

UnicodeString FormatFileInfoForCopyToClipboard(TNUQCustomFileInfo* info) {
    return FormatFileInfo(GetCopyToClipboardTemplate(), info, 0);
}

UnicodeString GetCopyToClipboardTemplate() {
    TVUXLockGuard guard(Lock());
    return CopyToClipboardTemplate();
}

void SetCopyToClipboardTemplate(const UnicodeString& text) {
    TVUXLockGuard guard(Lock());
    CopyToClipboardTemplate() = text;
}

UnicodeString FormatFileInfoPreview(const UnicodeString& text, bool allowNewLines) {
    // A private formatter needs no lock, and setting AllowNewLines on it does not affect the
    // shared one.
    std::unique_ptr<TZOLVFileInfoFormatterPreview> formatter = rtl::Create<TZOLVFileInfoFormatterPreview>();
    formatter->AllowNewLines = allowNewLines;
    TNUQFileInfoPreview preview;
    return formatter->Evaluate(text, &preview, 1);
}

// A URL is returned whole. Otherwise a name whose audio source is D:\Music\Song.flac gives Song:
// first the folder goes, then the extension.
UnicodeString GetTitleFromFileName(const UnicodeString& fileName) {
    if (IsUrlFileName(fileName)) return fileName;
    TZOLVFileManager* manager = TZOLVFileManager::Instance();
    const UnicodeString source = manager ? manager->GetAudioSource(fileName) : fileName;
    return WideExtractFileNameWithoutExt(WideExtractFileName(source));
}

// --- Legend -----------------------------------------------------------------------------------

std::vector<TZOLVFileInfoFormatterLegendItem> FileInfoFormatterLegendItems() {
    std::vector<TZOLVFileInfoFormatterLegendItem> items;
    TVUXStringList keys;
    LangFile()->ReadKeys(u"Templates", &keys);
    for (Integer i = 0; i < keys.GetCount(); ++i) {
        const UnicodeString key = keys.GetString(i);
        items.push_back({LangFile()->ReadString(u"Templates", key, UnicodeString()), key});
    }
    if (!items.empty()) return items;
    // Without a language file's list the legend is still there, in English.
    static const char16_t* const english[][2] = {
        {u"%R", u"Artist"},          {u"%T", u"Title"},
        {u"%A", u"Album"},           {u"%Y", u"Year"},
        {u"%G", u"Genre"},           {u"%tn", u"Track number"},
        {u"%dn", u"Disc number"},    {u"%L", u"Duration"},
        {u"%B", u"Bitrate"},         {u"%H", u"Sample rate"},
        {u"%C", u"Channels"},        {u"%E", u"File format"},
        {u"%S", u"File size"},       {u"%F", u"File name"},
        {u"%D", u"Folder"},          {u"%M", u"Rating mark"},
        {u"%Composer", u"Composer"}, {u"%IF(a,b,c)", u"b when a is not empty, else c"},
    };
    // The first entry gets the caption %R, a tab and Artist, with %R as its hint, so the menu
    // explains the macro while choosing it inserts only %R.
    for (const auto& e : english)
        items.push_back({UnicodeString(e[0]) + u"\t" + e[1], e[0]});
    return items;
}

// The hint wins because it holds the bare macro. Ampersands are dropped since a menu caption uses
// them to mark its shortcut key: with no hint, &Title gives Title.
UnicodeString FileInfoFormatterLegendText(const TZOLVFileInfoFormatterLegendItem& item) {
    UnicodeString text = item.Hint.empty() ? item.Caption : item.Hint;
    std::erase(text, u'&');
    return text;
}

TZOLVFileInfoFormatterLegend::TZOLVFileInfoFormatterLegend(TComponent* owner) : TVUXPopup(owner) {}

TZOLVFileInfoFormatterLegend::~TZOLVFileInfoFormatterLegend() {
    SetReceiver(nullptr);
}

void TZOLVFileInfoFormatterLegend::SetReceiver(TControl* control) {
    if (control == receiver_) return;
    if (receiver_) receiver_->RemoveFreeNotification(this);
    receiver_ = control;
    if (receiver_) receiver_->FreeNotification(this);
}

void TZOLVFileInfoFormatterLegend::Notification(TComponent* component, TOperation operation) {
    TVUXPopup::Notification(component, operation);
    // The control may be destroyed while the menu is open; keeping the pointer would make DoSelect
    // cast a dead object.
    if (operation == opRemove && component == receiver_) receiver_ = nullptr;
}

void TZOLVFileInfoFormatterLegend::PopulateMenu() {
    Items()->Clear();
    for (const TZOLVFileInfoFormatterLegendItem& entry : FileInfoFormatterLegendItems()) {
        TMenuItem* item = TMenuItemHelper::AddItem(Items(), entry.Caption, TNotifyEvent(), 0);
        item->SetHint(entry.Hint);
    }
}

void TZOLVFileInfoFormatterLegend::DoInitialize() {
    PopulateMenu();
    TVUXPopup::DoInitialize();
}

void TZOLVFileInfoFormatterLegend::Popup(TControl* control, const TPoint& point) {
    SetReceiver(control);
    // Resets the receiver also when the popup throws. It holds only during this call, so the
    // choice has to reach DoSelect before TVUXPopup::Popup returns.
    struct Clear {
        TZOLVFileInfoFormatterLegend* legend;
        ~Clear() { legend->SetReceiver(nullptr); }
    } clear{this};
    const TPoint p = control ? control->ClientToScreen(point) : point;
    TVUXPopup::Popup(p.X, p.Y);
}

void TZOLVFileInfoFormatterLegend::Popup(TVUXEditButton* button) {
    TVUXEditButtons* buttons = button ? button->GetCollection() : nullptr;
    auto* edit = buttons ? dynamic_cast<TControl*>(buttons->GetOwner()) : nullptr;
    if (!edit) return;
    // The cursor is converted to the control's coordinates because the overload called here
    // converts them back to the screen; the menu opens at the mouse.
    Popup(edit, edit->ScreenToClient(Mouse->CursorPos()));
}

void TZOLVFileInfoFormatterLegend::Popup(const TRect& rect, IZOLVActionEvent* sink) {
    sink_ = sink;
    struct Clear {
        TZOLVFileInfoFormatterLegend* legend;
        ~Clear() { legend->sink_ = nullptr; }
    } clear{this};
    PopupUnderControl(rect);
}

// An edit control that opened the menu comes first, then the sink, then the base class. A nil
// receiver fails the three casts, which is how the rectangle overload gets to its sink. In an edit
// control the text replaces the selection or goes in at the caret.
void TZOLVFileInfoFormatterLegend::DoSelect(TMenuItem* item) {
    if (!item) return;
    const UnicodeString text = FileInfoFormatterLegendText({item->Caption(), item->Hint()});
    if (auto* edit = dynamic_cast<TVUXCustomTextEdit*>(receiver_)) {
        edit->SetSelText(text);
    } else if (auto* memo = dynamic_cast<TVUXMemo*>(receiver_)) {
        memo->SetSelText(text);
    } else if (auto* plain = dynamic_cast<TCustomEdit*>(receiver_)) {
        plain->SetSelText(text);
    } else if (sink_) {
        ComPtr<IZOLVString> chosen = MakeStringAdapter(text);
        sink_->OnExecute(chosen.Get());
    } else {
        TVUXPopup::DoSelect(item);
    }
}

// Takes no lock, so it is for the main thread only. The legend has no owner, so DoneFormatter has
// to delete it.
TZOLVFileInfoFormatterLegend* FileInfoFormatterLegend() {
    if (!SharedLegend())
        SharedLegend() = rtl::New<TZOLVFileInfoFormatterLegend>(static_cast<TComponent*>(nullptr));
    return SharedLegend();
}

// --- Service ----------------------------------------------------------------------------------

HRESULT TZOLVFileInfoFormatterService::Format(IZOLVString* text, IZOLVFileInfo* fileInfo, int32_t reserved,
                                              IUnknown*, IZOLVString** result) noexcept {
    if (!result) return E_INVALIDARG;
    *result = nullptr;
    if (!text || reserved != 0) return E_INVALIDARG;
    return ApiGuard([&] {
        const UnicodeString pattern = TZOLVStringHelper::GetData(text);
        UnicodeString formatted;
        // The formatter needs the record itself, so an object that is not a system adapter is
        // refused. With no object at all the text is expanded against the preview record.
        if (fileInfo) {
            ComPtr<IZOLVFileInfoAdapter> adapter;
            if (!Supports(static_cast<IUnknown*>(fileInfo), adapter)) return E_INVALIDARG;
            formatted = FormatFileInfo(pattern, adapter->GetData(), adapter->GetFileIndex());
        } else {
            formatted = FormatFileInfoPreview(pattern, false);
        }
        return MakeStringAdapter(formatted, result);
    });
}

HRESULT TZOLVFileInfoFormatterService::ShowMacrosLegend(const ZOLV_RECT* rect, int32_t flags,
                                                        IUnknown* sink) noexcept {
    HRESULT result;
    if (!CheckForMainThread(result)) return result;
    return ApiGuard([&] {
        ComPtr<IZOLVActionEvent> event;
        // Flags other than 0, a nil sink and a sink without the event interface show no menu but
        // still return S_OK; a call from another thread has already ended with the result of the
        // check above.
        if (flags != 0 || !sink || !Supports(sink, event)) return S_OK;
        const TRect r = rect ? TRect(rect->Left, rect->Top, rect->Right, rect->Bottom) : TRect();
        FileInfoFormatterLegend()->Popup(r, event.Get());
        return S_OK;
    });
}

RTL_REGISTER_UNIT("ZOLV.Shared", 220, "ZOLV.FileInfo.Formatter", &InitFormatter, &DoneFormatter);
